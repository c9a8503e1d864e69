// Writes the clips of the real-window tests: eight vertical bars of 40 pixels on a 320 x 240
// picture, 8-bit (bars8.zmx) and 24-bit (bars24.zmx), 60 whole frames at 30 frames per second
// (the player clears the frame buffer at every display set-up, so no frame may rely on the last);
// for each further WIDTHxHEIGHT given (the width a multiple of 32), the same bars, an eighth of
// the width each, in bars8-WIDTHxHEIGHT.zmx and bars24-WIDTHxHEIGHT.zmx, 30 s long, so that no
// loop of the file (which erases the window for a moment) comes between a test's checks.
// Usage: gui_clip DIR [WIDTHxHEIGHT...]
#include "zmx_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kInterval = 4;   // 1/120-second units per frame
constexpr int kFrames = 60;
constexpr int kLongFrames = 900;
// red, green, blue of the bars; every red is at least 1 and every blue even, so that the
// 24-bit stream carries them exactly and none reads as transparent
constexpr uint8_t kBars[8][3] = {{255, 255, 254}, {255, 255, 0}, {1, 255, 254}, {1, 255, 0},
                                 {255, 0, 254},   {255, 0, 0},   {1, 0, 254},   {64, 64, 64}};

// a whole picture of bars: per row of blocks, each bar is one solid block and repeats of it
template <typename MakeSolid>
Bytes barsFrame(uint32_t width, uint32_t height, MakeSolid solid) {
    const uint32_t bar = width / 8;
    std::vector<Block8> blocks;
    for (uint32_t by = 0; by < height / 4; ++by)
        for (uint32_t bx = 0; bx < width / 4; ++bx)
            blocks.push_back(bx % (bar / 4) == 0 ? solid(bx * 4 / bar, by) : zmxw_RepeatSolid());
    return zmxw_FrameStream(blocks);
}

// the two clips of one size; false when a file cannot be written
bool writeClips(const std::string& dir, uint32_t width, uint32_t height, const std::string& suffix, int frames) {
    Palette palette = zmxw_GreyPalette();
    for (int i = 0; i < 8; ++i) zmxw_SetEntry(palette, i + 1, kBars[i][0], kBars[i][1], kBars[i][2]);
    Bytes frame8 = barsFrame(width, height, [](uint32_t bar, uint32_t) { return zmxw_Solid8(uint8_t(bar + 1)); });
    ZmxWriter clip8;
    clip8.header(width, height, kInterval).palette(palette);
    for (int f = 0; f < frames; ++f) clip8.frame8(frame8);

    // the first row of blocks sends each bar's colour, which the cache keeps for the other rows
    Bytes frame24 = barsFrame(width, height, [](uint32_t bar, uint32_t row) {
        return zmxw_Solid24(row == 0 ? zmxw_Lit(kBars[bar][2], kBars[bar][1], kBars[bar][0])
                                     : zmxw_Ref(uint8_t(bar)));
    });
    ZmxWriter clip24;
    clip24.header(width, height, kInterval, ZmxDepth::Bits24);
    for (int f = 0; f < frames; ++f) clip24.frame24(frame24);
    return clip8.save(dir + "/bars8" + suffix + ".zmx") && clip24.save(dir + "/bars24" + suffix + ".zmx");
}
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_clip DIR [WIDTHxHEIGHT...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool written = writeClips(dir, kWidth, kHeight, "", kFrames);
    for (int i = 2; i < argc; ++i) {
        unsigned width = 0, height = 0;
        if (std::sscanf(argv[i], "%ux%u", &width, &height) != 2 || width % 32 != 0 || height % 4 != 0 || width == 0 ||
            height == 0) {
            std::fprintf(stderr, "gui_clip: %s is not WIDTHxHEIGHT with a width that is a multiple of 32\n", argv[i]);
            return 2;
        }
        std::string suffix = "-";
        suffix += argv[i];
        written = written && writeClips(dir, width, height, suffix, kLongFrames);
    }
    if (!written) {
        std::fprintf(stderr, "gui_clip: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
