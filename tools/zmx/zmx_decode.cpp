// The engine run headless over a whole ZMX file for zmx export and zmx info.
#include "zmx_decode.h"

#include "zmx.h"

#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "sys/system.h"
#include "video/anim.h"
#include "format/bytes.h"
#include "video/zmx_format.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// colour layouts of the true-colour forms, as the display would report them
struct FormLayout {
    uint32_t depth;
    DecodeField red, green, blue;
};
constexpr FormLayout kLayouts[] = {
    {32, {16, 8}, {8, 8}, {0, 8}},
    {24, {16, 8}, {8, 8}, {0, 8}},
    {16, {11, 5}, {5, 6}, {0, 5}},
    {15, {10, 5}, {5, 5}, {0, 5}},
};

// the output form of a depth for the reader's 24-bit frames (8: none, one index per pixel)
DecodeForm zmx_FormOf(uint32_t form) {
    for (const FormLayout& l : kLayouts)
        if (l.depth == form) return {.depth = form == 15 ? 16 : form, .red = l.red, .green = l.green, .blue = l.blue};
    return {.depth = form};
}
}

void zmx_StartEngine() {
    if (!mem_SetupArena()) {
        std::fprintf(stderr, "zmx: not enough memory for the engine's arena\n");
        std::exit(1);
    }
    file_Init();
    file_SetErrorsFatal(1);
}

uint64_t zmx_CountFrames(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return 0;
    uint64_t frames = 0;
    uint8_t envelope[kEnvelopeSize];
    while (std::fread(envelope, 1, sizeof envelope, f) == sizeof envelope) {
        uint32_t token = bytes_Read32(envelope), length = bytes_Read32(envelope + kEnvelopeLength);
        if (length < kEnvelopeSize || std::fseek(f, long(length - kEnvelopeSize), SEEK_CUR) != 0) break;
        if (token == kTokenFrame8 || token == kTokenFrame24) ++frames;
    }
    std::fclose(f);
    return frames;
}

uint32_t zmx_BytesPerPixel(uint32_t depth) { return depth == 15 ? 2 : depth / 8; }

bool zmx_IsTrueColourForm(uint32_t depth) { return depth == 32 || depth == 24 || depth == 16 || depth == 15; }

int zmx_DecodeFile(const char* name, uint32_t form24, const FrameCallback& onFrame) {
    anim_Open(name);
    std::vector<uint8_t> frame;
    uint32_t form = 8;
    DecodedFrame shown{};
    for (bool setUp = true;; ) {
        if (setUp) {
            form = anim_Depth() == 8 ? 8 : form24;
            if (!zmx_IsTrueColourForm(form) && anim_Depth() != 8) {
                std::fprintf(stderr, "zmx: %s has 24-bit frames, which depth %u cannot hold (use 32, 24, 16 or 15)\n",
                             zmx_Quoted(name).c_str(), form24);
                anim_Close();
                return 2;
            }
            anim_SetOutputForm(zmx_FormOf(form));
            frame.assign(size_t(g_picture.width) * g_picture.height * zmx_BytesPerPixel(form), 0);
            setUp = false;
        }
        AnimResult result = anim_NextFrame(frame.data());
        if (result == AnimResult::EndOfFile) break;
        if (result == AnimResult::SizeChanged) {
            setUp = true;
            continue;
        }
        shown = DecodedFrame{shown.index, g_picture.width, g_picture.height, form, anim_Interval(),
                             frame.data(), uint32_t(frame.size()), pal_ImagePalette()};
        if (onFrame && !onFrame(shown)) {
            anim_Close();
            return 1;
        }
        ++shown.index;
    }
    anim_Close();
    return 0;
}
