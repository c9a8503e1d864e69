// The one way bytes of a file are quoted in a message: printable ASCII as it is, every other
// byte and the characters that end or mark a message ('$', '<', '\\') as \xNN, so that no byte of
// a file reaches the screen or the terminal raw.
#pragma once

#include <cstddef>
#include <cstdint>

// writes count bytes into out (outSize bytes, NUL included), cut to fit; returns out
inline char* bytes_Escape(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize) {
    constexpr char kHex[] = "0123456789abcdef";
    constexpr std::size_t kEscapedSize = 4;   // \xNN
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        bool plain = c >= 0x20 && c < 0x7f && c != '$' && c != '<' && c != '\\';
        std::size_t need = plain ? 1 : kEscapedSize;
        if (n + need >= outSize) break;
        if (plain) {
            out[n++] = char(c);
            continue;
        }
        out[n++] = '\\';
        out[n++] = 'x';
        out[n++] = kHex[c >> 4];
        out[n++] = kHex[c & 15];
    }
    if (outSize > 0) out[n] = '\0';
    return out;
}
