// The seek bar.
#include "shell/seek_bar.h"

#include "display/display.h"
#include "display/osd.h"
#include "input/keys.h"
#include "shell/playback.h"
#include "shell/screen_texts.h"
#include "video/seek.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kLowerPart = 4;      // the lower quarter of the output shows the bar
constexpr uint32_t kPreviewShare = 4;   // a preview is at most a quarter of the output's width
constexpr int32_t kGap = 4;             // between the preview and the position's box
constexpr const char* kApproximate = "\xE2\x89\x88 ";   // U+2248 and a space

// the time under the pointer on the bar, or false when the pointer is not over the bar's box
bool bar_TimeAt(uint32_t px, uint32_t py, uint64_t* ms, OsdRect* box) {
    OsdRect bar{};
    if (!osd_BarPlace(OsdSlot::Position, &bar, box) || bar.width <= 2) return false;
    if (int32_t(px) < box->x || int32_t(px) >= box->x + box->width || int32_t(py) < box->y || int32_t(py) >= box->y + box->height)
        return false;
    const double inner = double(bar.width - 2);
    const double at = std::clamp((double(px) - double(bar.x + 1)) / inner, 0.0, 1.0);
    *ms = uint64_t(at * double(seek_DurationMs()));
    return true;
}

// a snapshot's pixels as RGB, a whole fraction of their size so that it fits the share
bool bar_PreviewPicture(uint32_t frame, std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height, uint32_t areaWidth) {
    SeekPicture snap;
    if (!seek_SnapshotPicture(frame + 1, &snap)) return false;
    const uint32_t room = std::max<uint32_t>(1, areaWidth / kPreviewShare);
    const uint32_t step = (snap.width + room - 1) / room;
    *width = std::max<uint32_t>(1, snap.width / step);
    *height = std::max<uint32_t>(1, snap.height / step);
    rgb->resize(size_t(*width) * *height * 3);
    const auto field = [](uint32_t pixel, const ColourField& f) {
        const uint32_t v = f.bits ? (pixel >> f.shift) & ((1u << f.bits) - 1) : 0;
        return uint8_t(f.bits >= 8 ? v >> (f.bits - 8) : f.bits ? v * 255 / ((1u << f.bits) - 1) : 0);
    };
    uint8_t* out = rgb->data();
    for (uint32_t y = 0; y < *height; ++y)
        for (uint32_t x = 0; x < *width; ++x, out += 3) {
            const uint8_t* p = snap.pixels.data() + (size_t(y * step) * snap.width + x * step) * snap.bytesPerPixel;
            if (snap.bytesPerPixel == 1) {
                // as the display shows palette indexes: 0 black, 255 white, the others the palette's
                const uint8_t i = p[0];
                for (int c = 0; c < 3; ++c) out[c] = i == 0 ? 0 : i == 255 ? 255 : snap.palette[3 * i + c];
                continue;
            }
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < snap.bytesPerPixel; ++b) pixel |= uint32_t(p[b]) << (8 * b);
            // true colour in the display's form, which the snapshots were taken in
            out[0] = field(pixel, g_disp.red);
            out[1] = field(pixel, g_disp.green);
            out[2] = field(pixel, g_disp.blue);
        }
    return true;
}

void bar_Format(char* out, size_t size, uint64_t ms, bool approximate) {
    const uint64_t s = ms / 1000;
    const char* mark = approximate ? kApproximate : "";
    if (s >= 3600)
        std::snprintf(out, size, "%s%u:%02u:%02u", mark, unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
    else
        std::snprintf(out, size, "%s%u:%02u.%02u", mark, unsigned(s / 60), unsigned(s % 60), unsigned(ms % 1000 / 10));
}
}

void bar_PointerMoved() {
    if (!play_Name() || seek_Length().frames == 0) return;
    uint32_t px = 0, py = 0, areaWidth = 0, areaHeight = 0;
    key_PointerAt(&px, &py);
    osd_Area(&areaWidth, &areaHeight);
    if (areaHeight == 0 || py < areaHeight - areaHeight / kLowerPart) {
        osd_HidePreview();
        return;
    }
    txt_ShowPosition(play_Shown(), kTextBrief);
    uint64_t ms = 0;
    OsdRect box{};
    if (!bar_TimeAt(px, py, &ms, &box)) {
        osd_HidePreview();
        play_ShowIfPaused();
        return;
    }
    const uint32_t frame = seek_FrameAt(ms);
    // the index has not come this far: the nearest frame it has is shown, marked approximate
    const bool approximate = frame + 1 > seek_Indexed() && frame + 1 > play_Shown() + 1;
    char label[48];
    bar_Format(label, sizeof label, ms, approximate);
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (!bar_PreviewPicture(frame, &rgb, &w, &h, areaWidth)) rgb.clear(), w = h = 0;
    uint32_t textWidth = 0, textHeight = 0;
    osd_PreviewTextSize(label, &textWidth, &textHeight);
    const int32_t wide = int32_t(std::max(w, textWidth)), tall = int32_t(h + textHeight);
    // above the position's box, centred on the pointer, inside the output
    const int32_t x = std::clamp(int32_t(px) - wide / 2, 0, std::max(0, int32_t(areaWidth) - wide));
    const int32_t y = std::max(0, box.y - kGap - tall);
    osd_ShowPreview(std::move(rgb), w, h, x + (wide - int32_t(w)) / 2, y, label);
    play_ShowIfPaused();
}

void bar_Click() {
    if (!play_Name() || seek_Length().frames == 0) return;
    uint32_t px = 0, py = 0;
    key_PointerAt(&px, &py);
    uint64_t ms = 0;
    OsdRect box{};
    if (!bar_TimeAt(px, py, &ms, &box)) return;
    osd_HidePreview();
    play_SeekExact(seek_FrameAt(ms));
}
