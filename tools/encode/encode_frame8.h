// 8-bit block coder: palette-index pictures into ZMXi frame streams, each frame coded against
// what the player's frame buffer holds after the frame before.
#pragma once

#include "encode/encode_blocks.h"
#include "encode/encode_palette.h"

#include <cstdint>
#include <vector>

struct Frame8Coder {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> shown;   // the player's frame buffer after the last frame coded
    bool first = true;            // the next frame paints every pixel (the buffer is not known)
    BlockCounts counts;
};

// starts a picture of a new size (or a section whose buffer is not known)
void frame8_Start(Frame8Coder& c, uint32_t width, uint32_t height);
// codes one picture of indexes 1..254 into out; shown becomes the decoded picture
void frame8_Encode(Frame8Coder& c, const uint8_t* target, const Palette8& palette, const BlockTolerance& tolerance,
                   std::vector<uint8_t>& out);
