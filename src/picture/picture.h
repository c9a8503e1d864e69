// Pictures: a frame in any form the engine or a display keeps it in (palette indexes, or 15- to
// 32-bit pixels of colour fields) turned into red, green and blue, and RGB pictures written as
// PNG. The one home of both for screenshots, the headless display's captures, zmx export and zmx
// thumbnail. A library of its own (zmxpicture): the engine carries no image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PictureField {
    uint8_t shift;   // bit position of the lowest bit
    uint8_t bits;    // number of bits (0: the field is absent)
};

// how the pixels of a frame are laid out
struct PictureForm {
    uint32_t bytesPerPixel;            // 1: a palette index; 2 to 4: a little-endian word of fields
    PictureField red, green, blue;     // for 2 to 4 bytes a pixel
    const uint8_t* palette;            // for 1 byte a pixel: 256 entries of red, green, blue, as shown
    uint32_t paletteStride;            // bytes from one entry to the next (3, or 4 with a flags byte)
};

// the form the decoders write at a depth: 8 (indexes through palette, 768 bytes), 32 and 24
// (blue, green, red, and a fourth byte at 32), 16 (5-6-5) and 15 (5-5-5)
PictureForm pic_DecodedForm(uint32_t depth, const uint8_t* palette);
// the image palette as the screen shows it: entry 0 black, entry 255 white, the others as given
void pic_ShownPalette(const uint8_t* image, uint8_t* shown);
// count pixels of one row as red, green, blue
void pic_RowToRgb(const PictureForm& form, const uint8_t* row, uint32_t count, uint8_t* rgb);
// width x height pixels, rows pitch bytes apart, as packed red, green, blue rows top down
void pic_ToRgb(const PictureForm& form, const uint8_t* pixels, uint32_t width, uint32_t height, std::size_t pitch,
               uint8_t* rgb);

// RGB of width x height at outW x outH, rows first, then columns: a shrink averages the pixels
// under each output pixel, weighted by how much of them it covers; a growth interpolates linearly
// between the two nearest pixels (a one-pixel axis is repeated)
std::vector<uint8_t> pic_Scale(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t outW, uint32_t outH);

enum class PngSpace {
    Unmarked,   // no colour space chunk (zmx export, zmx thumbnail)
    Srgb,       // an sRGB chunk, perceptual (the screenshots and the captures)
};

// an 8-bit RGB PNG of width x height pixels of red, green, blue (rows top down), at libpng's
// default compression; empty when it cannot be made
std::vector<uint8_t> pic_EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb, PngSpace space);
