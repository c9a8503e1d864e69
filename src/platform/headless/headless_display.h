// What the headless display has on show, for tests that look at the picture itself.
#pragma once

#include <cstdint>
#include <vector>

struct HlPicture {
    uint32_t width = 0, height = 0;
    uint32_t bits = 0;          // depth of the surfaces or of the bitmap drawn last
    bool fullScreen = false;
    std::vector<uint8_t> rgb;   // red, green, blue per pixel, rows top down
};

// the picture presented last (empty before the first)
const HlPicture& hl_LastPicture();
// the palette of the full-screen surfaces: 256 x red, green, blue, flags
const uint8_t (*hl_SurfacePalette())[4];
// the pitch the headless surfaces use for a row of this many bytes (wider, so that pitch matters)
uint32_t hl_SurfacePitch(uint32_t rowBytes);
