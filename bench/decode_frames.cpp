// Decodes frames a given number of times with nothing else around it: for counting the reader's
// and the decoders' instructions (valgrind --tool=callgrind), which the load of the machine does
// not change the way it changes times.
//
// usage: decode_frames 8|32 RUN FRAMES   the mixed frames of bench/decode_bench
//        decode_frames FILE PASSES       every frame of a ZMX file through the reader, 32-bit form
#include "../tests/support/block_stream.h"
#include "files/file.h"
#include "memory/memory.h"
#include "video/anim.h"
#include "video/decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
constexpr DecodeForm kForm32{.depth = 32, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};

uint32_t sumOf(const std::vector<uint8_t>& frame) {
    uint32_t sum = 0;   // the frame is used, so that the decoding is not left out
    for (uint8_t v : frame) sum += v;
    return sum;
}

int decodeFile(const char* name, uint32_t passes) {
    if (!mem_SetupArena()) return 1;
    file_Init();
    file_SetErrorsFatal(1);
    std::vector<uint8_t> frame;
    uint64_t frames = 0;
    for (uint32_t i = 0; i < passes; ++i) {
        anim_Open(name);
        anim_SetOutputForm(kForm32);
        for (bool setUp = true;;) {
            if (setUp) frame.assign(size_t(g_picture.width) * g_picture.height * (anim_Depth() == 8 ? 1 : 4), 0);
            const AnimResult r = anim_NextFrame(frame.data());
            if (r == AnimResult::EndOfFile) break;
            setUp = r == AnimResult::SizeChanged;
            frames += !setUp;
        }
        anim_Close();
    }
    std::printf("%llu frames, %u\n", (unsigned long long)frames, sumOf(frame));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    if (argc == 3) return decodeFile(argv[1], uint32_t(std::atoi(argv[2])));
    if (argc != 4 || (std::strcmp(argv[1], "8") != 0 && std::strcmp(argv[1], "32") != 0)) {
        std::fputs("usage: decode_frames 8|32 RUN FRAMES\n       decode_frames FILE PASSES\n", stderr);
        return 2;
    }
    const bool trueColour = std::strcmp(argv[1], "32") == 0;
    const uint32_t run = uint32_t(std::atoi(argv[2])), frames = uint32_t(std::atoi(argv[3]));
    const std::vector<uint8_t> stream = test_MixedStream(kWidth, kHeight, trueColour, run).bytes;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * (trueColour ? 4 : 1));
    for (uint32_t i = 0; i < frames; ++i) {
        if (trueColour) {
            anim_DecodeFrame24(s_decoders, stream, frame.data(), kWidth, kHeight, kForm32);
        } else {
            anim_DecodeFrame8(s_decoders, stream, frame.data(), kWidth, kHeight, 200);
        }
    }
    std::printf("%u\n", sumOf(frame));
    return 0;
}
