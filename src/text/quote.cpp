// Names, values and file bytes made safe to print.
#include "text/quote.h"

#include <cstdint>

namespace {
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// the length of the valid UTF-8 sequence at text[i] (its code point in cp), or 0 when the byte
// there does not start one: no overlong forms, no surrogates, nothing past U+10FFFF
std::size_t quote_Sequence(std::string_view text, std::size_t i, uint32_t& cp) {
    const auto at = [&](std::size_t k) { return uint8_t(text[i + k]); };
    const uint8_t b = at(0);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    std::size_t length;
    uint8_t low = 0x80, high = 0xBF;   // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) length = 2, cp = b & 0x1F;
    else if (b == 0xE0) length = 3, cp = b & 0x0F, low = 0xA0;
    else if (b >= 0xE1 && b <= 0xEF) length = 3, cp = b & 0x0F, high = b == 0xED ? 0x9F : 0xBF;
    else if (b == 0xF0) length = 4, cp = b & 0x07, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF4) length = 4, cp = b & 0x07, high = b == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const uint8_t c = at(k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    return length;
}

// C0, DEL and C1: the code points a terminal may act on
bool quote_IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// hands each piece of the result to emit(piece, length), which returns false to stop
template <typename Emit>
void quote_Walk(std::string_view text, QuoteStyle style, Emit emit) {
    const bool upper = style == QuoteStyle::Log;
    const char* hex = upper ? kUpperHex : kLowerHex;
    auto escapeByte = [&](uint8_t b) {
        if (style == QuoteStyle::Json) {
            const char piece[] = {'\\', '\\', 'x', hex[b >> 4], hex[b & 15]};
            return emit(piece, sizeof piece);
        }
        const char piece[] = {'\\', 'x', hex[b >> 4], hex[b & 15]};
        return emit(piece, sizeof piece);
    };
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t cp = 0;
        std::size_t length = style == QuoteStyle::FileBytes ? (b < 0x80 ? (cp = b, 1) : 0) : quote_Sequence(text, i, cp);
        if (length == 0) {   // a byte that does not start a character
            if (!escapeByte(b)) return;
            ++i;
            continue;
        }
        bool done = true;
        const char* named = nullptr;   // a named escape of the log and of JSON
        if (style == QuoteStyle::Log || style == QuoteStyle::Json) {
            if (cp == '\\') named = "\\\\";
            else if (cp == '"') named = "\\\"";
            else if (style == QuoteStyle::Log && cp == '\r') named = "\\r";
            else if (style == QuoteStyle::Log && cp == '\n') named = "\\n";
        }
        if (named) {
            done = emit(named, 2);
        } else if (quote_IsControl(cp)) {
            if (style == QuoteStyle::Json) {
                const char piece[] = {'\\', 'u', '0', '0', hex[cp >> 4], hex[cp & 15]};
                done = emit(piece, sizeof piece);
            } else {
                for (std::size_t k = 0; k < length && done; ++k) done = escapeByte(uint8_t(text[i + k]));
            }
        } else if ((style != QuoteStyle::Log && style != QuoteStyle::Json && cp == '\\') ||
                   ((style == QuoteStyle::FatalMessage || style == QuoteStyle::FileBytes) && (cp == '$' || cp == '<'))) {
            done = escapeByte(b);
        } else {
            done = emit(text.data() + i, length);
        }
        if (!done) return;
        i += length;
    }
}
}  // namespace

std::string text_Quote(std::string_view text, QuoteStyle style) {
    std::string out;
    out.reserve(text.size());
    quote_Walk(text, style, [&](const char* piece, std::size_t length) {
        out.append(piece, length);
        return true;
    });
    return out;
}

char* text_QuoteInto(std::string_view text, QuoteStyle style, char* out, std::size_t size) {
    if (size == 0) return out;
    std::size_t n = 0;
    quote_Walk(text, style, [&](const char* piece, std::size_t length) {
        if (n + length >= size) return false;
        for (std::size_t k = 0; k < length; ++k) out[n++] = piece[k];
        return true;
    });
    out[n] = '\0';
    return out;
}
