// 24-bit frame decoder: true-colour 4x4 blocks written straight in the display's pixel form, with
// a per-frame cache of the colours of two-colour and solid blocks.
#include "video/decode.h"

#include "display/display.h"
#include "video/block_walk.h"

#include <algorithm>
#include <array>

namespace {
enum Kind : uint8_t { kFour = 0, kTwo = 1, kSolid = 2 };

constexpr size_t kCacheSize = 128;
constexpr uint8_t kCacheRef = 0x80;   // top bit of a colour's first byte: a one-byte cache reference
constexpr size_t kRawEscape = 6;      // six zero bytes after code 1 make the block raw
constexpr size_t kRawPixels = 16 * 3;
// a code byte, a raw block, and one byte of slack: raw pixels are read as 4-byte words
constexpr size_t kMaxBlock = 1 + kRawEscape + kRawPixels + 1;

struct Decoder24 {
    uint8_t lastKind;   // kind of the last colour-bearing block; survives from frame to frame
    uint8_t insert;     // the cache entry the next literal fills
    // colours already in the output form; 0, transparent in every form, when not filled this frame
    std::array<uint32_t, kCacheSize> cache;
} s_dec24;

// Each output form converts colours once, when they are read, and paints blocks of them. A value
// of 0 is transparent in every form; the 24-bit form also leaves four- and two-colour pixels of a
// colour without red unwritten, which its clearFourTwo() tells.

inline uint32_t bgr(uint32_t b, uint32_t g, uint32_t r) { return b | g << 8 | r << 16; }

// one bit per pixel, from bit 0 up, to a lane mask
inline uint32_t bitMask(uint32_t mask, uint32_t p) { return 0u - ((mask >> p) & 1u); }

inline uint32_t rawPixel(const uint8_t* px) { return anim_Load32(px) & 0xFFFFFFu; }

// bit planes of a block row in 32-bit lanes: lane x of row r tests bit 8r + 2x of the index word
// (bit 0 of the index) or the one above it (bit 1); lane x of row r tests bit 4r + x of a mask
struct RowBits {
    __m128i index0[4], index1[4], mask[4];
};
const RowBits kRowBits = [] {
    RowBits t;
    for (int r = 0; r < 4; ++r) {
        t.index0[r] = _mm_setr_epi32(1 << (8 * r), 1 << (8 * r + 2), 1 << (8 * r + 4), 1 << (8 * r + 6));
        t.index1[r] = _mm_slli_epi32(t.index0[r], 1);
        t.mask[r] = _mm_setr_epi32(1 << (4 * r), 1 << (4 * r + 1), 1 << (4 * r + 2), 1 << (4 * r + 3));
    }
    return t;
}();

inline __m128i lanesWith(__m128i bits, __m128i test) { return _mm_cmpeq_epi32(_mm_and_si128(bits, test), test); }
inline __m128i select(__m128i sel, __m128i a, __m128i b) { return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), sel)); }

// one 16-byte store per block row; pixels that come out 0 keep their value when the block has a
// transparent colour
inline void putRow32(uint8_t* row, __m128i px, bool anyClear) {
    if (anyClear) {
        const __m128i keep = _mm_cmpeq_epi32(px, _mm_setzero_si128());
        px = _mm_or_si128(px, _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), px);
}

struct Form32 {
    static constexpr size_t kPixel = 4;
    uint32_t convert(uint32_t b, uint32_t g, uint32_t r) const { return bgr(b, g, r); }
    uint32_t fourLiteral(uint32_t b, uint32_t g, uint32_t r) const { return bgr(b, g, r); }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const bool anyClear = !(c[0] && c[1] && c[2] && c[3]);
        const __m128i c0 = _mm_set1_epi32(int(c[0])), c1 = _mm_set1_epi32(int(c[1]));
        const __m128i c2 = _mm_set1_epi32(int(c[2])), c3 = _mm_set1_epi32(int(c[3]));
        const __m128i w = _mm_set1_epi32(int(word));
        for (int r = 0; r < 4; ++r, d += pitch) {
            const __m128i bit0 = lanesWith(w, kRowBits.index0[r]), bit1 = lanesWith(w, kRowBits.index1[r]);
            putRow32(d, select(bit1, select(bit0, c0, c1), select(bit0, c2, c3)), anyClear);
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const bool anyClear = !(a && b);
        const __m128i ca = _mm_set1_epi32(int(a)), cb = _mm_set1_epi32(int(b)), m = _mm_set1_epi32(int(mask));
        for (int r = 0; r < 4; ++r, d += pitch) putRow32(d, select(lanesWith(m, kRowBits.mask[r]), ca, cb), anyClear);
    }
    void fill(uint8_t* d, size_t pitch, uint32_t v) const {
        const __m128i row = _mm_set1_epi32(int(v));
        for (int r = 0; r < 4; ++r, d += pitch) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), row);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (int r = 0; r < 4; ++r, d += pitch, px += 12) {
            const __m128i row = _mm_setr_epi32(int(rawPixel(px)), int(rawPixel(px + 3)), int(rawPixel(px + 6)),
                                               int(rawPixel(px + 9)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), row);
        }
    }
};

struct Form24 {
    static constexpr size_t kPixel = 3;
    uint32_t convert(uint32_t b, uint32_t g, uint32_t r) const { return bgr(b, g, r); }
    uint32_t fourLiteral(uint32_t b, uint32_t g, uint32_t r) const { return bgr(b, g, r); }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return (v >> 16) == 0; }   // no red
    static bool clearSolid(uint32_t v) { return v == 0; }

    static void put(uint8_t* q, uint32_t v) { std::memcpy(q, &v, 3); }
    void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const bool clear[4] = {clearFourTwo(c[0]), clearFourTwo(c[1]), clearFourTwo(c[2]), clearFourTwo(c[3])};
        for (uint32_t r = 0; r < 4; ++r, d += pitch)
            for (uint32_t x = 0; x < 4; ++x, word >>= 2)
                if (!clear[word & 3]) put(d + 3 * x, c[word & 3]);
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const uint32_t c[2] = {a, b};
        const bool clear[2] = {clearFourTwo(a), clearFourTwo(b)};
        for (uint32_t r = 0; r < 4; ++r, d += pitch)
            for (uint32_t x = 0; x < 4; ++x, mask >>= 1)
                if (!clear[mask & 1]) put(d + 3 * x, c[mask & 1]);
    }
    // a row of four pixels is three words of a repeating 12-byte pattern
    void fill(uint8_t* d, size_t pitch, uint32_t v) const {
        const uint32_t row[3] = {v | v << 24, v >> 8 | v << 16, v >> 16 | v << 8};
        for (uint32_t r = 0; r < 4; ++r, d += pitch) std::memcpy(d, row, sizeof row);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (uint32_t r = 0; r < 4; ++r, d += pitch, px += 12) std::memcpy(d, px, 12);
    }
};

// 16 bits: a colour converts truncated (T) and rounded up (U), bit 0 set in both so that only a
// colour without red is 0. Cached, two-colour and solid colours hold the pair U | T << 16 and
// paint a checkerboard, U where x + y is even; a four-colour colour is one value, U when it came
// from the cache and T when literal.
struct Form16 {
    static constexpr size_t kPixel = 2;
    uint32_t redShift, greenShift, blueShift;   // where each field starts
    uint32_t redDrop, greenDrop, blueDrop;      // low bits of a byte that the field has no room for

    explicit Form16(const DisplayState& disp)
        : redShift(disp.red.shift), greenShift(disp.green.shift), blueShift(disp.blue.shift),
          redDrop(8u - disp.red.bits), greenDrop(8u - disp.green.bits), blueDrop(8u - disp.blue.bits) {}

    uint32_t truncated(uint32_t b, uint32_t g, uint32_t r) const {
        return ((r >> redDrop) << redShift | (g >> greenDrop) << greenShift | (b >> blueDrop) << blueShift | 1u) &
               0xFFFFu;
    }
    uint32_t convert(uint32_t b, uint32_t g, uint32_t r) const {
        if (r == 0) return 0;
        const uint32_t up = truncated(std::min(b + 4, 255u), std::min(g + 2, 255u), std::min(r + 4, 255u));
        return up | truncated(b, g, r) << 16;
    }
    uint32_t fourLiteral(uint32_t b, uint32_t g, uint32_t r) const { return r ? truncated(b, g, r) : 0; }
    uint32_t fourCached(uint32_t entry) const { return entry & 0xFFFFu; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    // block rows of a pair: U T U T on even rows, T U T U on odd ones
    static uint64_t evenRow(uint32_t pair) { return uint64_t(pair) * 0x0000000100000001ull; }
    static uint64_t oddRow(uint32_t pair) { return evenRow(pair >> 16 | pair << 16); }
    static uint64_t laneMask(uint32_t nibble) {
        uint64_t m = 0;
        for (uint32_t x = 0; x < 4; ++x) m |= uint64_t(bitMask(nibble, x) & 0xFFFFu) << (16 * x);
        return m;
    }
    static void putRow(uint8_t* row, uint64_t v, uint64_t keep) {
        if (keep) v |= anim_Load64(row) & keep;
        anim_Store64(row, v);
    }

    void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const uint64_t keepOf[4] = {c[0] ? 0u : 0xFFFFu, c[1] ? 0u : 0xFFFFu, c[2] ? 0u : 0xFFFFu, c[3] ? 0u : 0xFFFFu};
        for (uint32_t r = 0; r < 4; ++r, word >>= 8, d += pitch) {
            uint64_t v = 0, keep = 0;
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t i = (word >> (2 * x)) & 3;
                v |= uint64_t(c[i]) << (16 * x);
                keep |= keepOf[i] << (16 * x);
            }
            putRow(d, v, keep);
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const uint64_t rowsA[2] = {evenRow(a), oddRow(a)}, rowsB[2] = {evenRow(b), oddRow(b)};
        for (uint32_t r = 0; r < 4; ++r, mask >>= 4, d += pitch) {
            const uint64_t sel = laneMask(mask & 15);
            const uint64_t keep = (a ? 0 : ~sel) | (b ? 0 : sel);
            putRow(d, (rowsA[r & 1] & ~sel) | (rowsB[r & 1] & sel), keep);
        }
    }
    void fill(uint8_t* d, size_t pitch, uint32_t pair) const {
        const uint64_t even = evenRow(pair), odd = oddRow(pair);
        anim_Store64(d, even);
        anim_Store64(d + pitch, odd);
        anim_Store64(d + 2 * pitch, even);
        anim_Store64(d + 3 * pitch, odd);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (uint32_t r = 0; r < 4; ++r, d += pitch) {
            uint64_t v = 0;
            for (uint32_t x = 0; x < 4; ++x, px += 3) v |= uint64_t(fourLiteral(px[0], px[1], px[2])) << (16 * x);
            anim_Store64(d, v);
        }
    }
};

// One block loop per output form: Form is fixed for the whole frame.
template <typename Form>
void decodeBlocks(const Form& form, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                  uint32_t height) {
    const size_t pitch = size_t(width) * Form::kPixel;
    std::array<uint32_t, kCacheSize>& cache = s_dec24.cache;
    uint8_t kind = s_dec24.lastKind;
    uint32_t slot[4] = {0, 0, 0, 0};   // colours of the last colour-bearing block of this frame

    // Colours are read without a branch on their kind (a cache reference or a literal), which a
    // stream mixes unpredictably: both readings are made and one is kept by a mask.

    // a colour of a two-colour or solid block: a literal is converted and cached
    auto cachedColour = [&](const uint8_t*& p) -> uint32_t {
        const uint32_t first = p[0];
        const uint32_t isRef = 0u - (first >> 7);
        const uint32_t literal = form.convert(2u * first, p[1], p[2]);
        uint32_t& entry = cache[s_dec24.insert];
        entry = (entry & isRef) | (literal & ~isRef);
        s_dec24.insert = (s_dec24.insert + 1 + isRef) & (kCacheSize - 1);
        p += 3 - (isRef & 2);
        return (cache[first & 0x7F] & isRef) | (literal & ~isRef);
    };
    // a colour of a four-colour block: a literal is not cached
    auto fourColour = [&](const uint8_t*& p) -> uint32_t {
        const uint32_t first = p[0];
        const uint32_t isRef = 0u - (first >> 7);
        const uint32_t literal = form.fourLiteral(2u * first, p[1], p[2]);
        p += 3 - (isRef & 2);
        return (form.fourCached(cache[first & 0x7F]) & isRef) | (literal & ~isRef);
    };

    anim_WalkBlocks<kMaxBlock>(stream, frame, width, height, Form::kPixel,
                               [&](unsigned code, const uint8_t*& p, const uint8_t* end, uint8_t* d) {
        switch (code) {
        case 0: {   // four-colour
            uint32_t c[4];
            for (uint32_t& v : c) v = fourColour(p);
            const uint32_t word = anim_Load32(p);
            p += 4;
            if (p > end) return false;
            std::copy(c, c + 4, slot);
            kind = kFour;
            form.paintFour(d, pitch, slot, word);
            return true;
        }
        case 1: {   // raw when six zero bytes follow, else two-colour
            if (anim_Load32(p) == 0 && anim_Load16(p + 4) == 0) {
                const uint8_t* px = p + kRawEscape;
                p += kRawEscape + kRawPixels;
                if (p > end) return false;
                form.raw(d, pitch, px);
                return true;
            }
            const uint32_t a = cachedColour(p);
            const uint32_t b = cachedColour(p);
            const uint32_t mask = anim_Load16(p);
            p += 2;
            if (p > end) return false;
            slot[0] = a, slot[1] = b;
            kind = kTwo;
            form.paintTwo(d, pitch, a, b, mask);
            return true;
        }
        case 2: {   // solid
            const uint32_t v = cachedColour(p);
            if (p > end) return false;
            slot[0] = v;
            kind = kSolid;
            if (!Form::clearSolid(v)) form.fill(d, pitch, v);
            return true;
        }
        default: {   // repeat of the last kind with this frame's slots
            const uint8_t* s = p;
            if (kind == kFour) {
                p += 4;
                if (p > end) return false;
                form.paintFour(d, pitch, slot, anim_Load32(s));
            } else if (kind == kTwo) {
                p += 2;
                if (p > end) return false;
                form.paintTwo(d, pitch, slot[0], slot[1], anim_Load16(s));
            } else {
                if (p > end) return false;
                if (!Form::clearSolid(slot[0])) form.fill(d, pitch, slot[0]);
            }
            return true;
        }
        }
    });
    s_dec24.lastKind = kind;
}
}  // namespace

void anim_DecodeFrame24(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height) {
    const uint32_t depth = g_disp.depth;
    if (depth < 15) return;   // an 8-bit frame buffer has no room for true colour
    s_dec24.cache.fill(0);
    s_dec24.insert = 0;
    if (depth >= 32) {
        decodeBlocks(Form32{}, stream, frame, width, height);
    } else if (depth >= 24) {
        decodeBlocks(Form24{}, stream, frame, width, height);
    } else {
        decodeBlocks(Form16(g_disp), stream, frame, width, height);
    }
}

void anim_Decode24ResetForTest() { s_dec24 = Decoder24{}; }
