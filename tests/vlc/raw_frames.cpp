/*
 * Checks raw video against numbered PNG files, pixel by pixel. One offset walks through the raw
 * bytes while the frame number walks through the files, and each PNG's size says how many bytes
 * its frame takes. The first difference ends the comparison with a report; success also needs
 * every raw byte used up.
 */
#include "raw_frames.h"

#include "png_read.h"
#include "text/format.h"

#include <cstdio>
#include <filesystem>

namespace {
// Numbers above six digits widen the name; even 20 digits make 30 characters, which fit.
std::string frames_PngName(const std::string& dir, unsigned long n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lu.png", n);
    return dir + "/" + name;
}
}  // namespace

// A count of 0 means up to the first missing file.
bool vlc_CompareFrames(const std::string& pngDir, const std::vector<uint8_t>& raw, unsigned long first,
                       std::string& report, unsigned long count) {
    size_t at = 0;
    unsigned long n = first;
    for (; (count == 0 || n < first + count) && std::filesystem::exists(frames_PngName(pngDir, n)); ++n) {
        PngPicture png;
        if (!test_ReadPng(frames_PngName(pngDir, n), png)) {
            report = text_Format("frame %lu: %s is not a readable PNG", n, frames_PngName(pngDir, n).c_str());
            return false;
        }
        const size_t pixels = size_t(png.width) * png.height;
        // The offset never passes the end, so this subtraction cannot wrap.
        if (raw.size() - at < pixels * 4) {
            report = text_Format("frame %lu (%ux%u): the raw video ends %zu bytes into it", n, png.width, png.height,
                                 raw.size() - at);
            return false;
        }
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* bgrx = raw.data() + at + 4 * i;
            const uint8_t* rgb = png.rgb.data() + 3 * i;
            // The channel orders are reversed, and the fourth raw byte is ignored.
            if (bgrx[2] != rgb[0] || bgrx[1] != rgb[1] || bgrx[0] != rgb[2]) {
                report = text_Format("frame %lu (%ux%u): pixel (%zu, %zu) is %u,%u,%u, zmx export has %u,%u,%u", n,
                                     png.width, png.height, i % png.width, i / png.width, bgrx[2], bgrx[1], bgrx[0],
                                     rgb[0], rgb[1], rgb[2]);
                return false;
            }
        }
        at += pixels * 4;
    }
    // Catches a missing first picture, which would otherwise pass with empty raw data.
    if (n == first || (count != 0 && n != first + count)) {
        report = text_Format("zmx export wrote no frame %lu", n);
        return false;
    }
    if (at != raw.size()) {
        report = text_Format("%zu bytes follow frame %lu, the last one", raw.size() - at, n - 1);
        return false;
    }
    report = text_Format("frames %lu to %lu equal", first, n - 1);
    return true;
}
