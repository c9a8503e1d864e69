// Screenshots. The file is created exclusively, so an existing file (or a link planted under the
// name) is never written over: the next number is tried instead.
#include "shell/screenshot.h"

#include "display/display.h"
#include "platform/plat_display.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr const char* kNamePattern = "zmxplay-%04u.png";
constexpr uint32_t kMaxNumber = 9999;

struct Screenshots {
    uint32_t next = 1;   // the number tried first
    char last[32] = {};
} s_scr;

uint8_t scr_Field(uint32_t pixel, const ColourField& f) {
    if (f.bits == 0) return 0;
    uint32_t v = (pixel >> f.shift) & ((1u << f.bits) - 1);
    return f.bits >= 8 ? uint8_t(v >> (f.bits - 8)) : uint8_t((v << (8 - f.bits)) | (v >> (2 * f.bits - 8)));
}

// the frame buffer as red, green, blue bytes, as the display shows its pixels
std::vector<uint8_t> scr_Rgb(const uint8_t* frame, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const uint32_t bpp = g_disp.bytesPerPixel;
    uint8_t* out = rgb.data();
    for (size_t i = 0; i < size_t(width) * height; ++i, out += 3) {
        const uint8_t* p = frame + i * bpp;
        if (bpp == 1) {
            std::memcpy(out, g_disp.palette[*p], 3);
            continue;
        }
        uint32_t pixel = 0;
        for (uint32_t b = 0; b < bpp; ++b) pixel |= uint32_t(p[b]) << (8 * b);
        out[0] = scr_Field(pixel, g_disp.red);
        out[1] = scr_Field(pixel, g_disp.green);
        out[2] = scr_Field(pixel, g_disp.blue);
    }
    return rgb;
}
}

bool scr_Save(const uint8_t* frame) {
    const uint32_t width = g_disp.pictureWidth, height = g_disp.pictureHeight;
    if (!frame || width == 0 || height == 0 || g_disp.bytesPerPixel == 0) return false;
    for (; s_scr.next <= kMaxNumber; ++s_scr.next) {
        char name[32];
        std::snprintf(name, sizeof name, kNamePattern, unsigned(s_scr.next));
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) continue;   // taken (or a link planted there): the next number
        if (fd < 0) return false;
        ++s_scr.next;
        std::vector<uint8_t> rgb = scr_Rgb(frame, width, height);
        // the device's side writes the picture (the engine carries no image library)
        const PlatDisplay& dev = *plat().display;
        bool ok = dev.writePng ? dev.writePng(fd, rgb.data(), width, height) : (::close(fd), false);
        if (ok) std::snprintf(s_scr.last, sizeof s_scr.last, "%s", name);
        else ::unlink(name);
        return ok;
    }
    return false;
}

const char* scr_LastName() { return s_scr.last; }
