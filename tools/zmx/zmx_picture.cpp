// Decoded frames as pictures for zmx export and zmx thumbnail.
#include "zmx_picture.h"

#include "format/bytes.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {
// Repeats the top bits in the low ones so that full scale stays full scale: with 5 bits, 31 gives
// 248 | 7 = 255 and 16 gives 128 | 4 = 132. Works for widths from 4 to 8.
uint8_t picture_Widen(uint32_t v, uint32_t bits) { return uint8_t((v << (8 - bits)) | (v >> (2 * bits - 8))); }

// libpng reports a failure by a long jump; kept apart so that no C++ object lives across it
bool picture_WriteRows(std::FILE* out, uint32_t width, uint32_t height, const uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // A libpng error in any call below lands here a second time with a nonzero value, and control
    // then falls through to the shared clean-up.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
        png_write_end(png, nullptr);
    }
    // Reached on success and failure alike; libpng accepts null pointers here, so a failed
    // creation needs no path of its own.
    png_destroy_write_struct(&png, &info);
    return ok;
}
}

void zmx_PixelRgb(const DecodedFrame& f, uint32_t i, uint8_t* out) {
    if (f.depth == 8) {
        uint8_t index = f.pixels[i];
        // These two indexes bypass the palette: 0 gives 0, 0, 0 and 255 gives 255, 255, 255,
        // whatever the palette holds there.
        if (index == 0 || index == 255) {
            out[0] = out[1] = out[2] = index;
        } else {
            std::memcpy(out, f.palette + 3 * index, 3);
        }
    } else if (f.depth == 32 || f.depth == 24) {
        const uint8_t* p = f.pixels + size_t(i) * (f.depth / 8);
        // Bytes are stored blue, green, red; in the 32-bit form the fourth is ignored.
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
    } else {
        uint32_t v = bytes_Read16(f.pixels + 2 * size_t(i));
        // Green's width also moves red: it starts at bit 11 in form 16 and at bit 10 in form 15.
        uint32_t greenBits = f.depth == 16 ? 6 : 5;
        out[0] = picture_Widen((v >> (5 + greenBits)) & 31, 5);
        out[1] = picture_Widen((v >> 5) & ((1u << greenBits) - 1), greenBits);
        out[2] = picture_Widen(v & 31, 5);
    }
}

void zmx_FrameToRgb(const DecodedFrame& f, std::vector<uint8_t>& rgb) {
    uint32_t pixels = f.width * f.height;
    rgb.resize(size_t(pixels) * 3);
    for (uint32_t i = 0; i < pixels; ++i) zmx_PixelRgb(f, i, &rgb[size_t(i) * 3]);
}

bool zmx_WritePngTo(std::FILE* out, uint32_t width, uint32_t height, const uint8_t* rgb) {
    // Flushing brings out write errors that buffering would hide until the caller closes the file.
    return picture_WriteRows(out, width, height, rgb) && std::fflush(out) == 0 && !std::ferror(out);
}
