// Frame decoders against the floor of any decoder that writes each pixel once: a fill of every
// 4x4 block of the same frame buffer with one colour.
//
// The mixed streams are decoded in turn from a set of different ones ("streams"): a processor's
// branch predictor learns a single frame decoded over and over, block by block, which no video
// gives it; streams:1 shows what that learning is worth.
#include "../tests/support/block_stream.h"
#include "video/decode.h"

#include <benchmark/benchmark.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
constexpr uint32_t kWidth = 640, kHeight = 480;

constexpr uint32_t kMostStreams = 8;
// the mixed streams, kinds drawn per block (run 1) or for runs of up to 16 blocks, each set made of
// streams from different seeds
const std::vector<uint8_t>& mixed(bool trueColour, uint32_t run, uint32_t which) {
    static std::vector<uint8_t> streams[2][17][kMostStreams];
    std::vector<uint8_t>& s = streams[trueColour][run][which];
    if (s.empty()) s = test_MixedStream(kWidth, kHeight, trueColour, run, 1 + which).bytes;
    return s;
}
// the average size of the streams decoded
double streamBytes(bool trueColour, uint32_t run, uint32_t count) {
    double bytes = 0;
    for (uint32_t i = 0; i < count; ++i) bytes += double(mixed(trueColour, run, i).size());
    return bytes / count;
}

void countFrames(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// the colour comes from memory each frame, so that the fill is not folded away
volatile uint32_t g_fillColour = 0x2A2A2A2A;

// one store per block row, as written: the compiler may not merge them into wider stores
inline void store32(uint8_t* p, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(p) = v; }
inline void store128(uint8_t* p, const uint32_t (&row)[4]) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
#else
    std::memcpy(p, row, sizeof row);
#endif
}

void BM_Fill8(benchmark::State& state) {
    std::vector<uint8_t> frame(kWidth * kHeight);
    for (auto _ : state) {
        const uint32_t v = g_fillColour;
        for (uint32_t by = 0; by < kHeight / 4; ++by) {
            uint8_t* d = frame.data() + size_t(by) * 4 * kWidth;
            for (uint32_t bx = 0; bx < kWidth / 4; ++bx, d += 4)
                for (uint32_t r = 0; r < 4; ++r) store32(d + r * kWidth, v);
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

// arguments: the run of the stream's kinds, and how many different streams are decoded in turn
void BM_Decode8Mixed(benchmark::State& state) {
    const uint32_t run = uint32_t(state.range(0)), count = uint32_t(state.range(1));
    std::vector<uint8_t> frame(kWidth * kHeight);
    for (uint32_t i = 0; i < count; ++i) mixed(false, run, i);
    uint32_t next = 0;
    for (auto _ : state) {
        anim_DecodeFrame8(s_decoders, mixed(false, run, next), frame.data(), kWidth, kHeight, 200);
        next = next + 1 == count ? 0 : next + 1;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
    state.counters["stream_bytes"] = streamBytes(false, run, count);
}

void BM_Fill32(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        const uint32_t v = g_fillColour;
        const uint32_t row[4] = {v, v, v, v};
        const size_t pitch = size_t(kWidth) * 4;
        for (uint32_t by = 0; by < kHeight / 4; ++by) {
            uint8_t* d = frame.data() + size_t(by) * 4 * pitch;
            for (uint32_t bx = 0; bx < kWidth / 4; ++bx, d += 16)
                for (uint32_t r = 0; r < 4; ++r) store128(d + r * pitch, row);
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

// arguments: the display depth, which picks the output form, the run of the stream's kinds, and
// how many different streams are decoded in turn
void BM_Decode24Mixed(benchmark::State& state) {
    const uint32_t depth = uint32_t(state.range(0)), run = uint32_t(state.range(1)), count = uint32_t(state.range(2));
    const uint32_t pixel = depth == 32 ? 4 : depth == 24 ? 3 : 2;
    DecodeForm form{.depth = depth, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};
    if (depth < 24) form = {.depth = depth, .red = {11, 5}, .green = {5, 6}, .blue = {0, 5}};
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * pixel);
    for (uint32_t i = 0; i < count; ++i) mixed(true, run, i);
    uint32_t next = 0;
    for (auto _ : state) {
        anim_DecodeFrame24(s_decoders, mixed(true, run, next), frame.data(), kWidth, kHeight, form);
        next = next + 1 == count ? 0 : next + 1;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
    state.counters["stream_bytes"] = streamBytes(true, run, count);
}
}  // namespace

BENCHMARK(BM_Fill8);
BENCHMARK(BM_Decode8Mixed)->ArgNames({"run", "streams"})->ArgsProduct({{1, 16}, {kMostStreams, 1}});
BENCHMARK(BM_Fill32);
BENCHMARK(BM_Decode24Mixed)->ArgNames({"depth", "run", "streams"})->ArgsProduct({{32, 24, 16}, {1, 16}, {kMostStreams, 1}});
