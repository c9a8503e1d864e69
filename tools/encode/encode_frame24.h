// 24-bit block coder: RGB pictures into Z24i frame streams, each frame coded against what the
// player's frame buffer holds after the frame before, with the stream's 128-entry colour cache.
#pragma once

#include "encode/encode_blocks.h"

#include <cstdint>
#include <vector>

struct Frame24Coder {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> shown;   // red, green, blue: the player's picture after the last frame coded
    std::vector<uint8_t> source;  // by rate: the last picture coded, as it came
    bool first = true;            // the next frame paints every pixel (the buffer is not known)
    BlockCounts counts;
    uint64_t pictures = 0;        // pictures coded; a picture coded again (restored state) has the same number
};

// the rounding of a literal colour: 7 bits of blue, and a red of at least 1 so that the colour
// is never taken for "unchanged"
inline uint32_t frame24_Literal(uint32_t r, uint32_t g, uint32_t b) {
    uint32_t blue = ((b + 1) & ~1u) > 254 ? 254 : ((b + 1) & ~1u);
    return ((r ? r : 1) << 16) | (g << 8) | blue;
}
inline constexpr uint32_t kLiteralPixelError = 2;   // the most a literal's rounding costs a pixel

// starts a picture of a new size (or a section whose buffer is not known)
void frame24_Start(Frame24Coder& c, uint32_t width, uint32_t height);
// codes one RGB picture into out; shown becomes the decoded picture
void frame24_Encode(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance, std::vector<uint8_t>& out);
