// Pictures as red, green and blue.
#include "picture/picture.h"

#include <cstring>

namespace {
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kRgbBytes = 3;
constexpr uint32_t kLastEntry = 255;   // shown white, as entry 0 is shown black

// the usual 8-bit fields of blue, green, red bytes: copied without shifts
bool pic_IsBgrBytes(const PictureForm& f) {
    // Fewer than three bytes could not hold these three fields, and the row loop that relies on
    // this test reads row[2].
    return f.bytesPerPixel >= 3 && f.red.shift == 16 && f.red.bits == 8 && f.green.shift == 8 && f.green.bits == 8 &&
           f.blue.shift == 0 && f.blue.bits == 8;
}

// a field's value widened to 8 bits: the top bits repeated below it (5 bits: v << 3 | v >> 2), a
// wider field cut to its top 8 bits
uint8_t pic_Widen(uint32_t value, uint32_t bits) {
    // The value must already be masked to its field: a 10-bit 1023 shifts down by 2 to 255.
    if (bits >= 8) return uint8_t(value >> (bits - 8));
    return uint8_t((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

uint8_t pic_Field(uint32_t pixel, PictureField f) {
    // An absent field must stop here, since with 0 bits the shift counts in pic_Widen would be out
    // of range.
    if (f.bits == 0) return 0;
    return pic_Widen((pixel >> f.shift) & ((1u << f.bits) - 1), f.bits);
}
}  // namespace

PictureForm pic_DecodedForm(uint32_t depth, const uint8_t* palette) {
    switch (depth) {
    // The form only borrows the palette pointer, so the palette must outlive the form.
    case 8: return {.bytesPerPixel = 1, .red = {}, .green = {}, .blue = {}, .palette = palette, .paletteStride = 3};
    case 16: return {.bytesPerPixel = 2, .red = {11, 5}, .green = {5, 6}, .blue = {0, 5}, .palette = nullptr, .paletteStride = 0};
    case 15: return {.bytesPerPixel = 2, .red = {10, 5}, .green = {5, 5}, .blue = {0, 5}, .palette = nullptr, .paletteStride = 0};
    // Depths 24 and 32 share these fields and differ only in the step, 3 or 4 bytes.
    default:
        return {.bytesPerPixel = depth / 8, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}, .palette = nullptr,
                .paletteStride = 0};
    }
}

void pic_ShownPalette(const uint8_t* image, uint8_t* shown) {
    std::memcpy(shown, image, kPaletteEntries * kRgbBytes);
    // The two fixed entries are written after the copy, which would otherwise overwrite them;
    // entry 255 starts at byte 765.
    std::memset(shown, 0, kRgbBytes);
    std::memset(shown + kLastEntry * kRgbBytes, 0xFF, kRgbBytes);
}

void pic_RowToRgb(const PictureForm& form, const uint8_t* row, uint32_t count, uint8_t* rgb) {
    const uint32_t bpp = form.bytesPerPixel;
    if (bpp == 1) {
        // The stride finds the entry but only three bytes are copied, so with stride 4 index 10
        // takes bytes 40 to 42 and skips the flags byte.
        for (uint32_t i = 0; i < count; ++i, rgb += kRgbBytes)
            std::memcpy(rgb, form.palette + size_t(row[i]) * form.paletteStride, kRgbBytes);
        return;
    }
    if (pic_IsBgrBytes(form)) {
        for (uint32_t i = 0; i < count; ++i, row += bpp, rgb += kRgbBytes) rgb[0] = row[2], rgb[1] = row[1], rgb[2] = row[0];
        return;
    }
    for (uint32_t i = 0; i < count; ++i, row += bpp, rgb += kRgbBytes) {
        uint32_t pixel = 0;
        // Building the word byte by byte gives the same result on any host byte order: 5-6-5 bytes
        // 00 F8 make 0xF800, whose red field 31 widens to 255.
        for (uint32_t b = 0; b < bpp; ++b) pixel |= uint32_t(row[b]) << (8 * b);
        rgb[0] = pic_Field(pixel, form.red);
        rgb[1] = pic_Field(pixel, form.green);
        rgb[2] = pic_Field(pixel, form.blue);
    }
}

void pic_ToRgb(const PictureForm& form, const uint8_t* pixels, uint32_t width, uint32_t height, std::size_t pitch,
               uint8_t* rgb) {
    // Source rows advance by pitch, which may include padding, while output rows are packed at
    // width * 3 bytes.
    for (uint32_t y = 0; y < height; ++y)
        pic_RowToRgb(form, pixels + y * pitch, width, rgb + size_t(y) * width * kRgbBytes);
}
