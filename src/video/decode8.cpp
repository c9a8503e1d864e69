// 8-bit frame decoder: palette indexes, 4x4 blocks, index 0 keeps the pixel of the last frame.
#include "video/decode.h"

#include "video/block_walk.h"

#if ANIM_X86
#include <immintrin.h>
#endif

namespace {
enum Kind : uint8_t { kFour = 0, kTwo = 1, kSolid = 2 };

constexpr size_t kMaxBlock = 18;   // a raw block

// Every block but a raw one is painted the same way, from four colour bytes and a 2-bit index per
// pixel: a two-colour mask becomes an index word of 0s and 1s, a solid block is index 0
// throughout. The block loop then has no branch on the kind, which a mixed stream would
// mispredict at nearly every block; what differs by code and last kind is in one table of masks.
struct Step {
    uint32_t keepColours;   // all ones for a repeat, which keeps the remembered colours
    uint32_t colourBytes;   // the colour bytes the block brings
    uint32_t bitsAreWord;   // all ones when the index bits are the index word (four-colour)
    uint16_t bitsAreMask;   // all ones when they are a mask (two-colour); solid uses neither
    uint8_t size;           // bytes after the code byte
    uint8_t wordAt;         // where the index bits start, in bits
};
static_assert(sizeof(Step) == 16);
constexpr Step step(uint32_t code, uint32_t kind) {
    const uint32_t next = code == 3 ? kind : code;
    constexpr uint8_t kRepeatSize[3] = {4, 2, 0};
    constexpr uint32_t kColourBytes[3] = {0xFFFFFFFFu, 0xFFFFu, 0xFFu};
    return Step{code == 3 ? ~0u : 0u,
                code == 3 ? 0u : kColourBytes[code],
                next == kFour ? ~0u : 0u,
                uint16_t(next == kTwo ? 0xFFFF : 0),
                uint8_t(code == 0 ? 8 : code == 1 ? 4 : code == 2 ? 1 : kRepeatSize[kind]),
                uint8_t(code == 0 ? 32 : code == 1 ? 16 : 0)};
}
// indexed by code x 4 + last kind; the unused fourth column keeps the index a shift
constexpr Step kSteps[16] = {step(0, 0), step(0, 1), step(0, 2), {}, step(1, 0), step(1, 1), step(1, 2), {},
                             step(2, 0), step(2, 1), step(2, 2), {}, step(3, 0), step(3, 1), step(3, 2), {}};

// Substitution maps pixel value 255 to the substitute wherever it is painted; applied to the
// painted pixels, before the transparency test, it is the same as applied to the colours.

// Each paint form paints a block from four colours (one per byte) and its index word (2 bits a
// pixel, row r in byte r): a pixel whose colour is 0 keeps its value. A raw block's 16 pixels are
// all written, 0 included.
// The plain form works on a row of four pixels in a 32-bit word, as the vector forms do on the whole
// block: each colour in every byte, picked by the two bit planes of the row's indexes, then a byte
// test over the word tells where the pixels are 255 (substituted) and 0 (kept), with no branch.
struct RowPlanes {
    uint32_t bit0, bit1;   // 0xFF in byte x where bit 0 (bit 1) of pixel x's index is set
};
constexpr std::array<RowPlanes, 256> kRowPlanes = [] {
    std::array<RowPlanes, 256> t{};
    for (uint32_t bits = 0; bits < 256; ++bits)
        for (uint32_t x = 0; x < 4; ++x) {
            if ((bits >> (2 * x)) & 1) t[bits].bit0 |= 0xFFu << (8 * x);
            if ((bits >> (2 * x + 1)) & 1) t[bits].bit1 |= 0xFFu << (8 * x);
        }
    return t;
}();

struct PaintPlain {
    uint32_t substitutes;   // the substitute in every byte
    explicit PaintPlain(uint8_t s) : substitutes(uint32_t(s) * 0x01010101u) {}

    // 0xFF in every byte of v that is 0, else 0
    static uint32_t zeroBytes(uint32_t v) {
        const uint32_t nonZero = (((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v) & 0x80808080u;
        return ((nonZero ^ 0x80808080u) >> 7) * 0xFFu;
    }
    uint32_t substituted(uint32_t row) const {
        const uint32_t is255 = zeroBytes(~row);
        return (row & ~is255) | (substitutes & is255);
    }
    void block(uint8_t* d, size_t pitch, uint32_t colours, uint32_t word) const {
        const uint32_t c0 = (colours & 0xFF) * 0x01010101u, c1 = ((colours >> 8) & 0xFF) * 0x01010101u;
        const uint32_t c2 = ((colours >> 16) & 0xFF) * 0x01010101u, c3 = (colours >> 24) * 0x01010101u;
        for (int r = 0; r < 4; ++r, d += pitch, word >>= 8) {
            const RowPlanes& m = kRowPlanes[word & 0xFF];
            const uint32_t lo = c0 ^ ((c0 ^ c1) & m.bit0), hi = c2 ^ ((c2 ^ c3) & m.bit0);
            const uint32_t row = substituted(lo ^ ((lo ^ hi) & m.bit1));
            anim_Store32(d, row | (anim_Load32(d) & zeroBytes(row)));
        }
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        for (int r = 0; r < 4; ++r, d += pitch, px += 4) anim_Store32(d, substituted(anim_Load32(px)));
    }
};

#if ANIM_X86
// The 16 pixels in one vector, each colour chosen by the two bit planes of the indexes.
// substitutes is the substitute minus 255 in every byte, added where the pixel is 255.
struct PaintSse2 {
    __m128i substitutes;
    explicit PaintSse2(uint8_t s) : substitutes(_mm_set1_epi8(char(s + 1))) {}

    __m128i substituted(__m128i px) const {
        return _mm_add_epi8(px, _mm_and_si128(_mm_cmpeq_epi8(px, _mm_set1_epi8(-1)), substitutes));
    }
    void block(uint8_t* d, size_t pitch, uint32_t colours, uint32_t word) const {
        __m128i w = _mm_cvtsi32_si128(int(word));
        w = _mm_unpacklo_epi8(w, w);
        w = _mm_unpacklo_epi16(w, w);   // each row's index byte in the four bytes of the row
        const __m128i plane0 = _mm_set1_epi32(0x40100401), plane1 = _mm_set1_epi32(int(0x80200802));
        const __m128i bit0 = _mm_cmpeq_epi8(_mm_and_si128(w, plane0), plane0);
        const __m128i bit1 = _mm_cmpeq_epi8(_mm_and_si128(w, plane1), plane1);
        __m128i c = _mm_cvtsi32_si128(int(colours));
        c = _mm_unpacklo_epi8(c, c);
        c = _mm_unpacklo_epi16(c, c);
        const __m128i c0 = _mm_shuffle_epi32(c, 0x00), c1 = _mm_shuffle_epi32(c, 0x55);
        const __m128i c2 = _mm_shuffle_epi32(c, 0xAA), c3 = _mm_shuffle_epi32(c, 0xFF);
        const __m128i lo = _mm_xor_si128(c0, _mm_and_si128(_mm_xor_si128(c0, c1), bit0));
        const __m128i hi = _mm_xor_si128(c2, _mm_and_si128(_mm_xor_si128(c2, c3), bit0));
        const __m128i px = substituted(_mm_xor_si128(lo, _mm_and_si128(_mm_xor_si128(lo, hi), bit1)));
        const __m128i keep = _mm_cmpeq_epi8(px, _mm_setzero_si128());
        anim_StoreRows4(d, pitch, _mm_or_si128(px, _mm_and_si128(keep, anim_LoadRows4(d, pitch))));
    }
    void raw(uint8_t* d, size_t pitch, const uint8_t* px) const {
        anim_StoreRows4(d, pitch, substituted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px))));
    }
};

// The same with byte shuffles: the colours go into a 16-byte table at 0-3 and again at 4, 8 and
// 12, so that each pixel's index, masked in place, is its table position: bits 0-1 (0-3) for
// pixels 0 and 2, bits 2-3 (0, 4, 8, 12) for pixels 1 and 3, pixels 2 and 3 shifted down 4 bits.
struct PaintAvx2 : PaintSse2 {
    using PaintSse2::PaintSse2;
    ANIM_AVX2 void block(uint8_t* d, size_t pitch, uint32_t colours, uint32_t word) const {
        const __m128i w = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(word)),
                                           _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
        const __m128i pixels01 = _mm_and_si128(w, _mm_set1_epi32(0x00000C03));
        const __m128i pixels23 = _mm_and_si128(w, _mm_set1_epi32(int(0xC0300000)));
        const __m128i at = _mm_or_si128(pixels01, _mm_srli_epi16(pixels23, 4));
        const __m128i table = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(colours)),
                                               _mm_setr_epi8(0, 1, 2, 3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0));
        const __m128i px = substituted(_mm_shuffle_epi8(table, at));
        const __m128i keep = _mm_cmpeq_epi8(px, _mm_setzero_si128());
        anim_StoreRows4(d, pitch, _mm_blendv_epi8(px, anim_LoadRows4(d, pitch), keep));
    }
};
#endif

template <typename Paint>
void decodeBlocks(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height,
                  uint8_t substitute) {
    const size_t pitch = width;
    const Paint paint(substitute);
    uint32_t kind = state.lastKind8;
    // remembered colours of this frame: transparent until the first colour-bearing block, so an
    // early repeat paints nothing
    uint32_t colours = 0;

    anim_WalkBlocks<kMaxBlock>(stream, frame, width, height, 1,
                               [&](unsigned code, const uint8_t* p, const uint8_t* end,
                                   uint8_t* d) -> const uint8_t* {
        const uint64_t head = anim_Load64(p);   // the padded tail keeps a whole block readable
        // code 1 with equal colour bytes is a raw block: one test, so that only raw blocks, not
        // every two-colour one, can cost a mispredicted branch
        if ((code == 1) & (uint8_t(head) == uint8_t(head >> 8))) {
            const uint8_t* px = p + 2;
            p += 18;
            if (p > end) return nullptr;
            paint.raw(d, pitch, px);   // every pixel written, 0 included
            return p;
        }
        const Step& st = kSteps[code * 4 + kind];
        p += st.size;
        if (p > end) return nullptr;
        colours = (colours & st.keepColours) | (uint32_t(head) & st.colourBytes);
        kind = code == 3 ? kind : code;
        const uint32_t bits = uint32_t(head >> st.wordAt);
        const uint32_t word = (bits & st.bitsAreWord) | anim_MaskToIndexes(bits & st.bitsAreMask);
        paint.block(d, pitch, colours, word);
        return p;
    }, [&] { return kind == kSolid && uint8_t(colours) == 0; });
    state.lastKind8 = uint8_t(kind);
}

#if ANIM_X86
// the block loop compiled for AVX2, the paint inlined into it
ANIM_AVX2 __attribute__((flatten)) void decodeBlocksAvx2(AnimDecoderState& state, std::span<const uint8_t> stream,
                                                         uint8_t* frame, uint32_t width, uint32_t height,
                                                         uint8_t substitute) {
    decodeBlocks<PaintAvx2>(state, stream, frame, width, height, substitute);
}
#endif
}  // namespace

void anim_DecodeFrame8(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                       uint32_t height, uint8_t substitute) {
    switch (anim_Paint()) {
#if ANIM_X86
    case AnimPaint::Avx2: decodeBlocksAvx2(state, stream, frame, width, height, substitute); return;
    case AnimPaint::Sse2: decodeBlocks<PaintSse2>(state, stream, frame, width, height, substitute); return;
#endif
    default: decodeBlocks<PaintPlain>(state, stream, frame, width, height, substitute); return;
    }
}
