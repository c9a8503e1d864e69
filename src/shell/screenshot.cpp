// Screenshots. A name already taken (by a file, or a link planted there) is never written over:
// the next number is tried instead, and the picture is put in place under its name only once
// complete and only where nothing is.
#include "shell/screenshot.h"

#include "display/display.h"
#include "files/output.h"
#include "sys/system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kNamePattern = "zmxplay-%04u.png";
constexpr uint32_t kMaxNumber = 9999;
constexpr const char* kSaved = "Saved %s";
constexpr const char* kCannotSave = "Cannot save the picture: %s";
constexpr const char* kAllTaken = "the names zmxplay-0001.png to zmxplay-9999.png are all taken";
constexpr const char* kNoPicture = "no picture is shown";

struct Screenshots {
    ScrEncoder encoder = nullptr;
    uint32_t next = 1;   // the number tried first
    char status[320] = {};
} s_scr;

const char* scr_Failed(const char* why) {
    std::snprintf(s_scr.status, sizeof s_scr.status, kCannotSave, why);
    std::fprintf(stderr, "%s: %s\n", kTitle, s_scr.status);
    return s_scr.status;
}

// the frame buffer's pixels as the display shows them
PictureForm scr_Form() {
    const auto field = [](const ColourField& f) { return PictureField{f.shift, f.bits}; };
    return {.bytesPerPixel = g_disp.bytesPerPixel, .red = field(g_disp.red), .green = field(g_disp.green),
            .blue = field(g_disp.blue), .palette = &g_disp.palette[0][0], .paletteStride = 4};
}
}  // namespace

void scr_SetEncoder(ScrEncoder encoder) { s_scr.encoder = encoder; }

const char* scr_Save(const uint8_t* frame) {
    const uint32_t width = g_disp.pictureWidth, height = g_disp.pictureHeight;
    if (!frame || width == 0 || height == 0 || g_disp.bytesPerPixel == 0 || !s_scr.encoder) return scr_Failed(kNoPicture);
    const std::vector<uint8_t> png = s_scr.encoder(scr_Form(), frame, width, height);
    if (png.empty()) return scr_Failed(std::strerror(ENOMEM));
    for (; s_scr.next <= kMaxNumber; ++s_scr.next) {
        char name[32];
        std::snprintf(name, sizeof name, kNamePattern, unsigned(s_scr.next));
        struct stat taken;
        if (lstat(name, &taken) == 0) continue;
        Output out;
        const bool ok = out_Open(out, name, OutMode::CreateNew) && out_Write(out, png.data(), png.size()) && out_Finish(out);
        if (!ok) out_Abandon(out);
        if (!ok && out.error == EEXIST) continue;   // taken meanwhile: the next number
        if (!ok) return scr_Failed(std::strerror(out.error));
        ++s_scr.next;
        std::snprintf(s_scr.status, sizeof s_scr.status, kSaved, name);
        return s_scr.status;
    }
    return scr_Failed(kAllTaken);
}
