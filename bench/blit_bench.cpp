// The presentation kernels: a 640 x 480 picture of each format scaled into a 1280 x 1024 window
// image (2x, centred, margins painted once), per kernel, and the 320 x 240 one at 4x; every
// pixel changing from one frame to the next (two random pictures in turn), and none changing.
// Beside them, what the machine's memcpy takes for an output of the same size (1280 x 960 pixels
// of 4 bytes), the yardstick of a kernel that writes every pixel of it.
//   build/bench/blit_bench
#include "platform/blit/blit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {
constexpr int kOutW = 1280, kOutH = 1024;

void BM_Present(benchmark::State& state) {
    const auto kernel = BlitKernel(state.range(0));
    const auto format = BlitFormat(state.range(1));
    const int width = int(state.range(2)), height = width * 3 / 4;
    if (!blit_Supported(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    const int factor = std::min(kOutW / width, kOutH / height);
    const bool changing = state.range(3) != 0;
    std::vector<uint8_t> pictures[2];
    std::mt19937 rng(1);
    for (auto& pixels : pictures) {
        pixels.resize(size_t(width) * height * blit_BytesPerPixel(format));
        for (auto& b : pixels) b = uint8_t(rng());
    }
    std::vector<uint32_t> palette(256);
    for (auto& c : palette) c = uint32_t(rng());
    std::vector<uint32_t> out(size_t(kOutW) * kOutH);
    BlitScene scene{};
    scene.picture = {pictures[0].data(), size_t(width) * blit_BytesPerPixel(format), width, height, format, palette.data()};
    scene.factor = factor;
    scene.dest = {(kOutW - width * factor) / 2, (kOutH - height * factor) / 2, width * factor, height * factor};
    scene.view = scene.dest;
    scene.drawPicture = true;
    const BlitOutput output{out.data(), kOutW * 4, kOutW, kOutH};
    scene.paintMargins = true;
    blit_Compose(output, scene, kernel);
    scene.paintMargins = false;
    int turn = 0;
    for (auto _ : state) {
        // the picture shown before is given, as the page-flipped full-screen surfaces give it
        scene.previous = scene.picture.pixels;
        if (changing) scene.picture.pixels = pictures[turn ^= 1].data();
        blit_Compose(output, scene, kernel);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());   // frames
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kernel", "format", "width", "changing"});
    for (int kernel : {0, 1, 2})
        for (int format : {0, 2, 3, 4}) b->Args({kernel, format, 640, 1});
    for (int kernel : {0, 1, 2}) b->Args({kernel, 0, 320, 1});
    for (int kernel : {0, 1, 2}) b->Args({kernel, 4, 640, 0});
}
BENCHMARK(BM_Present)->Apply(Args)->Unit(benchmark::kMicrosecond);

// a copy of the output a 640 x 480 picture at 2x fills, from one buffer of that size to another
void BM_MemcpyOutput(benchmark::State& state) {
    const size_t bytes = size_t(640 * 2) * (480 * 2) * 4;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMicrosecond);
}
