// RGB pictures as PNG, through libpng, into memory: the caller writes the bytes where they go.
#include "picture/picture.h"

#include <png.h>

#include <csetjmp>

namespace {
void png_Append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void png_NoFlush(png_structp) {}

// libpng reports a failure by a long jump, never on stderr
[[noreturn]] void png_Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_Warn(png_structp, png_const_charp) {}

// kept apart from the caller so that no C++ object with a destructor lives across the long jump
bool png_WriteRows(std::vector<uint8_t>* out, uint32_t width, uint32_t height, const uint8_t* rgb, PngSpace space) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_Fail, png_Warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) {
        ok = false;
    } else if (ok) {
        png_set_write_fn(png, out, png_Append, png_NoFlush);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (space == PngSpace::Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}
}  // namespace

std::vector<uint8_t> pic_EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb, PngSpace space) {
    std::vector<uint8_t> out;
    if (!png_WriteRows(&out, width, height, rgb, space)) out.clear();
    return out;
}
