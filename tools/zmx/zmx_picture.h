// Decoded frames as pictures: the RGB view the screen shows, and PNG files of it.
#pragma once

#include "zmx_decode.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// pixel i of the frame as the screen shows it (red, green, blue): 8-bit frames through the
// palette (entry 0 black, 255 white); 15- and 16-bit fields widened by repeating their top bits
void zmx_PixelRgb(const DecodedFrame& f, uint32_t i, uint8_t* out);
// the whole frame so, 3 bytes per pixel, rows top down
void zmx_FrameToRgb(const DecodedFrame& f, std::vector<uint8_t>& rgb);
// writes width x height RGB pixels as an 8-bit RGB PNG to out (left open); false on a failure
bool zmx_WritePngTo(std::FILE* out, uint32_t width, uint32_t height, const uint8_t* rgb);
