// The seven screen sizes of the player's modes, smallest first: the display's mode table keeps
// one row for each, and both display backends offer exactly these sizes.
#pragma once

#include <cstdint>

struct PlatModeSize {
    uint32_t width, height;
};
inline constexpr int kPlatModeSizeCount = 7;
inline constexpr PlatModeSize kPlatModeSizes[kPlatModeSizeCount] = {
    {320, 240}, {400, 300}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}, {1280, 960}};
