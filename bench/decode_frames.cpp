// Decodes the mixed frames of bench/decode_bench a given number of times, with nothing else
// around it: for counting the decoders' instructions (valgrind --tool=callgrind), which the load
// of the machine does not change the way it changes times.
//
// usage: decode_frames 8|32 RUN FRAMES
#include "../tests/support/block_stream.h"
#include "video/decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    if (argc != 4 || (std::strcmp(argv[1], "8") != 0 && std::strcmp(argv[1], "32") != 0)) {
        std::fputs("usage: decode_frames 8|32 RUN FRAMES\n", stderr);
        return 2;
    }
    const bool trueColour = std::strcmp(argv[1], "32") == 0;
    const uint32_t run = uint32_t(std::atoi(argv[2])), frames = uint32_t(std::atoi(argv[3]));
    const std::vector<uint8_t> stream = test_MixedStream(kWidth, kHeight, trueColour, run).bytes;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * (trueColour ? 4 : 1));
    const DecodeForm form{.depth = 32, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};
    for (uint32_t i = 0; i < frames; ++i) {
        if (trueColour) {
            anim_DecodeFrame24(stream, frame.data(), kWidth, kHeight, form);
        } else {
            anim_DecodeFrame8(stream, frame.data(), kWidth, kHeight, 200);
        }
    }
    uint32_t sum = 0;   // the frame is used, so that the decoding is not left out
    for (uint8_t v : frame) sum += v;
    std::printf("%u\n", sum);
    return 0;
}
