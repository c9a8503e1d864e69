// 24-bit frame decoder: true-colour 4x4 blocks written straight in the display's pixel form, with
// a per-frame cache of the colours of two-colour and solid blocks.
#include "video/decode.h"

#include "video/block_walk.h"

#include <algorithm>
#include <array>

#include <immintrin.h>

namespace {
enum Kind : uint8_t { kFour = 0, kTwo = 1, kSolid = 2 };

constexpr size_t kCacheSize = 128;
constexpr size_t kRawEscape = 6;      // six zero bytes after code 1 make the block raw
constexpr size_t kRawPixels = 16 * 3;
// a raw block and one byte of slack: raw pixels are read as 4-byte words
constexpr size_t kMaxBlock = kRawEscape + kRawPixels + 1;

struct Decoder24 {
    uint8_t lastKind;   // kind of the last colour-bearing block; survives from frame to frame
    // colours already in the output form; 0, transparent in every form, when not filled this frame
    std::array<uint32_t, kCacheSize> cache;
} s_dec24;

// Each output form converts colours once, when they are read, and paints blocks of them. A value
// of 0 is transparent in every form; the 24-bit form also leaves four- and two-colour pixels of a
// colour without red unwritten, which its clearFourTwo() tells.

// Colours travel as bgr words: blue in bits 0-7, green in 8-15, red in 16-23. A colour whose first
// byte has its top bit set is a one-byte cache reference, else a literal of three bytes.

// a literal's three bytes, read as one word: 7 bits of blue (doubled), green, red
inline uint32_t literalBgr(const uint8_t* q) {
    const uint32_t v = anim_Load32(q) & 0xFFFF7Fu;
    return v + (v & 0x7Fu);
}

// a raw pixel's blue, green and red
inline uint32_t rawPixel(const uint8_t* px) { return anim_Load32(px) & 0xFFFFFFu; }

// bits tested by the 32-bit lanes of block row r: lane x tests bit 8r + 2x of the index word (bit 0
// of the pixel's index), or the bit above it (bit 1), or bit 4r + x of a mask
struct alignas(16) RowBits {
    uint32_t index0[4][4], index1[4][4], mask[4][4];
};
constexpr RowBits kRowBits = [] {
    RowBits t{};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t x = 0; x < 4; ++x) {
            t.index0[r][x] = 1u << (8 * r + 2 * x);
            t.index1[r][x] = 2u << (8 * r + 2 * x);
            t.mask[r][x] = 1u << (4 * r + x);
        }
    return t;
}();
inline __m128i rowBits(const uint32_t (&lanes)[4]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); }

inline __m128i lanesWith(__m128i bits, __m128i test) { return _mm_cmpeq_epi32(_mm_and_si128(bits, test), test); }
// b in the lanes of sel, a elsewhere
inline __m128i select(__m128i sel, __m128i a, __m128i b) {
    return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), sel));
}

// one 16-byte store per block row; pixels that come out 0 keep their value. The old row is always
// read: a branch on whether the block has a transparent colour would be mispredicted as often as
// the stream mixes them.
inline void putRow32(uint8_t* row, __m128i px) {
    const __m128i keep = _mm_cmpeq_epi32(px, _mm_setzero_si128());
    px = _mm_or_si128(px, _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), px);
}

struct Form32 {
    static constexpr size_t kPixel = 4;
    uint32_t convert(uint32_t c) const { return c; }
    uint32_t fourLiteral(uint32_t c) const { return c; }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const __m128i c0 = _mm_set1_epi32(int(c[0])), c1 = _mm_set1_epi32(int(c[1]));
        const __m128i c2 = _mm_set1_epi32(int(c[2])), c3 = _mm_set1_epi32(int(c[3]));
        const __m128i w = _mm_set1_epi32(int(word));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) {
            const __m128i bit0 = lanesWith(w, rowBits(kRowBits.index0[r]));
            const __m128i bit1 = lanesWith(w, rowBits(kRowBits.index1[r]));
            putRow32(d, select(bit1, select(bit0, c0, c1), select(bit0, c2, c3)));
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const __m128i ca = _mm_set1_epi32(int(a)), cb = _mm_set1_epi32(int(b)), m = _mm_set1_epi32(int(mask));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch)
            putRow32(d, select(lanesWith(m, rowBits(kRowBits.mask[r])), ca, cb));
    }
    void fill(uint8_t* d, size_t pitch, uint32_t v) const {
        const __m128i row = _mm_set1_epi32(int(v));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), row);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch, px += 12) {
            const __m128i row = _mm_setr_epi32(int(rawPixel(px)), int(rawPixel(px + 3)), int(rawPixel(px + 6)),
                                               int(rawPixel(px + 9)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), row);
        }
    }
};

// With AVX2 a block row is one permute of the block's colours by the indexes, each lane's index
// shifted down into its low bits, and one blend with the old row where the colour is transparent.
struct Form32Avx2 : Form32 {
    // per row r: the shift that brings lane x's index (bits 8r + 2x) or mask bit (4r + x) to bit 0
    static constexpr RowBits kShifts = [] {
        RowBits t{};
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t x = 0; x < 4; ++x) t.index0[r][x] = 8 * r + 2 * x, t.mask[r][x] = 4 * r + x;
        return t;
    }();

    ANIM_AVX2 static void putRow(uint8_t* row, __m128i px) {
        __m128i* at = reinterpret_cast<__m128i*>(row);
        _mm_storeu_si128(at, _mm_blendv_epi8(px, _mm_loadu_si128(at), _mm_cmpeq_epi32(px, _mm_setzero_si128())));
    }
    // the lanes of colours picked by bits 1-0 of w shifted right by the lane's shift
    ANIM_AVX2 static __m128i pick(__m128i colours, __m128i w, const uint32_t (&shifts)[4]) {
        const __m128i idx = _mm_srlv_epi32(w, rowBits(shifts));
        return _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(colours), idx));
    }
    ANIM_AVX2 void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const __m128i colours = _mm_setr_epi32(int(c[0]), int(c[1]), int(c[2]), int(c[3]));
        const __m128i w = _mm_set1_epi32(int(word));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) putRow(d, pick(colours, w, kShifts.index0[r]));
    }
    // a mask bit picks between a and b, whatever the bit above it
    ANIM_AVX2 void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const __m128i colours = _mm_setr_epi32(int(a), int(b), int(a), int(b));
        const __m128i m = _mm_set1_epi32(int(mask));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) putRow(d, pick(colours, m, kShifts.mask[r]));
    }
};

struct Form24 {
    static constexpr size_t kPixel = 3;
    uint32_t convert(uint32_t c) const { return c; }
    uint32_t fourLiteral(uint32_t c) const { return c; }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return (v >> 16) == 0; }   // no red
    static bool clearSolid(uint32_t v) { return v == 0; }

    static void putWords(uint8_t* row, uint32_t w0, uint32_t w1, uint32_t w2) {
        anim_Store32(row, w0);
        anim_Store32(row + 4, w1);
        anim_Store32(row + 8, w2);
    }
    // a row of four pixels as three 32-bit stores; with a transparent colour in the block, pixel
    // by pixel
    static void putRow(uint8_t* row, const uint32_t (&px)[4], const bool (&clear)[4], bool anyClear) {
        if (!anyClear) {
            putWords(row, px[0] | px[1] << 24, px[1] >> 8 | px[2] << 16, px[2] >> 16 | px[3] << 8);
            return;
        }
        for (uint32_t x = 0; x < 4; ++x)
            if (!clear[x]) std::memcpy(row + 3 * x, &px[x], 3);
    }
    void paintFour(uint8_t* d, size_t pitch, const uint32_t* c, uint32_t word) const {
        const bool clearOf[4] = {clearFourTwo(c[0]), clearFourTwo(c[1]), clearFourTwo(c[2]), clearFourTwo(c[3])};
        const bool anyClear = clearOf[0] || clearOf[1] || clearOf[2] || clearOf[3];
        for (uint32_t r = 0; r < 4; ++r, d += pitch, word >>= 8) {
            const uint32_t i[4] = {word & 3, (word >> 2) & 3, (word >> 4) & 3, (word >> 6) & 3};
            putRow(d, {c[i[0]], c[i[1]], c[i[2]], c[i[3]]},
                   {clearOf[i[0]], clearOf[i[1]], clearOf[i[2]], clearOf[i[3]]}, anyClear);
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const uint32_t c[4] = {a, b, a, b};
        paintFour(d, pitch, c, anim_MaskToIndexes(mask));
    }
    // a row of four pixels is three words of a repeating 12-byte pattern
    void fill(uint8_t* d, size_t pitch, uint32_t v) const {
        const uint32_t w0 = v | v << 24, w1 = v >> 8 | v << 16, w2 = v >> 16 | v << 8;
        for (uint32_t r = 0; r < 4; ++r, d += pitch) putWords(d, w0, w1, w2);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (uint32_t r = 0; r < 4; ++r, d += pitch, px += 12) std::memcpy(d, px, 12);
    }
};

// 16 bits: a colour converts truncated (T) and rounded up (U), bit 0 set in both so that only a
// colour without red is 0. Cached, two-colour and solid colours hold the pair U | T << 16 and
// paint a checkerboard, U where x + y is even; a four-colour colour is one value, U when it came
// from the cache and T when literal.
// nibble -> 0xFFFF in each 16-bit lane whose bit is set
constexpr std::array<uint64_t, 16> kNibbleLanes = [] {
    std::array<uint64_t, 16> t{};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t x = 0; x < 4; ++x)
            if (n & (1u << x)) t[n] |= uint64_t(0xFFFF) << (16 * x);
    return t;
}();

struct Form16 {
    static constexpr size_t kPixel = 2;
    uint32_t redShift, greenShift, blueShift;   // where each field starts
    uint32_t redDrop, greenDrop, blueDrop;      // low bits of a byte that the field has no room for

    explicit Form16(const DecodeForm& form)
        : redShift(form.red.shift), greenShift(form.green.shift), blueShift(form.blue.shift),
          redDrop(8u - form.red.bits), greenDrop(8u - form.green.bits), blueDrop(8u - form.blue.bits) {}

    uint32_t truncated(uint32_t b, uint32_t g, uint32_t r) const {
        return ((r >> redDrop) << redShift | (g >> greenDrop) << greenShift | (b >> blueDrop) << blueShift | 1u) &
               0xFFFFu;
    }
    uint32_t convert(uint32_t c) const {
        const uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = c >> 16;
        if (r == 0) return 0;
        const uint32_t up = truncated(std::min(b + 4, 255u), std::min(g + 2, 255u), std::min(r + 4, 255u));
        return up | truncated(b, g, r) << 16;
    }
    uint32_t fourLiteral(uint32_t c) const { return c >> 16 ? truncated(c & 0xFF, (c >> 8) & 0xFF, c >> 16) : 0; }
    uint32_t fourCached(uint32_t entry) const { return entry & 0xFFFFu; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    // block rows of a pair: U T U T on even rows, T U T U on odd ones
    static uint64_t evenRow(uint32_t pair) { return uint64_t(pair) * 0x0000000100000001ull; }
    static uint64_t oddRow(uint32_t pair) { return evenRow(pair >> 16 | pair << 16); }
    static uint64_t laneMask(uint32_t nibble) { return kNibbleLanes[nibble]; }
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
            for (uint32_t x = 0; x < 4; ++x, px += 3) v |= uint64_t(fourLiteral(rawPixel(px))) << (16 * x);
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
    uint32_t insert = 0;               // the cache entry the next literal fills

    // Colours are read without a branch on their kind (a cache reference or a literal), which a
    // stream mixes unpredictably: both readings are made and one is kept by a mask. Where each
    // colour starts follows from the top bits of the block's first 16 bytes, taken at once, so
    // the next block's position does not wait on one byte load per colour.
    struct Colours {
        const uint8_t* at;   // first byte of the block's colours
        uint32_t refs;       // bit k: byte k has its top bit set
        uint32_t next(uint32_t o) const { return o + 3 - 2 * ((refs >> o) & 1); }
    };
    auto colours = [](const uint8_t* p) {
        return Colours{p, uint32_t(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))};
    };
    // a colour of a two-colour or solid block: a literal is converted and cached
    auto cachedColour = [&](const uint8_t* q) -> uint32_t {
        const uint32_t first = q[0];
        const uint32_t isRef = 0u - (first >> 7);
        const uint32_t literal = form.convert(literalBgr(q));
        const uint32_t fromCache = cache[first & 0x7F];
        uint32_t& entry = cache[insert];
        entry = (entry & isRef) | (literal & ~isRef);
        insert = (insert + 1 + isRef) & (kCacheSize - 1);
        return (fromCache & isRef) | (literal & ~isRef);
    };
    // a colour of a four-colour block: a literal is not cached
    auto fourColour = [&](const uint8_t* q) -> uint32_t {
        const uint32_t first = q[0];
        const uint32_t isRef = 0u - (first >> 7);
        const uint32_t literal = form.fourLiteral(literalBgr(q));
        return (form.fourCached(cache[first & 0x7F]) & isRef) | (literal & ~isRef);
    };

    anim_WalkBlocks<kMaxBlock>(stream, frame, width, height, Form::kPixel,
                               [&](unsigned code, const uint8_t*& p, const uint8_t* end, uint8_t* d) {
        switch (code) {
        case 0: {   // four-colour
            const Colours c = colours(p);
            const uint32_t o1 = c.next(0), o2 = c.next(o1), o3 = c.next(o2), o4 = c.next(o3);
            const uint8_t* s = p;
            p += o4 + 4;
            if (p > end) return false;
            slot[0] = fourColour(s), slot[1] = fourColour(s + o1);
            slot[2] = fourColour(s + o2), slot[3] = fourColour(s + o3);
            kind = kFour;
            form.paintFour(d, pitch, slot, anim_Load32(s + o4));
            return true;
        }
        case 1: {   // raw when six zero bytes follow, else two-colour
            const uint8_t* s = p;
            if (anim_Load32(s) == 0 && anim_Load16(s + 4) == 0) {
                p += kRawEscape + kRawPixels;
                if (p > end) return false;
                form.raw(d, pitch, s + kRawEscape);
                return true;
            }
            const Colours c = colours(p);
            const uint32_t o1 = c.next(0), o2 = c.next(o1);
            p += o2 + 2;
            if (p > end) return false;
            slot[0] = cachedColour(s);
            slot[1] = cachedColour(s + o1);
            kind = kTwo;
            form.paintTwo(d, pitch, slot[0], slot[1], anim_Load16(s + o2));
            return true;
        }
        case 2: {   // solid
            const uint8_t* s = p;
            p += 3 - 2 * (s[0] >> 7);
            if (p > end) return false;
            slot[0] = cachedColour(s);
            kind = kSolid;
            if (!Form::clearSolid(slot[0])) form.fill(d, pitch, slot[0]);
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

// the block loop compiled for AVX2, the paint inlined into it
ANIM_AVX2 __attribute__((flatten)) void decodeBlocks32Avx2(std::span<const uint8_t> stream, uint8_t* frame,
                                                           uint32_t width, uint32_t height) {
    decodeBlocks(Form32Avx2{}, stream, frame, width, height);
}
}  // namespace

void anim_DecodeFrame24(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height,
                        const DecodeForm& form) {
    const uint32_t depth = form.depth;
    if (depth < 15) return;   // an 8-bit frame buffer has no room for true colour
    s_dec24.cache.fill(0);
    if (depth >= 32 && anim_PaintFast()) {
        decodeBlocks32Avx2(stream, frame, width, height);
    } else if (depth >= 32) {
        decodeBlocks(Form32{}, stream, frame, width, height);
    } else if (depth >= 24) {
        decodeBlocks(Form24{}, stream, frame, width, height);
    } else {
        decodeBlocks(Form16(form), stream, frame, width, height);
    }
}

bool anim_DecodeUseFastPaintForTest(bool fast) { return anim_PaintFast() = fast && anim_CanPaintFast(); }

uint8_t anim_Decode24LastKind() { return s_dec24.lastKind; }
void anim_Decode24SetLastKind(uint8_t kind) { s_dec24.lastKind = kind <= kSolid ? kind : uint8_t(kFour); }

void anim_Decode24ResetForTest() { s_dec24 = Decoder24{}; }
