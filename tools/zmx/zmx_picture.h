// Decoded frames as pictures for zmx export and zmx thumbnail, through the picture library.
#pragma once

#include "zmx_decode.h"

#include "files/output.h"

#include <cstdint>
#include <vector>

// the whole frame as the screen shows it, red, green, blue, rows top down (8-bit frames through the
// palette in force, entry 0 black and 255 white)
void zmx_FrameToRgb(const DecodedFrame& f, std::vector<uint8_t>& rgb);
// writes width x height RGB pixels to the output as an 8-bit RGB PNG; false on a failure
bool zmx_WritePng(Output& out, uint32_t width, uint32_t height, const uint8_t* rgb);
