// Picture sizes the player can hold, and the scaling of the encoder's pictures to another size.
#pragma once

#include "encode/encode_source.h"

#include <cstdint>

// the most bytes the player's frame buffer takes (a picture whose buffer is larger is refused)
uint64_t scale_FrameBufferLimit();
// whether the player holds a picture of width x height (padded to whole 4x4 blocks) at depth 8 or 24
bool scale_Fits(uint32_t width, uint32_t height, int depth);
// the largest picture of the same shape that fits, in whole blocks (at least one block a side)
void scale_LargestFit(uint32_t width, uint32_t height, int depth, uint32_t& fitWidth, uint32_t& fitHeight);
// the picture at another size: a shrink averages the pixels under each output pixel, weighted by
// how much of them it covers; a growth interpolates linearly between the nearest pixels
void scale_Picture(const Picture& in, uint32_t width, uint32_t height, Picture& out);
