/*
 * Decodes a PNG through libpng's simplified API: the first call fills in the size, then the chosen
 * format fixes the buffer's length and the pixels are converted into it.
 */
#include "png_read.h"

#include <png.h>

bool test_ReadPng(const std::string& path, PngPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}
