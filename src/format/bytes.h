// Little-endian fields: the one set of readers and writers for every stored format (video
// chunks, sound records, WAV files, setup files), so no module carries its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline uint16_t bytes_Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t bytes_Read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void bytes_Write16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void bytes_Write32(uint8_t* p, uint32_t v) {
    bytes_Write16(p, v);
    bytes_Write16(p + 2, v >> 16);
}
// a four-character tag as one number, first character in the most significant byte (so that,
// stored little-endian, its characters appear reversed)
constexpr uint32_t bytes_Tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}
// a tag's four characters as text, '?' for a byte that is not printable ASCII
inline std::string bytes_TagText(uint32_t tag) {
    std::string t;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(tag >> shift);
        t += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return t;
}

// the field appended at the end of a growing byte string
inline void bytes_Append16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void bytes_Append32(std::vector<uint8_t>& out, uint32_t v) {
    bytes_Append16(out, v);
    bytes_Append16(out, v >> 16);
}
