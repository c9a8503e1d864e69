// Presentation kernels. Each row function turns a few source pixels into 0x00RRGGBB in
// registers, widens them by the factor and stores them into every output row of the step, so
// the source is read once and the output written once. The vector kernels are compiled for
// their instruction sets function by function and picked once from what the processor reports.
#include "platform/blit/blit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BLIT_X86 1
#endif

namespace {
constexpr uint32_t kColourMask = 0x00FFFFFF;
constexpr int kMaxVectorFactor = 8;   // the AVX2 widening tables go this far; larger steps widen pixel by pixel

inline uint32_t blit_Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// 5 or 6 bits to 8, the top bits repeated below so that full scale stays full
inline uint32_t blit_From565(uint32_t v) {
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
inline uint32_t blit_From555(uint32_t v) {
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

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
        std::memcpy(&v, row + 4 * x, 4);
        return v & kColourMask;
    }
    return 0;
}

inline uint32_t* blit_Row(uint32_t* dst, size_t pitch, int r) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * pitch);
}

// pixels [from, width) of a row, one at a time (the plain kernel, and the tails of the others)
// with the row shown before (prev), the pixels that are the same in it are already on screen
// and not written again
template <BlitFormat F>
constexpr int blit_Bpp() {
    return F == BlitFormat::Index8 ? 1 : F == BlitFormat::Bgr24 ? 3 : F == BlitFormat::Xrgb32 ? 4 : 2;
}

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

template <BlitFormat F>
bool blit_RowTail(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int from, int width, const uint32_t* palette,
                  uint32_t* dst, size_t pitch, int factor) {
    bool changed = false;
    for (int x = from; x < width; ++x) {
        if (blit_Same<F>(src, prev, x, 1)) continue;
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
    return blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
}

#if BLIT_X86
// ---- SSE2: four pixels at a time ------------------------------------------------------------
template <BlitFormat F>
__attribute__((target("sse2"))) inline __m128i blit_Load4(const uint8_t* row, int x, const uint32_t* palette) {
    const __m128i mask = _mm_set1_epi32(int(kColourMask));
    if constexpr (F == BlitFormat::Xrgb32)
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x)), mask);
    if constexpr (F == BlitFormat::Rgb555 || F == BlitFormat::Rgb565) {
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

// the window's image is read by the display server, not by us: aligned rows bypass the cache
__attribute__((target("sse2"))) inline void blit_Store4(uint32_t* p, __m128i v, bool stream) {
    if (stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline bool blit_Aligned(const void* p, size_t pitch, size_t to) {
    return (reinterpret_cast<uintptr_t>(p) % to) == 0 && pitch % to == 0;
}

template <BlitFormat F>
__attribute__((target("sse2"))) bool blit_RowSse2(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width,
                                                  const uint32_t* palette, uint32_t* dst, size_t pitch, int factor) {
    int x = 0;
    bool changed = false;
    const bool stream = blit_Aligned(dst, pitch, 16);
    if (factor <= 4) {
        for (; x + 4 <= width; x += 4) {
            if (blit_Same<F>(src, prev, x, 4)) continue;
            const __m128i v = blit_Load4<F>(src, x, palette);
            blit_Keep<F>(src, keep, x, 4);
            __m128i w[4];
            switch (factor) {
            case 1: w[0] = v; break;
            case 2:
                w[0] = _mm_unpacklo_epi32(v, v);
                w[1] = _mm_unpackhi_epi32(v, v);
                break;
            case 3:
                w[0] = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0));
                w[1] = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1));
                w[2] = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2));
                break;
            default:
                w[0] = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0));
                w[1] = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1));
                w[2] = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2));
                w[3] = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
                break;
            }
            changed = true;
            for (int r = 0; r < factor; ++r) {
                uint32_t* out = blit_Row(dst, pitch, r) + size_t(x) * factor;
                for (int i = 0; i < factor; ++i) blit_Store4(out + 4 * i, w[i], stream);
            }
        }
    } else {
        // large steps (tiny pictures on large screens): the plain code
        changed = blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
        x = width;
    }
    changed |= blit_RowTail<F>(src, prev, keep, x, width, palette, dst, pitch, factor);
    _mm_sfence();
    return changed;
}

// ---- AVX2: eight pixels at a time -----------------------------------------------------------
template <BlitFormat F>
__attribute__((target("avx2"))) inline __m256i blit_Load8(const uint8_t* row, int x, const uint32_t* palette) {
    const __m256i mask = _mm256_set1_epi32(int(kColourMask));
    if constexpr (F == BlitFormat::Xrgb32)
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x)), mask);
    if constexpr (F == BlitFormat::Index8) {
        const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
        return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), idx, 4), mask);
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
    return F == BlitFormat::Bgr24 ? 10 : 8;   // the second 16-byte load of 3-byte pixels ends 4 bytes on
}

template <BlitFormat F>
__attribute__((target("avx2"))) bool blit_RowAvx2(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width,
                                                  const uint32_t* palette, uint32_t* dst, size_t pitch, int factor) {
    int x = 0;
    bool changed = false;
    const bool stream = blit_Aligned(dst, pitch, 32);
    if (factor <= kMaxVectorFactor) {
        // output vector j of the eight pixels' widening takes lane i from pixel (8j + i) / factor
        __m256i spread[kMaxVectorFactor];
        for (int j = 0; j < factor; ++j) {
            alignas(32) int lanes[8];
            for (int i = 0; i < 8; ++i) lanes[i] = (8 * j + i) / factor;
            spread[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
        for (; x + blit_Reach8<F>() <= width; x += 8) {
            if (blit_Same<F>(src, prev, x, 8)) continue;
            const __m256i v = blit_Load8<F>(src, x, palette);
            blit_Keep<F>(src, keep, x, 8);
            __m256i w[kMaxVectorFactor];
            if (factor == 1)
                w[0] = v;
            else
                for (int j = 0; j < factor; ++j) w[j] = _mm256_permutevar8x32_epi32(v, spread[j]);
            changed = true;
            for (int r = 0; r < factor; ++r) {
                uint32_t* out = blit_Row(dst, pitch, r) + size_t(x) * factor;
                if (stream)
                    for (int j = 0; j < factor; ++j) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 8 * j), w[j]);
                else
                    for (int j = 0; j < factor; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * j), w[j]);
            }
        }
    } else {
        // large steps (tiny pictures on large screens): the plain code
        changed = blit_RowTail<F>(src, prev, keep, 0, width, palette, dst, pitch, factor);
        x = width;
    }
    changed |= blit_RowTail<F>(src, prev, keep, x, width, palette, dst, pitch, factor);
    _mm_sfence();
    return changed;
}
#endif


constexpr int kFormats = 5;
using RowTable = BlitRowFn[kFormats];

// the tables in the order of BlitFormat
constexpr RowTable kScalarRows = {blit_RowScalar<BlitFormat::Index8>, blit_RowScalar<BlitFormat::Rgb555>,
                                  blit_RowScalar<BlitFormat::Rgb565>, blit_RowScalar<BlitFormat::Bgr24>,
                                  blit_RowScalar<BlitFormat::Xrgb32>};
#if BLIT_X86
constexpr RowTable kSse2Rows = {blit_RowSse2<BlitFormat::Index8>, blit_RowSse2<BlitFormat::Rgb555>,
                                blit_RowSse2<BlitFormat::Rgb565>, blit_RowSse2<BlitFormat::Bgr24>,
                                blit_RowSse2<BlitFormat::Xrgb32>};
constexpr RowTable kAvx2Rows = {blit_RowAvx2<BlitFormat::Index8>, blit_RowAvx2<BlitFormat::Rgb555>,
                                blit_RowAvx2<BlitFormat::Rgb565>, blit_RowAvx2<BlitFormat::Bgr24>,
                                blit_RowAvx2<BlitFormat::Xrgb32>};
#endif

void blit_Fill(uint32_t* row, int from, int to, uint32_t colour) {
    if (to > from) std::fill(row + from, row + to, colour);
}

// the parts of one output row outside the picture: the outer colour outside the view, the view's
// inside it
void blit_MarginsOfRow(const BlitOutput& out, const BlitScene& s, int y) {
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

BlitRowFn blit_RowFunction(BlitKernel kernel, BlitFormat format) {
    if (!blit_Supported(kernel)) return nullptr;
    const int f = int(format);
    switch (kernel) {
#if BLIT_X86
    case BlitKernel::Sse2: return kSse2Rows[f];
    case BlitKernel::Avx2: return kAvx2Rows[f];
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
    BlitRowFn row = blit_RowFunction(kernel, p.format);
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
    BlitRowFn row = blit_RowFunction(kernel, p.format);
    if (!row) row = blit_RowFunction(BlitKernel::Scalar, p.format);
    for (int y = 0; y < p.height; ++y)
        row(p.pixels + size_t(y) * p.pitch, nullptr, nullptr, p.width, p.palette, blit_Row(dst, dstPitch, y), dstPitch, 1);
}
