// 8-bit frame decoder: palette indexes, 4x4 blocks, index 0 keeps the pixel of the last frame.
#include "video/decode.h"

#include "video/block_walk.h"

#include <array>

namespace {
enum Kind : uint8_t { kFour = 0, kTwo = 1, kSolid = 2 };

struct Decoder8 {
    uint8_t lastKind;   // kind of the last colour-bearing block; survives from frame to frame
} s_dec8;

constexpr size_t kMaxBlock = 1 + 18;   // a code byte and a raw block
constexpr uint8_t kNoSubstitute = 0xFF;

// nibble -> the four bytes of a block row, 0xFF where the bit is set
constexpr std::array<uint32_t, 16> kNibbleBytes = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t i = 0; i < 4; ++i)
            if (n & (1u << i)) t[n] |= 0xFFu << (8 * i);
    return t;
}();

// 0xFF in every byte of v that is not zero, without a branch per byte
inline uint32_t nonZeroBytes(uint32_t v) {
    const uint32_t high = (((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v) & 0x80808080u;
    return (high >> 7) * 0xFFu;
}

struct Rows {
    uint8_t* d;
    size_t pitch;
    uint8_t* row(uint32_t r) const { return d + r * pitch; }
};

// writes a block row, keeping the pixels whose new value is 0
inline void putRow(uint8_t* row, uint32_t v, bool anyTransparent) {
    if (anyTransparent) v |= anim_Load32(row) & ~nonZeroBytes(v);
    anim_Store32(row, v);
}

inline void paintFour(Rows b, const uint8_t* c, uint32_t word) {
    const bool anyTransparent = !(c[0] && c[1] && c[2] && c[3]);
    for (uint32_t r = 0; r < 4; ++r, word >>= 8) {
        const uint32_t v = uint32_t(c[word & 3]) | uint32_t(c[(word >> 2) & 3]) << 8 |
                           uint32_t(c[(word >> 4) & 3]) << 16 | uint32_t(c[(word >> 6) & 3]) << 24;
        putRow(b.row(r), v, anyTransparent);
    }
}

inline void paintTwo(Rows b, uint8_t c0, uint8_t c1, uint32_t mask) {
    const bool anyTransparent = !(c0 && c1);
    const uint32_t w0 = c0 * 0x01010101u, w1 = c1 * 0x01010101u;
    for (uint32_t r = 0; r < 4; ++r, mask >>= 4) {
        const uint32_t sel = kNibbleBytes[mask & 15];
        putRow(b.row(r), (w0 & ~sel) | (w1 & sel), anyTransparent);
    }
}

inline void fillSolid(Rows b, uint8_t c) {
    if (c == 0) return;
    const uint32_t w = c * 0x01010101u;
    anim_Store32(b.row(0), w);
    anim_Store32(b.row(1), w);
    anim_Store32(b.row(2), w);
    anim_Store32(b.row(3), w);
}

// raw pixels are all written, 0 included; 255 becomes the substitute
inline void copyRaw(Rows b, const uint8_t* px, uint8_t substitute) {
    const uint32_t subWord = substitute * 0x01010101u;
    for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t v = anim_Load32(px + 4 * r);
        const uint32_t is255 = ~nonZeroBytes(~v);
        anim_Store32(b.row(r), (v & ~is255) | (subWord & is255));
    }
}
}  // namespace

void anim_DecodeFrame8(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height,
                       uint8_t substitute) {
    const size_t pitch = width;
    uint8_t kind = s_dec8.lastKind;
    // remembered colours of this frame: transparent until the first colour-bearing block, so an
    // early repeat paints nothing
    uint8_t c[4] = {0, 0, 0, 0};
    auto sub = [substitute](uint8_t v) { return v == kNoSubstitute ? substitute : v; };

    anim_WalkBlocks<kMaxBlock>(stream, frame, width, height, 1,
                               [&](unsigned code, const uint8_t*& p, const uint8_t* end, uint8_t* d) {
        const Rows b{d, pitch};
        switch (code) {
        case 0: {   // four-colour
            const uint8_t* s = p;
            p += 8;
            if (p > end) return false;
            c[0] = sub(s[0]), c[1] = sub(s[1]), c[2] = sub(s[2]), c[3] = sub(s[3]);
            kind = kFour;
            paintFour(b, c, anim_Load32(s + 4));
            return true;
        }
        case 1: {   // two-colour, or raw when both colour bytes are equal
            const uint8_t* s = p;
            if (s[0] == s[1]) {
                p += 18;
                if (p > end) return false;
                copyRaw(b, s + 2, substitute);
                return true;
            }
            p += 4;
            if (p > end) return false;
            c[0] = sub(s[0]), c[1] = sub(s[1]);
            kind = kTwo;
            paintTwo(b, c[0], c[1], anim_Load16(s + 2));
            return true;
        }
        case 2: {   // solid
            const uint8_t* s = p;
            p += 1;
            if (p > end) return false;
            c[0] = sub(s[0]);
            kind = kSolid;
            fillSolid(b, c[0]);
            return true;
        }
        default: {   // repeat of the last kind with the remembered colours
            const uint8_t* s = p;
            if (kind == kFour) {
                p += 4;
                if (p > end) return false;
                paintFour(b, c, anim_Load32(s));
            } else if (kind == kTwo) {
                p += 2;
                if (p > end) return false;
                paintTwo(b, c[0], c[1], anim_Load16(s));
            } else {
                if (p > end) return false;
                fillSolid(b, c[0]);
            }
            return true;
        }
        }
    });
    s_dec8.lastKind = kind;
}

void anim_Decode8ResetForTest() { s_dec8 = Decoder8{}; }
