// Decoded frames as pictures for zmx export and zmx thumbnail.
#include "zmx_picture.h"

#include "picture/picture.h"

#include <cerrno>
#include <cstring>

void zmx_FrameToRgb(const DecodedFrame& f, std::vector<uint8_t>& rgb) {
    // the form as the screen shows it: 8-bit frames through the palette in force (entry 0 black,
    // 255 white), 15- and 16-bit fields widened by repeating their top bits
    uint8_t shown[768];
    if (f.depth == 8) pic_ShownPalette(f.palette, shown);
    const PictureForm form = pic_DecodedForm(f.depth, shown);
    rgb.resize(size_t(f.width) * f.height * 3);
    pic_ToRgb(form, f.pixels, f.width, f.height, size_t(f.width) * form.bytesPerPixel, rgb.data());
}

bool zmx_WritePng(Output& out, uint32_t width, uint32_t height, const uint8_t* rgb) {
    const std::vector<uint8_t> png = pic_EncodePng(width, height, rgb, PngSpace::Unmarked);
    if (png.empty() && out.error == 0) {
        out.error = ENOMEM;
        out.message = "cannot write " + out.name + ": " + std::strerror(ENOMEM);
    }
    return !png.empty() && out_Write(out, png.data(), png.size());
}
