// 24-bit frame decoder: true-colour 4x4 blocks written straight in the display's pixel form, with
// a per-frame cache of the colours of two-colour and solid blocks.
#include "video/decode.h"

#include "video/block_walk.h"

#include <algorithm>
#include <array>

#if ANIM_X86
#include <immintrin.h>
#endif

namespace {
enum Kind : uint8_t { kFour = 0, kTwo = 1, kSolid = 2 };

constexpr unsigned kCodeRepeat = 3;
constexpr size_t kCacheSize = 128;
constexpr size_t kRawEscape = 6;      // six zero bytes after code 1 make the block raw
constexpr size_t kRawPixels = 16 * 3;
// a raw block and four bytes of slack: raw pixels are read as 4-byte words, and with AVX2 a row of
// four (12 bytes) as 16
constexpr size_t kMaxBlock = kRawEscape + kRawPixels + 4;

// colours already in the output form; 0, transparent in every form, when not filled this frame;
// one spare entry past the end, which no reference reaches
using Cache = std::array<uint32_t, kCacheSize + 1>;

// Each output form converts colours once, when they are read, and paints blocks of them. A value
// of 0 is transparent in every form; the 24-bit form also leaves four- and two-colour pixels of a
// colour without red unwritten, which its clearFourTwo() tells, and so do the 32-bit forms that
// hold its picture (DecodeForm::screen24, for a fast decode of what a 24-bit screen shows).

// Colours travel as bgr words: blue in bits 0-7, green in 8-15, red in 16-23. A colour whose first
// byte has its top bit set is a one-byte cache reference, else a literal of three bytes.

// a if the condition (0 or 1) holds, else b, by a mask: where a stream mixes the two cases
// unpredictably, the arithmetic stays as it is, where the compiler may turn a conditional into a
// branch
inline uint32_t pick(uint32_t cond, uint32_t a, uint32_t b) { return b ^ ((a ^ b) & (0u - cond)); }

// a literal's three bytes, read as one word: 7 bits of blue (doubled), green, red
inline uint32_t literalBgr(const uint8_t* q) {
    const uint32_t v = anim_Load32(q) & 0xFFFF7Fu;
    return v + (v & 0x7Fu);
}

// a raw pixel's blue, green and red
inline uint32_t rawPixel(const uint8_t* px) { return anim_Load32(px) & 0xFFFFFFu; }

// The 32-bit forms keep the pixel where a four- or two-colour block's colour is 0, or with
// Screen24 (the picture of the 24-bit form) where it has no red: its bits under kShown are 0.
template <bool Screen24>
inline constexpr uint32_t kShown = Screen24 ? 0x00FF0000u : 0xFFFFFFFFu;

#if ANIM_X86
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

// one 16-byte store per block row; pixels that come out 0 (with Screen24, without red) keep their
// value. The old row is always read: a branch on whether the block has a transparent colour would
// be mispredicted as often as the stream mixes them.
template <bool Screen24>
inline void putRow32(uint8_t* row, __m128i px) {
    const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(px, _mm_set1_epi32(int(kShown<Screen24>))), _mm_setzero_si128());
    const __m128i old = _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    // a kept pixel is 0 unless a colour without red is kept
    px = _mm_or_si128(Screen24 ? _mm_andnot_si128(keep, px) : px, old);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), px);
}
#endif

// Where the colours of a block start, from the top bits of its first bytes (bit k set: byte k
// begins a one-byte cache reference, else a three-byte literal): the offsets of the second,
// third and fourth colours and of the bits after them, 4 bits each. One table read puts the next
// block's start a fixed few cycles after this block's bytes arrive, where following the colours
// one by one would make each step wait on the one before.
template <size_t kColours, size_t kBytes>
constexpr std::array<uint16_t, size_t(1) << kBytes> colourOffsets() {
    std::array<uint16_t, size_t(1) << kBytes> t{};
    for (uint32_t refs = 0; refs < t.size(); ++refs) {
        uint32_t o = 0, packed = 0;
        for (uint32_t k = 0; k < kColours; ++k) {
            o += (refs >> o) & 1 ? 1 : 3;
            packed |= o << (4 * k);
        }
        t[refs] = uint16_t(packed);
    }
    return t;
}
// four colours lie within the first 10 bytes
constexpr auto kFourOffsets = colourOffsets<4, 10>();

#if ANIM_X86
// With AVX2 the four colours of a four-colour block are read at once: a byte shuffle takes each
// colour's three bytes (the first is all a reference needs) into a 32-bit lane.
struct alignas(16) Spread {
    uint8_t at[16];
};
constexpr std::array<Spread, 1024> kFourSpread = [] {
    std::array<Spread, 1024> t{};
    for (uint32_t refs = 0; refs < t.size(); ++refs) {
        const uint32_t packed = kFourOffsets[refs];
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t o = k == 0 ? 0 : (packed >> (4 * (k - 1))) & 15;
            for (uint32_t i = 0; i < 3; ++i) t[refs].at[4 * k + i] = uint8_t(o + i);
            t[refs].at[4 * k + 3] = 0x80;   // zero
        }
    }
    return t;
}();
#endif

// the plain form: one pixel at a time
template <bool Screen24 = false>
struct Form32 {
    static constexpr size_t kPixel = 4;
    static constexpr bool kFourAtOnce = false;
    uint32_t convert(uint32_t c) const { return c; }
    uint32_t fourLiteral(uint32_t c) const { return c; }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    static void put(uint8_t* at, uint32_t v) { anim_Store32(at, (v & kShown<Screen24>) != 0 ? v : anim_Load32(at)); }
    void paintFour(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t e, uint32_t f, uint32_t word) const {
        const uint32_t c[4] = {a, b, e, f};
        for (int r = 0; r < 4; ++r, d += pitch, word >>= 8)
            for (int x = 0; x < 4; ++x) put(d + 4 * x, c[(word >> (2 * x)) & 3]);
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        for (int r = 0; r < 4; ++r, d += pitch, mask >>= 4)
            for (int x = 0; x < 4; ++x) put(d + 4 * x, (mask >> x) & 1 ? b : a);
    }
    void fill(uint8_t* d, size_t pitch, uint32_t v) const {
        for (int r = 0; r < 4; ++r, d += pitch)
            for (int x = 0; x < 4; ++x) anim_Store32(d + 4 * x, v);
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (int r = 0; r < 4; ++r, d += pitch)
            for (int x = 0; x < 4; ++x, px += 3) anim_Store32(d + 4 * x, rawPixel(px));
    }
};

#if ANIM_X86
// With SSE2 a block row is one vector of four pixels, each lane picked by masks.
template <bool Screen24 = false>
struct Form32Sse2 {
    static constexpr size_t kPixel = 4;
    static constexpr bool kFourAtOnce = false;
    uint32_t convert(uint32_t c) const { return c; }
    uint32_t fourLiteral(uint32_t c) const { return c; }
    uint32_t fourCached(uint32_t entry) const { return entry; }
    static bool clearFourTwo(uint32_t v) { return v == 0; }
    static bool clearSolid(uint32_t v) { return v == 0; }

    void paintFour(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t e, uint32_t f, uint32_t word) const {
        const __m128i c0 = _mm_set1_epi32(int(a)), c1 = _mm_set1_epi32(int(b));
        const __m128i c2 = _mm_set1_epi32(int(e)), c3 = _mm_set1_epi32(int(f));
        const __m128i w = _mm_set1_epi32(int(word));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) {
            const __m128i bit0 = lanesWith(w, rowBits(kRowBits.index0[r]));
            const __m128i bit1 = lanesWith(w, rowBits(kRowBits.index1[r]));
            putRow32<Screen24>(d, select(bit1, select(bit0, c0, c1), select(bit0, c2, c3)));
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const __m128i ca = _mm_set1_epi32(int(a)), cb = _mm_set1_epi32(int(b)), m = _mm_set1_epi32(int(mask));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch)
            putRow32<Screen24>(d, select(lanesWith(m, rowBits(kRowBits.mask[r])), ca, cb));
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
template <bool Screen24 = false>
struct Form32Avx2 : Form32Sse2<Screen24> {
    // per row r: the shift that brings lane x's index (bits 8r + 2x) or mask bit (4r + x) to bit 0
    static constexpr RowBits kShifts = [] {
        RowBits t{};
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t x = 0; x < 4; ++x) t.index0[r][x] = 8 * r + 2 * x, t.mask[r][x] = 4 * r + x;
        return t;
    }();

    ANIM_AVX2 static void putRow(uint8_t* row, __m128i px) {
        __m128i* at = reinterpret_cast<__m128i*>(row);
        const __m128i shown = _mm_and_si128(px, _mm_set1_epi32(int(kShown<Screen24>)));
        _mm_storeu_si128(at, _mm_blendv_epi8(px, _mm_loadu_si128(at), _mm_cmpeq_epi32(shown, _mm_setzero_si128())));
    }
    // the lanes of colours picked by bits 1-0 of w shifted right by the lane's shift
    ANIM_AVX2 static __m128i pick(__m128i colours, __m128i w, const uint32_t (&shifts)[4]) {
        const __m128i idx = _mm_srlv_epi32(w, rowBits(shifts));
        return _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(colours), idx));
    }
    static constexpr bool kFourAtOnce = true;
    // the four colours of the four-colour block whose bytes start at p (refs: the top bits of its
    // first ten bytes), a cache reference or a literal in each lane
    ANIM_AVX2 static __m128i fourColours(const uint8_t* p, uint32_t refs, const uint32_t* cache) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lanes =
            _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kFourSpread[refs].at)));
        const __m128i literal =
            _mm_add_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0xFFFF7F)), _mm_and_si128(lanes, _mm_set1_epi32(0x7F)));
        const __m128i cached = _mm_i32gather_epi32(reinterpret_cast<const int*>(cache),
                                                   _mm_and_si128(lanes, _mm_set1_epi32(0x7F)), 4);
        const __m128i isRef = _mm_srai_epi32(_mm_slli_epi32(lanes, 24), 31);
        return _mm_blendv_epi8(literal, cached, isRef);
    }
    ANIM_AVX2 static uint32_t lane(__m128i v, int k) {
        return k == 0 ? uint32_t(_mm_cvtsi128_si32(v)) : k == 1 ? uint32_t(_mm_extract_epi32(v, 1))
               : k == 2 ? uint32_t(_mm_extract_epi32(v, 2)) : uint32_t(_mm_extract_epi32(v, 3));
    }
    ANIM_AVX2 void paintFour(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t e, uint32_t f,
                             uint32_t word) const {
        paintColours(d, pitch, _mm_setr_epi32(int(a), int(b), int(e), int(f)), word);
    }
    ANIM_AVX2 void paintColours(uint8_t* d, size_t pitch, __m128i colours, uint32_t word) const {
        const __m128i w = _mm_set1_epi32(int(word));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) putRow(d, pick(colours, w, kShifts.index0[r]));
    }
    // a raw row: four 3-byte pixels spread to 4-byte lanes by one byte shuffle
    ANIM_AVX2 void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch, px += 12) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(row, spread));
        }
    }
    // a mask bit picks between a and b, whatever the bit above it
    ANIM_AVX2 void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        const __m128i colours = _mm_setr_epi32(int(a), int(b), int(a), int(b));
        const __m128i m = _mm_set1_epi32(int(mask));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r, d += pitch) putRow(d, pick(colours, m, kShifts.mask[r]));
    }
};
#endif

// Where the colours of a four-colour block start: bit k tells whether byte k of the block has its
// top bit set, for the first 10 bytes (the most four colours take; the caller keeps those bits).
struct RefsPlain {
    static uint32_t at(const uint8_t* p) {
        // the top bits of eight bytes gathered by one multiply: bit 8k lands at 56 + k, and no two
        // of the products meet, so nothing carries
        const uint64_t tops = (anim_Load64(p) >> 7) & 0x0101010101010101ull;
        return uint32_t((tops * 0x0102040810204080ull) >> 56) | uint32_t(p[8] >> 7) << 8 | uint32_t(p[9] >> 7) << 9;
    }
};
#if ANIM_X86
// the top bits of 16 bytes at once
struct RefsSse2 {
    static uint32_t at(const uint8_t* p) {
        return uint32_t(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
};
#endif

struct Form24 {
    static constexpr size_t kPixel = 3;
    static constexpr bool kFourAtOnce = false;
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
    void paintFour(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t e, uint32_t f, uint32_t word) const {
        paintIndexed(d, pitch, {a, b, e, f}, word);
    }
    void paintIndexed(uint8_t* d, size_t pitch, const uint32_t (&c)[4], uint32_t word) const {
        const bool clearOf[4] = {clearFourTwo(c[0]), clearFourTwo(c[1]), clearFourTwo(c[2]), clearFourTwo(c[3])};
        const bool anyClear = clearOf[0] || clearOf[1] || clearOf[2] || clearOf[3];
        for (uint32_t r = 0; r < 4; ++r, d += pitch, word >>= 8) {
            const uint32_t i[4] = {word & 3, (word >> 2) & 3, (word >> 4) & 3, (word >> 6) & 3};
            putRow(d, {c[i[0]], c[i[1]], c[i[2]], c[i[3]]},
                   {clearOf[i[0]], clearOf[i[1]], clearOf[i[2]], clearOf[i[3]]}, anyClear);
        }
    }
    void paintTwo(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t mask) const {
        paintIndexed(d, pitch, {a, b, a, b}, anim_MaskToIndexes(mask));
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
    static constexpr bool kFourAtOnce = false;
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

    void paintFour(uint8_t* d, size_t pitch, uint32_t a, uint32_t b, uint32_t e, uint32_t f, uint32_t word) const {
        const uint32_t c[4] = {a, b, e, f};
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

// One block loop per output form: Form is fixed for the whole frame, and so is Refs, the way the
// top bits of a block's bytes are read.
template <typename Refs, typename Form>
void decodeBlocks(const Form& form, AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame,
                  uint32_t width, uint32_t height) {
    const size_t pitch = size_t(width) * Form::kPixel;
    Cache cache{};   // every frame starts with an empty cache
    uint8_t kind = state.lastKind24;
    // colours of the last colour-bearing block of this frame, in registers (not an array, which
    // would live in memory and make each repeat's paint wait on stores)
    uint32_t slot0 = 0, slot1 = 0, slot2 = 0, slot3 = 0;
    uint32_t insert = 0;               // the cache entry the next literal fills

    // Colours are read without a branch on their kind (a cache reference or a literal), which a
    // stream mixes unpredictably: both readings are made and one is kept by a mask (pick: written
    // as a conditional, this was compiled as a branch, which solid blocks of references and
    // literals in random order mispredicted at every second block). Where each colour starts
    // follows from the top bits of the block's first 16 bytes, taken at once, so the next
    // block's position does not wait on one byte load per colour.
    // bit k: byte k of the block has its top bit set
    auto refsAt = [](const uint8_t* p) { return Refs::at(p); };
    // a colour of a two-colour or solid block: a literal is converted and cached
    auto cachedColour = [&](const uint8_t* q) -> uint32_t {
        const uint32_t first = q[0];
        const uint32_t isRef = first >> 7;
        const uint32_t literal = form.convert(literalBgr(q));
        const uint32_t fromCache = cache[first & 0x7F];
        // stored either way, a reference's into the spare entry: no load of the entry it replaces
        cache[pick(isRef, kCacheSize, insert)] = literal;
        insert = (insert + (isRef ^ 1)) & (kCacheSize - 1);
        return pick(isRef, fromCache, literal);
    };
    // the same written as conditionals, which the compiler compiles as a branch on the top bit: for
    // the two colours of a two-colour block, where the branch costs no more than the mask on the
    // streams measured (life 640 x 480 at Cinepak's bytes was 1 % slower with the mask)
    auto cachedColourBranching = [&](const uint8_t* q) -> uint32_t {
        const uint32_t first = q[0];
        const bool isRef = first >= 0x80;
        const uint32_t literal = form.convert(literalBgr(q));
        const uint32_t fromCache = cache[first & 0x7F];
        cache[isRef ? kCacheSize : insert] = literal;
        insert = (insert + uint32_t(!isRef)) & (kCacheSize - 1);
        return isRef ? fromCache : literal;
    };
    // a colour of a four-colour block: a literal is not cached
    auto fourColour = [&](const uint8_t* q) -> uint32_t {
        const uint32_t first = q[0];
        const uint32_t literal = form.fourLiteral(literalBgr(q));
        const uint32_t fromCache = form.fourCached(cache[first & 0x7F]);
        return pick(first >> 7, fromCache, literal);
    };

    bool idle = kind == kSolid;   // whether a repeat now reads and paints nothing (the slots start at 0)
    anim_WalkBlocks<kMaxBlock>(stream, frame, width, height, Form::kPixel,
                               [&](unsigned code, const uint8_t* p, const uint8_t* end,
                                   uint8_t* d) -> const uint8_t* {
        // a repeat of a transparent solid block (a block left as it was) reads and paints nothing:
        // tested first, since it is most blocks of a picture that moves in parts
        if (code == kCodeRepeat && idle) return p;
        switch (code) {
        case 0: {   // four-colour
            if constexpr (Form::kFourAtOnce) {
                const uint32_t refs = refsAt(p) & (kFourOffsets.size() - 1);
                const uint32_t wordAt = kFourOffsets[refs] >> 12;
                const uint8_t* s = p;
                p += wordAt + 4;
                if (p > end) return nullptr;
                const auto c = Form::fourColours(s, refs, cache.data());
                slot0 = Form::lane(c, 0), slot1 = Form::lane(c, 1), slot2 = Form::lane(c, 2), slot3 = Form::lane(c, 3);
                kind = kFour;
                idle = false;
                form.paintColours(d, pitch, c, anim_Load32(s + wordAt));
                return p;
            }
            const uint32_t at = kFourOffsets[refsAt(p) & (kFourOffsets.size() - 1)];
            const uint32_t o1 = at & 15, o2 = (at >> 4) & 15, o3 = (at >> 8) & 15, o4 = at >> 12;
            const uint8_t* s = p;
            p += o4 + 4;
            if (p > end) return nullptr;
            slot0 = fourColour(s), slot1 = fourColour(s + o1);
            slot2 = fourColour(s + o2), slot3 = fourColour(s + o3);
            kind = kFour;
            idle = false;
            form.paintFour(d, pitch, slot0, slot1, slot2, slot3, anim_Load32(s + o4));
            return p;
        }
        case 1: {   // raw when six zero bytes follow, else two-colour
            const uint8_t* s = p;
            const uint64_t head = anim_Load64(s);
            if ((head & 0xFFFFFFFFFFFFull) == 0) {
                p += kRawEscape + kRawPixels;
                if (p > end) return nullptr;
                form.raw(d, pitch, s + kRawEscape);
                return p;
            }
            // the second colour starts after one byte or three; its first byte's top bit follows
            const uint32_t o1 = 3 - 2 * uint32_t((head >> 7) & 1);
            const uint32_t o2 = o1 + 3 - 2 * uint32_t((head >> (8 * o1 + 7)) & 1);
            p += o2 + 2;
            if (p > end) return nullptr;
            slot0 = cachedColourBranching(s);
            slot1 = cachedColourBranching(s + o1);
            kind = kTwo;
            idle = false;
            form.paintTwo(d, pitch, slot0, slot1, anim_Load16(s + o2));
            return p;
        }
        case 2: {   // solid
            const uint8_t* s = p;
            p += 3 + 2 * (int64_t(int8_t(s[0])) >> 7);   // a reference takes one byte, a literal three
            if (p > end) return nullptr;
            slot0 = cachedColour(s);
            kind = kSolid;
            idle = Form::clearSolid(slot0);
            if (!idle) form.fill(d, pitch, slot0);
            return p;
        }
        default: {   // repeat of the last kind with this frame's slots
            const uint8_t* s = p;
            if (kind == kFour) {
                p += 4;
                if (p > end) return nullptr;
                form.paintFour(d, pitch, slot0, slot1, slot2, slot3, anim_Load32(s));
            } else if (kind == kTwo) {
                p += 2;
                if (p > end) return nullptr;
                form.paintTwo(d, pitch, slot0, slot1, anim_Load16(s));
            } else {
                // a repeat of a transparent solid block never gets here (idle), so slot0 is visible
                if (p > end) return nullptr;
                form.fill(d, pitch, slot0);
            }
            return p;
        }
        }
    }, [&] { return idle; });
    state.lastKind24 = kind;
}

#if ANIM_X86
// the block loop compiled for AVX2, the paint inlined into it
template <bool Screen24>
ANIM_AVX2 __attribute__((flatten)) void decodeBlocks32Avx2(AnimDecoderState& state, std::span<const uint8_t> stream,
                                                           uint8_t* frame, uint32_t width, uint32_t height) {
    decodeBlocks<RefsSse2>(Form32Avx2<Screen24>{}, state, stream, frame, width, height);
}

// every output form with the top bits read by SSE2, 32 bits painted with SSE2 or AVX2
void decodeFormsSse2(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                     uint32_t height, const DecodeForm& form, bool avx2) {
    const uint32_t depth = form.depth;
    if (depth >= 32 && avx2) {
        if (form.screen24)
            decodeBlocks32Avx2<true>(state, stream, frame, width, height);
        else
            decodeBlocks32Avx2<false>(state, stream, frame, width, height);
    } else if (depth >= 32) {
        if (form.screen24)
            decodeBlocks<RefsSse2>(Form32Sse2<true>{}, state, stream, frame, width, height);
        else
            decodeBlocks<RefsSse2>(Form32Sse2<false>{}, state, stream, frame, width, height);
    } else if (depth >= 24) {
        decodeBlocks<RefsSse2>(Form24{}, state, stream, frame, width, height);
    } else {
        decodeBlocks<RefsSse2>(Form16(form), state, stream, frame, width, height);
    }
}
#endif
}  // namespace

void anim_DecodeFrame24(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                        uint32_t height, const DecodeForm& form) {
    const uint32_t depth = form.depth;
    if (depth < 15) return;   // an 8-bit frame buffer has no room for true colour
#if ANIM_X86
    const AnimPaint paint = anim_Paint();
    if (paint != AnimPaint::Plain) {
        decodeFormsSse2(state, stream, frame, width, height, form, paint == AnimPaint::Avx2);
        return;
    }
#endif
    if (depth >= 32 && form.screen24) {
        decodeBlocks<RefsPlain>(Form32<true>{}, state, stream, frame, width, height);
    } else if (depth >= 32) {
        decodeBlocks<RefsPlain>(Form32<false>{}, state, stream, frame, width, height);
    } else if (depth >= 24) {
        decodeBlocks<RefsPlain>(Form24{}, state, stream, frame, width, height);
    } else {
        decodeBlocks<RefsPlain>(Form16(form), state, stream, frame, width, height);
    }
}

AnimPaint anim_DecodePaint() { return anim_Paint(); }

bool anim_DecodeUsePaintForTest(AnimPaint paint) {
    if (!anim_CanPaint(paint)) return false;
    anim_Paint() = paint;
    return true;
}
