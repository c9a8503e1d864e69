// PNG writing over libpng's simplified interface.
#include "platform/posix/posix_png.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Hands the descriptor to a stdio stream, so fclose closes it, except when fdopen fails and it is
// closed directly. fclose runs even after a failed encode, and its flush must succeed too.
bool posix_WritePng(int fd, const uint8_t* rgb, uint32_t width, uint32_t height) {
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_stdio(&image, file, 0, rgb, int(width * 3), nullptr) != 0;
    return std::fclose(file) == 0 && ok;
}
