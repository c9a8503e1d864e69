// The 8-bit frame decoder on its own: any stream against any picture size. Input: width and
// height (a byte each, in pixels, not only multiples of 4), the substitute colour, then the
// stream, decoded twice into the same frame (the second frame builds on the first, and the last
// kind carries over). The frame buffer is exactly width x height bytes, so a write outside it is
// an AddressSanitizer report; the pixels right of and below the whole blocks must stay untouched.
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
    const uint8_t substitute = data[2];
    std::span<const uint8_t> stream(data + kParamBytes, size - kParamBytes);
    std::vector<uint8_t> frame(size_t(width) * height, kCanary);
    fuzz_Run([&] {
        AnimDecoderState decoders;
        anim_DecodeFrame8(decoders, stream, frame.data(), width, height, substitute);
        anim_DecodeFrame8(decoders, stream, frame.data(), width, height, substitute);
    });
    const uint32_t blockWidth = width / 4 * 4, blockHeight = height / 4 * 4;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = y < blockHeight ? blockWidth : 0; x < width; ++x)
            if (frame[size_t(y) * width + x] != kCanary) __builtin_trap();
    return 0;
}
