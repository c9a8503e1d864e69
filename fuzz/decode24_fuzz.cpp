// The 24-bit frame decoder on its own, in every output form: any stream against any picture
// size. Input: width and height (a byte each, in pixels, not only multiples of 4), the display
// depth (32, 24 to 31, 16 or 15 as the display reports them; below 15 nothing is decoded; at 32,
// the 24-bit screen's picture too, for a byte of 25 to 49 or 75 to 99 ...), then the stream,
// decoded twice into the same frame. The frame buffer has exactly the form's size,
// so a write outside it is an AddressSanitizer report; the pixels right of and below the whole
// blocks must stay untouched.
#include "fuzz_support.h"

#include "video/decode.h"

#include <cstdint>
#include <vector>

namespace {
constexpr size_t kParamBytes = 3;
constexpr uint8_t kCanary = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kParamBytes) return 0;
    const uint32_t width = data[0], height = data[1];
    const uint32_t depth = 8 + data[2] % 25;   // 8 to 32
    std::span<const uint8_t> stream(data + kParamBytes, size - kParamBytes);
    const uint32_t pixel = depth >= 32 ? 4 : depth >= 24 ? 3 : depth >= 15 ? 2 : 1;
    std::vector<uint8_t> frame(size_t(width) * height * pixel, kCanary);
    fuzz_Run([&] {
        DecodeForm form{.depth = depth, .red = {11, 5}, .green = {5, 6}, .blue = {0, 5}};
        if (depth == 15) form = {.depth = depth, .red = {10, 5}, .green = {5, 5}, .blue = {0, 5}};
        form.screen24 = depth == 32 && (data[2] / 25) % 2 == 1;
        AnimDecoderState decoders;
        anim_DecodeFrame24(decoders, stream, frame.data(), width, height, form);
        anim_DecodeFrame24(decoders, stream, frame.data(), width, height, form);
    });
    const uint32_t blockWidth = width / 4 * 4, blockHeight = height / 4 * 4;
    const size_t pitch = size_t(width) * pixel;
    for (uint32_t y = 0; y < height; ++y)
        for (size_t x = (y < blockHeight ? blockWidth : 0) * pixel; x < pitch; ++x)
            if (frame[y * pitch + x] != kCanary) __builtin_trap();
    return 0;
}
