// Presentation kernels. Each row function turns a few source pixels into 0x00RRGGBB in
// registers, widens them by the factor and stores them into every output row of the step, so
// the source is read once and the output written once. The vector kernels are compiled for
// their instruction sets function by function and picked once from what the processor reports.
#include "platform/blit/blit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Left undefined on other processors, where the #if tests below read it as 0 and just the plain
// kernel is built.
#define BLIT_X86 1
#endif

namespace {
constexpr uint32_t kColourMask = 0x00FFFFFF;
#if BLIT_X86
constexpr int kMaxVectorFactor = 8;   // the AVX2 kernels know steps this far; larger steps widen pixel by pixel
constexpr int kMaxSse2Factor = 4;     // and the SSE2 ones this far
#endif
// A picture whose output takes more than this is streamed past the cache; a smaller one is
// stored through it, where the display server reads it next and where the next frame's stores
// find their lines. A larger output would push the rest of the cache out, and ordinary stores
// would then read each line from memory before writing it.
constexpr size_t kCachedOutputMost = size_t(6) << 20;

// Put together from single bytes, so the address may be odd and the result is little-endian on any
// machine.
inline uint32_t blit_Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// 5 or 6 bits to 8, the top bits repeated below so that full scale stays full
inline uint32_t blit_From565(uint32_t v) {
    // Example: 0x8410 splits into r 16, g 32, b 16. Red and blue become 128 | 4 = 132, green
    // becomes 128 | 2 = 130, so the result is 0x00848284. A full 31 gives 248 | 7 = 255.
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
inline uint32_t blit_From555(uint32_t v) {
    // Bit 15 belongs to no channel and the masks drop it.
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// The format is a template argument, so each kernel is built with one of these branches and no
// test per pixel. x counts pixels, not bytes, and the palette is read for Index8 alone, so it may
// be null for the other formats.
template <BlitFormat F>
inline uint32_t blit_Pixel(const uint8_t* row, int x, const uint32_t* palette) {
    if constexpr (F == BlitFormat::Index8) return palette[row[x]] & kColourMask;
    if constexpr (F == BlitFormat::Rgb555) return blit_From555(blit_Load16(row + 2 * x));
    if constexpr (F == BlitFormat::Rgb565) return blit_From565(blit_Load16(row + 2 * x));
    if constexpr (F == BlitFormat::Bgr24) {
        const uint8_t* p = row + 3 * x;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    if constexpr (F == BlitFormat::Xrgb32) {
        uint32_t v;
        // Copied rather than read through a cast pointer, since a row need not start on a 4-byte
        // boundary.
        std::memcpy(&v, row + 4 * x, 4);
        return v & kColourMask;
    }
    return 0;
}

inline uint32_t* blit_Row(uint32_t* dst, size_t pitch, int r) {
    // The pitch is in bytes, so the step is made on a byte pointer; adding it to a uint32_t
    // pointer would go four times too far.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * pitch);
}

// pixels [from, width) of a row, one at a time (the plain kernel, and the tails of the others)
// with the row shown before (prev), the pixels that are the same in it are already on screen
// and not written again
template <BlitFormat F>
constexpr int blit_Bpp() {
    // Compile-time twin of blit_BytesPerPixel; the two must agree for each format.
    return F == BlitFormat::Index8 ? 1 : F == BlitFormat::Bgr24 ? 3 : F == BlitFormat::Xrgb32 ? 4 : 2;
}

// Compares source bytes, not colours. A new palette therefore goes unnoticed, and the caller must
// pass no prev after one. With prev null the answer is false, so everything is written. A
// difference in the unused byte of Xrgb32 counts as a change and costs just a needless write.
template <BlitFormat F>
inline bool blit_Same(const uint8_t* src, const uint8_t* prev, int x, int count) {
    constexpr int bpp = blit_Bpp<F>();
    return prev && std::memcmp(src + x * bpp, prev + x * bpp, size_t(count) * bpp) == 0;
}

// the source pixels about to be written go into the copy of what is shown (count is a constant
// in the vector loops, so this is a move or two)
template <BlitFormat F>
inline void blit_Keep(const uint8_t* src, uint8_t* keep, int x, int count) {
    constexpr int bpp = blit_Bpp<F>();
    if (keep) std::memcpy(keep + x * bpp, src + x * bpp, size_t(count) * bpp);
}

// Each changed pixel becomes a square of factor x factor output pixels. With factor 3, pixel 5
// fills columns 15 to 17 of rows 0 to 2. With from equal to width nothing is done and the result
// is false, which the vector kernels rely on.
template <BlitFormat F>
bool blit_RowTail(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int from, int width, const uint32_t* palette,
                  uint32_t* dst, size_t pitch, int factor) {
    bool changed = false;
    for (int x = from; x < width; ++x) {
        if (blit_Same<F>(src, prev, x, 1)) continue;
        // Must come after the comparison: keep may be the same memory as prev, and copying first
        // would make every pixel look unchanged.
        blit_Keep<F>(src, keep, x, 1);
        const uint32_t c = blit_Pixel<F>(src, x, palette);
        changed = true;
        for (int r = 0; r < factor; ++r) std::fill_n(blit_Row(dst, pitch, r) + size_t(x) * factor, factor, c);
    }
    return changed;
}

template <BlitFormat F>
bool blit_RowScalar(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width, const uint32_t* palette,
                    uint32_t* dst, size_t pitch, int factor) {
    // Starting the tail at pixel 0 makes it the whole row.
    return blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
}

#if BLIT_X86
// ---- SSE2: four pixels at a time ------------------------------------------------------------
template <BlitFormat F>
__attribute__((target("sse2"))) inline __m128i blit_Load4(const uint8_t* row, int x, const uint32_t* palette) {
    // Reads exactly four pixels of the row, x to x + 3, so the caller needs no spare bytes after
    // the row's end.
    const __m128i mask = _mm_set1_epi32(int(kColourMask));
    if constexpr (F == BlitFormat::Xrgb32)
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x)), mask);
    if constexpr (F == BlitFormat::Rgb555 || F == BlitFormat::Rgb565) {
        // Loads 8 bytes, which is four 16-bit pixels, and interleaves them with zeros to get one
        // pixel in each 32-bit lane. From there on the steps are those of blit_From565 and
        // blit_From555, done on four lanes at once.
        const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * x)),
                                             _mm_setzero_si128());
        const __m128i five = _mm_set1_epi32(31);
        const int redShift = F == BlitFormat::Rgb565 ? 11 : 10;
        const __m128i r = _mm_and_si128(_mm_srli_epi32(v, redShift), five);
        const __m128i b = _mm_and_si128(v, five);
        __m128i g;
        if constexpr (F == BlitFormat::Rgb565) {
            g = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(63));
            g = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
        } else {
            g = _mm_and_si128(_mm_srli_epi32(v, 5), five);
            g = _mm_or_si128(_mm_slli_epi32(g, 3), _mm_srli_epi32(g, 2));
        }
        const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r8, 16), _mm_slli_epi32(g, 8)), b8);
    }
    // palette lookups and 3-byte pixels have no SSE2 gather: four plain loads
    return _mm_setr_epi32(int(blit_Pixel<F>(row, x, palette)), int(blit_Pixel<F>(row, x + 1, palette)),
                          int(blit_Pixel<F>(row, x + 2, palette)), int(blit_Pixel<F>(row, x + 3, palette)));
}

// Both the start and the pitch must be multiples of the vector size, because the same test has to
// hold for all factor rows. Example: a start on a 16-byte boundary with a pitch of 1288 fails, as
// the second row would begin 8 bytes off.
inline bool blit_Aligned(const void* p, size_t pitch, size_t to) {
    return (reinterpret_cast<uintptr_t>(p) % to) == 0 && pitch % to == 0;
}

// four pixels at a time, the step K known: the widened vectors stay in registers
template <BlitFormat F, int K, bool Stream>
__attribute__((target("sse2"))) bool blit_RowSse2By(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width,
                                                    const uint32_t* palette, uint32_t* dst, size_t pitch) {
    int x = 0;
    bool changed = false;
    for (; x + 4 <= width; x += 4) {
        if (blit_Same<F>(src, prev, x, 4)) continue;
        const __m128i v = blit_Load4<F>(src, x, palette);
        blit_Keep<F>(src, keep, x, 4);
        __m128i w[K];
        if constexpr (K == 1) {
            w[0] = v;
        } else if constexpr (K == 2) {
            w[0] = _mm_unpacklo_epi32(v, v);
            w[1] = _mm_unpackhi_epi32(v, v);
        } else if constexpr (K == 3) {
            w[0] = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0));
            w[1] = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1));
            w[2] = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2));
        } else {
            w[0] = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0));
            w[1] = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1));
            w[2] = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2));
            w[3] = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
        }
        changed = true;
        uint32_t* out = dst + size_t(x) * K;
        for (int r = 0; r < K; ++r, out = blit_Row(out, pitch, 1))
            for (int i = 0; i < K; ++i) {
                if constexpr (Stream)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), w[i]);
                else
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), w[i]);
            }
    }
    changed |= blit_RowTail<F>(src, prev, keep, x, width, palette, dst, pitch, K);
    if constexpr (Stream) _mm_sfence();
    return changed;
}

template <BlitFormat F, bool Stream>
__attribute__((target("sse2"))) bool blit_RowSse2Stores(const uint8_t* src, const uint8_t* prev, uint8_t* keep,
                                                        int width, const uint32_t* palette, uint32_t* dst, size_t pitch,
                                                        int factor) {
    // streaming stores need aligned rows
    if (Stream && !blit_Aligned(dst, pitch, 16)) return blit_RowSse2Stores<F, false>(src, prev, keep, width, palette, dst, pitch, factor);
    switch (factor) {
    case 1: return blit_RowSse2By<F, 1, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 2: return blit_RowSse2By<F, 2, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 3: return blit_RowSse2By<F, 3, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 4: return blit_RowSse2By<F, 4, Stream>(src, prev, keep, width, palette, dst, pitch);
    default:
        // large steps (tiny pictures on large screens): the plain code
        static_assert(kMaxSse2Factor == 4);
        return blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
    }
}

// ---- AVX2: eight pixels at a time -----------------------------------------------------------
template <BlitFormat F>
__attribute__((target("avx2"))) inline __m256i blit_Load8(const uint8_t* row, int x, const uint32_t* palette) {
    const __m256i mask = _mm256_set1_epi32(int(kColourMask));
    if constexpr (F == BlitFormat::Xrgb32)
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x)), mask);
    if constexpr (F == BlitFormat::Index8) {
        // eight plain loads: a gather is slower than they are on the processors of today (and
        // slowed further on some by the fixes to its security faults)
        const uint8_t* i = row + x;
        const __m256i c = _mm256_setr_epi32(int(palette[i[0]]), int(palette[i[1]]), int(palette[i[2]]), int(palette[i[3]]),
                                            int(palette[i[4]]), int(palette[i[5]]), int(palette[i[6]]), int(palette[i[7]]));
        return _mm256_and_si256(c, mask);
    }
    if constexpr (F == BlitFormat::Bgr24) {
        // pixels 0-3 from the first 12 bytes, 4-7 from the next 12, each lane spread to 4 bytes a pixel
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x + 12));
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,   //
                                                0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(both, spread);
    }
    // 16 bits
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x)));
    const __m256i five = _mm256_set1_epi32(31);
    const int redShift = F == BlitFormat::Rgb565 ? 11 : 10;
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, redShift), five);
    const __m256i b = _mm256_and_si256(v, five);
    __m256i g;
    if constexpr (F == BlitFormat::Rgb565) {
        g = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
        g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    } else {
        g = _mm256_and_si256(_mm256_srli_epi32(v, 5), five);
        g = _mm256_or_si256(_mm256_slli_epi32(g, 3), _mm256_srli_epi32(g, 2));
    }
    const __m256i r8 = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    const __m256i b8 = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r8, 16), _mm256_slli_epi32(g, 8)), b8);
}

// how many pixels past x a vector load of the format may touch
template <BlitFormat F>
constexpr int blit_Reach8() {
    // The loads cover 28 bytes, which end inside the tenth pixel. In a row of 16 such pixels the
    // loop takes 0 to 7; at x = 8 it would need 18, so the last eight go to the tail.
    return F == BlitFormat::Bgr24 ? 10 : 8;   // the second 16-byte load of 3-byte pixels ends 4 bytes on
}

// whether the eight source pixels at x differ from the row shown before, by their bytes
template <BlitFormat F>
__attribute__((target("avx2"))) inline bool blit_Differs8(const uint8_t* src, const uint8_t* prev, int x) {
    constexpr int bpp = blit_Bpp<F>();
    const uint8_t* a = src + x * bpp;
    const uint8_t* b = prev + x * bpp;
    if constexpr (bpp == 4) {
        const __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
        return !_mm256_testz_si256(d, d);
    } else if constexpr (bpp == 2) {
        const __m128i d = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
        return !_mm_testz_si128(d, d);
    } else {
        return std::memcmp(a, b, 8 * bpp) != 0;
    }
}

// eight pixels at a time, the step K known: the widened vectors stay in registers
template <BlitFormat F, int K, bool Stream>
__attribute__((target("avx2"))) bool blit_RowAvx2By(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width,
                                                    const uint32_t* palette, uint32_t* dst, size_t pitch) {
    // output vector j of the eight pixels' widening takes lane i from pixel (8j + i) / K
    __m256i spread[K];
    for (int j = 0; j < K; ++j)
        spread[j] = _mm256_setr_epi32((8 * j) / K, (8 * j + 1) / K, (8 * j + 2) / K, (8 * j + 3) / K, (8 * j + 4) / K,
                                      (8 * j + 5) / K, (8 * j + 6) / K, (8 * j + 7) / K);
    int x = 0;
    bool changed = false;
    for (; x + blit_Reach8<F>() <= width; x += 8) {
        if (prev && !blit_Differs8<F>(src, prev, x)) continue;
        const __m256i v = blit_Load8<F>(src, x, palette);
        blit_Keep<F>(src, keep, x, 8);
        __m256i w[K];
        if constexpr (K == 1)
            w[0] = v;
        else
            for (int j = 0; j < K; ++j) w[j] = _mm256_permutevar8x32_epi32(v, spread[j]);
        changed = true;
        uint32_t* out = dst + size_t(x) * K;
        for (int r = 0; r < K; ++r, out = blit_Row(out, pitch, 1)) {
            for (int j = 0; j < K; ++j) {
                if constexpr (Stream)
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 8 * j), w[j]);
                else
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * j), w[j]);
            }
        }
    }
    changed |= blit_RowTail<F>(src, prev, keep, x, width, palette, dst, pitch, K);
    if constexpr (Stream) _mm_sfence();
    return changed;
}

template <BlitFormat F, bool Stream>
__attribute__((target("avx2"))) bool blit_RowAvx2Stores(const uint8_t* src, const uint8_t* prev, uint8_t* keep,
                                                        int width, const uint32_t* palette, uint32_t* dst, size_t pitch,
                                                        int factor) {
    // streaming stores need aligned rows
    if (Stream && !blit_Aligned(dst, pitch, 32)) return blit_RowAvx2Stores<F, false>(src, prev, keep, width, palette, dst, pitch, factor);
    static_assert(kMaxVectorFactor == 8);
    switch (factor) {
    case 1: return blit_RowAvx2By<F, 1, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 2: return blit_RowAvx2By<F, 2, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 3: return blit_RowAvx2By<F, 3, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 4: return blit_RowAvx2By<F, 4, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 5: return blit_RowAvx2By<F, 5, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 6: return blit_RowAvx2By<F, 6, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 7: return blit_RowAvx2By<F, 7, Stream>(src, prev, keep, width, palette, dst, pitch);
    case 8: return blit_RowAvx2By<F, 8, Stream>(src, prev, keep, width, palette, dst, pitch);
    default:
        // large steps (tiny pictures on large screens): the plain code
        return blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
    }
}

#endif


constexpr int kFormats = 5;
using RowTable = std::array<BlitRowFn, kFormats>;

// the tables in the order of BlitFormat
constexpr RowTable kScalarRows = {blit_RowScalar<BlitFormat::Index8>, blit_RowScalar<BlitFormat::Rgb555>,
                                  blit_RowScalar<BlitFormat::Rgb565>, blit_RowScalar<BlitFormat::Bgr24>,
                                  blit_RowScalar<BlitFormat::Xrgb32>};
#if BLIT_X86
template <bool Stream>
constexpr RowTable kSse2Rows = {blit_RowSse2Stores<BlitFormat::Index8, Stream>, blit_RowSse2Stores<BlitFormat::Rgb555, Stream>,
                                blit_RowSse2Stores<BlitFormat::Rgb565, Stream>, blit_RowSse2Stores<BlitFormat::Bgr24, Stream>,
                                blit_RowSse2Stores<BlitFormat::Xrgb32, Stream>};
template <bool Stream>
constexpr RowTable kAvx2Rows = {blit_RowAvx2Stores<BlitFormat::Index8, Stream>, blit_RowAvx2Stores<BlitFormat::Rgb555, Stream>,
                                blit_RowAvx2Stores<BlitFormat::Rgb565, Stream>, blit_RowAvx2Stores<BlitFormat::Bgr24, Stream>,
                                blit_RowAvx2Stores<BlitFormat::Xrgb32, Stream>};
#endif

// the stores for a picture written at dest: streamed when its output is too large to stay in the
// cache until the display server reads it and the next frame is written
BlitStores blit_StoresFor(const BlitRect& dest) {
    const size_t bytes = size_t(std::max(dest.w, 0)) * size_t(std::max(dest.h, 0)) * 4;
    return bytes > kCachedOutputMost ? BlitStores::Streamed : BlitStores::Cached;
}

// An empty or reversed range paints nothing, so margins of zero width need no test by the caller.
// The range is not clipped to the output: view and dest must lie inside it.
void blit_Fill(uint32_t* row, int from, int to, uint32_t colour) {
    if (to > from) std::fill(row + from, row + to, colour);
}

// the parts of one output row outside the picture: the outer colour outside the view, the view's
// inside it
void blit_MarginsOfRow(const BlitOutput& out, const BlitScene& s, int y) {
    // The picture's own columns are left alone. Example: in an output 100 wide with the view at 10
    // to 90 and the picture at 20 to 80, a row crossing the picture gets the outer colour in 0 to
    // 10 and 90 to 100, and the view's colour in 10 to 20 and 80 to 90.
    uint32_t* row = blit_Row(out.pixels, out.pitch, y);
    const BlitRect& v = s.view;
    if (y < v.y || y >= v.y + v.h) {
        blit_Fill(row, 0, out.width, s.outerColour);
        return;
    }
    blit_Fill(row, 0, v.x, s.outerColour);
    blit_Fill(row, v.x + v.w, out.width, s.outerColour);
    const BlitRect& d = s.dest;
    if (y < d.y || y >= d.y + d.h) {
        blit_Fill(row, v.x, v.x + v.w, s.viewColour);
        return;
    }
    blit_Fill(row, v.x, d.x, s.viewColour);
    blit_Fill(row, d.x + d.w, v.x + v.w, s.viewColour);
}
}

// Anything but Scalar is answered by asking the processor, and is false where the vector kernels
// are not built.
bool blit_Supported(BlitKernel kernel) {
    switch (kernel) {
    case BlitKernel::Scalar: return true;
#if BLIT_X86
    case BlitKernel::Sse2: return __builtin_cpu_supports("sse2");
    case BlitKernel::Avx2: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
    }
    return false;
}

// ZMX_PLAIN_KERNELS set in the environment keeps the plain kernel
BlitKernel blit_Best() {
    static const BlitKernel best = std::getenv("ZMX_PLAIN_KERNELS")   ? BlitKernel::Scalar
                                   : blit_Supported(BlitKernel::Avx2) ? BlitKernel::Avx2
                                   : blit_Supported(BlitKernel::Sse2) ? BlitKernel::Sse2
                                                                      : BlitKernel::Scalar;
    return best;
}

BlitRowFn blit_RowFunction(BlitKernel kernel, BlitFormat format, BlitStores stores) {
    if (!blit_Supported(kernel)) return nullptr;
    const int f = int(format);
    [[maybe_unused]] const bool stream = stores == BlitStores::Streamed;   // (the vector rows')
    switch (kernel) {
#if BLIT_X86
    case BlitKernel::Sse2: return stream ? kSse2Rows<true>[f] : kSse2Rows<false>[f];
    case BlitKernel::Avx2: return stream ? kAvx2Rows<true>[f] : kAvx2Rows<false>[f];
#endif
    default: return kScalarRows[f];
    }
}

int blit_BytesPerPixel(BlitFormat format) {
    switch (format) {
    case BlitFormat::Index8: return 1;
    case BlitFormat::Rgb555:
    case BlitFormat::Rgb565: return 2;
    case BlitFormat::Bgr24: return 3;
    case BlitFormat::Xrgb32: return 4;
    }
    // Reached just by a value outside the enumeration.
    return 4;
}

void blit_BlendOverlays(const BlitOutput& out, const BlitOverlay* overlays, int count, int y0, int y1) {
    for (int i = 0; i < count; ++i) {
        const BlitOverlay& o = overlays[i];
        const BlitRect& p = o.place;
        const int top = std::max({y0, p.y, 0}), bottom = std::min({y1, p.y + p.h, out.height});
        const int left = std::max(p.x, 0), right = std::min(p.x + p.w, out.width);
        for (int y = top; y < bottom; ++y) {
            uint32_t* row = blit_Row(out.pixels, out.pitch, y);
            if (o.rgb) {
                const uint8_t* px = o.rgb + (size_t(y - p.y) * p.w + size_t(left - p.x)) * 3;
                for (int x = left; x < right; ++x, px += 3) row[x] = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
                continue;
            }
            const uint8_t* cover = o.coverage + size_t(y - p.y) * p.w - p.x;
            for (int x = left; x < right; ++x) {
                const uint32_t a = cover[x], c = row[x];
                uint32_t mixed = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t half = ((c >> shift) & 0xFF) / 2;
                    mixed |= ((half * (255 - a) + 255 * a) / 255) << shift;
                }
                row[x] = mixed;
            }
        }
    }
}

BlitRect blit_Compose(const BlitOutput& out, const BlitScene& s, BlitKernel kernel) {
    const BlitPicture& p = s.picture;
    const int factor = std::max(1, s.factor);
    BlitRowFn row = blit_RowFunction(kernel, p.format, blit_StoresFor(s.dest));
    if (!row) row = blit_RowFunction(BlitKernel::Scalar, p.format);
    // rows above the picture, then each step of picture rows with its margins and texts, then below
    const int top = std::clamp(s.dest.y, 0, out.height), bottom = std::clamp(s.dest.y + s.dest.h, top, out.height);
    if (s.paintMargins)
        for (int y = 0; y < top; ++y) blit_MarginsOfRow(out, s, y);
    blit_BlendOverlays(out, s.overlays, s.overlayCount, 0, top);
    // what the texts cover is blended anew each time, so nothing there can be kept
    const uint8_t* previous = s.paintMargins || s.overlayCount ? nullptr : s.previous;
    const size_t shownPitch = s.shownPitch ? s.shownPitch : p.pitch;
    int firstChanged = bottom, lastChanged = top;
    for (int y = top; y < bottom; y += factor) {
        const int rows = std::min(factor, bottom - y);
        if (s.paintMargins)
            for (int r = 0; r < rows; ++r) blit_MarginsOfRow(out, s, y + r);
        if (s.drawPicture && rows == factor) {
            const int sy = (y - s.dest.y) / factor;
            if (row(p.pixels + size_t(sy) * p.pitch, previous ? previous + size_t(sy) * shownPitch : nullptr,
                    s.keep ? s.keep + size_t(sy) * shownPitch : nullptr, p.width, p.palette,
                    blit_Row(out.pixels, out.pitch, y) + s.dest.x, out.pitch, factor)) {
                firstChanged = std::min(firstChanged, y);
                lastChanged = y + rows;
            }
        }
        blit_BlendOverlays(out, s.overlays, s.overlayCount, y, y + rows);
    }
    if (s.paintMargins)
        for (int y = bottom; y < out.height; ++y) blit_MarginsOfRow(out, s, y);
    blit_BlendOverlays(out, s.overlays, s.overlayCount, bottom, out.height);
    if (firstChanged >= lastChanged) return {s.dest.x, top, s.dest.w, 0};
    return {s.dest.x, firstChanged, s.dest.w, lastChanged - firstChanged};
}

void blit_Convert(const BlitPicture& p, uint32_t* dst, size_t dstPitch, BlitKernel kernel) {
    // the picture is read again at once, by the stretch
    BlitRowFn row = blit_RowFunction(kernel, p.format, BlitStores::Cached);
    if (!row) row = blit_RowFunction(BlitKernel::Scalar, p.format);
    for (int y = 0; y < p.height; ++y)
        row(p.pixels + size_t(y) * p.pitch, nullptr, nullptr, p.width, p.palette, blit_Row(dst, dstPitch, y), dstPitch, 1);
}
