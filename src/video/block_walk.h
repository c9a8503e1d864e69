// The block walk shared by the frame decoders: visits the 4x4 blocks of a frame in raster order
// with their 2-bit codes, four to a code byte, the count running on across rows of blocks.
//
// The last bytes of the stream are parsed from a zero-padded copy, so that a block parser reads
// without bounds checks; it checks once, after parsing, whether it went past the end, and then
// paints nothing and ends the frame. No byte outside the stream is ever read.
//
// The blocks are painted by one of three forms of the same code, which give the same pixels: plain
// C++, which builds everywhere, and on x86 SSE2 and AVX2 vectors. anim_Paint() picks the form once.
#pragma once

#include "video/decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define ANIM_X86 1
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "the decoders build pixel rows in little-endian words");

inline uint16_t anim_Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t anim_Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint64_t anim_Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void anim_Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void anim_Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// The form the decoders paint with: decided once, from the processor, the fastest it has.
// ZMX_PLAIN_KERNELS set in the environment keeps them on the plain form, ZMX_PLAIN_SSE2 on the SSE2
// one, so that every form can be checked on one machine.
inline bool anim_CanPaint(AnimPaint paint) {
#if ANIM_X86
    if (paint == AnimPaint::Avx2) return __builtin_cpu_supports("avx2");
    return true;
#else
    return paint == AnimPaint::Plain;
#endif
}
inline AnimPaint& anim_Paint() {
    static AnimPaint paint = std::getenv("ZMX_PLAIN_KERNELS")                                          ? AnimPaint::Plain
                             : anim_CanPaint(AnimPaint::Avx2) && std::getenv("ZMX_PLAIN_SSE2") == nullptr ? AnimPaint::Avx2
                             : anim_CanPaint(AnimPaint::Sse2)                                           ? AnimPaint::Sse2
                                                                                                        : AnimPaint::Plain;
    return paint;
}

#if ANIM_X86
// the fast paint and the block loops that inline it are compiled for AVX2
#define ANIM_AVX2 __attribute__((target("avx2")))
#endif

// mask byte -> the same bits as 2-bit indexes (bit i to bit 2i)
inline constexpr std::array<uint16_t, 256> kAnimMaskToIndexes = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t i = 0; i < 8; ++i)
            if (b & (1u << i)) t[b] |= uint16_t(1u << (2 * i));
    return t;
}();
// a two-colour mask (low 16 bits) as the index word of a four-colour block
inline uint32_t anim_MaskToIndexes(uint32_t mask) {
    return kAnimMaskToIndexes[mask & 0xFF] | uint32_t(kAnimMaskToIndexes[(mask >> 8) & 0xFF]) << 16;
}

#if ANIM_X86
// the four 4-byte rows of an 8-bit block, row 0 in the low lanes
inline __m128i anim_LoadRows4(const uint8_t* d, size_t pitch) {
    const __m128i r01 = _mm_unpacklo_epi32(_mm_loadu_si32(d), _mm_loadu_si32(d + pitch));
    const __m128i r23 = _mm_unpacklo_epi32(_mm_loadu_si32(d + 2 * pitch), _mm_loadu_si32(d + 3 * pitch));
    return _mm_unpacklo_epi64(r01, r23);
}
// one 32-bit store per row
inline void anim_StoreRows4(uint8_t* d, size_t pitch, __m128i rows) {
    _mm_storeu_si32(d, rows);
    _mm_storeu_si32(d + pitch, _mm_shuffle_epi32(rows, 0x55));
    _mm_storeu_si32(d + 2 * pitch, _mm_shuffle_epi32(rows, 0xAA));
    _mm_storeu_si32(d + 3 * pitch, _mm_shuffle_epi32(rows, 0xFF));
}
#endif

// kMaxBlock: the most bytes one block can take after its code byte.
// idle() tells whether a repeat block reads nothing and paints nothing (a repeat of a transparent
// solid block): a code byte of four such repeats, the common case where a picture stands still,
// is then passed over without visiting its blocks.
// block(code, p, end, dst) parses the block at p and returns where the next one starts, or
// nullptr without painting when the block runs past end; else it paints the block whose top-left
// pixel is dst. The stream position goes in and out by value, so that it stays in a register (each
// block's start waits on the block before it).
template <size_t kMaxBlock, typename Block, typename Idle>
inline void anim_WalkBlocks(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height,
                            size_t pixelSize, Block&& block, Idle&& idle) {
    constexpr size_t kMaxGroup = 1 + 4 * kMaxBlock;   // a code byte and its four blocks
    const size_t blocksPerRow = width / 4;
    size_t left = blocksPerRow * (height / 4);
    if (left == 0) return;
    const size_t pitch = size_t(width) * pixelSize;
    const size_t blockStep = 4 * pixelSize;
    // from just after a row's last block to the first block of the next row (pixels right of the
    // whole blocks, when the width is not a multiple of 4, are passed over)
    const size_t nextRow = 4 * pitch - blocksPerRow * blockStep;
    const uint8_t* p = stream.data();
    const uint8_t* end = p + stream.size();
    uint8_t tail[2 * kMaxGroup] = {};
    // from here on a group of blocks may run over the end, so the rest is parsed from the tail
    // copy; once there, p never passes last again (a block past end ends the frame)
    const uint8_t* last = end - std::min(stream.size(), kMaxGroup);
    auto toTail = [&tail](const uint8_t* from, const uint8_t* to) {
        const size_t rest = size_t(to - from);
        if (rest != 0) std::memcpy(tail, from, rest);
        return rest;
    };
    if (stream.size() < kMaxGroup) {
        end = tail + toTail(p, end);
        p = tail;
        last = tail + kMaxGroup;
    }
    uint8_t* dst = frame;
    uint8_t* rowEnd = frame + blocksPerRow * blockStep;   // just after the top line of this row of blocks
    for (;;) {
        if (p > last) [[unlikely]] {
            end = tail + toTail(p, end);
            p = tail;
            last = tail + kMaxGroup;   // beyond any group that still fits
        }
        unsigned codes = *p++;
        constexpr unsigned kFourRepeats = 0xFF;
        if (codes == kFourRepeats && idle()) {
            if (left <= 4) return;
            left -= 4;
            if (size_t(rowEnd - dst) > 4 * blockStep) {   // within the row, short of its end
                dst += 4 * blockStep;
                // an unchanged part of a picture is a run of such code bytes: they are passed
                // over here, up to the row's last four blocks (idle() stays true: no block is
                // read; and more than four blocks left in the row leaves more in the picture)
                const uint8_t* const stop = std::min(last, end - 1);
                while (p <= stop && *p == kFourRepeats && size_t(rowEnd - dst) > 4 * blockStep) {
                    ++p;
                    left -= 4;
                    dst += 4 * blockStep;
                }
                continue;
            }
            // the four blocks may lie in two rows of blocks (or more, in a picture under 4 blocks wide)
            for (int k = 0; k < 4; ++k) {
                dst += blockStep;
                if (dst == rowEnd) [[unlikely]] {
                    dst += nextRow;
                    rowEnd += 4 * pitch;
                }
            }
            continue;
        }
        // four blocks within the row and the picture: no tests between them
        if (left > 4 && size_t(rowEnd - dst) >= 4 * blockStep) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k, codes >>= 2, dst += blockStep) {
                p = block(codes & 3, p, end, dst);
                if (p == nullptr) return;
            }
            left -= 4;
            if (dst == rowEnd) {
                dst += nextRow;
                rowEnd += 4 * pitch;
            }
            continue;
        }
        // the four blocks of a code byte may lie in two rows of blocks
        for (int k = 0; k < 4; ++k, codes >>= 2) {
            p = block(codes & 3, p, end, dst);
            if (p == nullptr) return;
            if (--left == 0) return;
            dst += blockStep;
            if (dst == rowEnd) [[unlikely]] {
                dst += nextRow;
                rowEnd += 4 * pitch;
            }
        }
    }
}
