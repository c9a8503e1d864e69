// Decoded frames as pictures for zmx export and zmx thumbnail, through the picture library.
#pragma once

#include "zmx_decode.h"

#include "files/output.h"
#include "picture/picture.h"

#include <cstdint>
#include <vector>

// a decoded frame's form as the screen shows it: 8-bit frames through the palette in force
// (entry 0 black, 255 white, kept in shown), 15- and 16-bit fields widened by repeating their top bits
PictureForm zmx_FrameForm(const DecodedFrame& f, uint8_t (&shown)[768]);
// the whole frame as red, green, blue, rows top down
void zmx_FrameToRgb(const DecodedFrame& f, std::vector<uint8_t>& rgb);
// writes width x height RGB pixels to the output as an 8-bit RGB PNG; false on a failure
bool zmx_WritePng(Output& out, uint32_t width, uint32_t height, const uint8_t* rgb);
