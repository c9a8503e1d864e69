// The texts over the picture: what the position, the status and the information overlay say.
#include "shell/screen_texts.h"

#include "display/osd.h"
#include "shell/volume.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/seek.h"

#include <cstdio>

namespace {
struct Texts {
    const char* name;   // the file the information overlay names
    bool info;          // the information overlay is on
} s_txt;

// "m:ss", or "h:mm:ss" from an hour on
void txt_FormatTime(char* out, size_t size, uint64_t ms) {
    uint64_t s = ms / 1000;
    if (s >= 3600)
        std::snprintf(out, size, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
    else
        std::snprintf(out, size, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
}

void txt_PositionText(char* out, size_t size, uint32_t shown) {
    char at[24], total[24];
    txt_FormatTime(at, sizeof at, seek_FrameTimeMs(shown));
    txt_FormatTime(total, sizeof total, seek_DurationMs());
    std::snprintf(out, size, "%s / %s", at, total);
}
}

void txt_SetFileName(const char* name) { s_txt.name = name; }

void txt_Refresh(uint32_t shown) {
    char text[512];
    if (osd_Showing(OsdSlot::Position)) {
        txt_PositionText(text, sizeof text, shown);
        osd_Change(OsdSlot::Position, text);
    }
    if (s_txt.info) {
        char position[64];
        txt_PositionText(position, sizeof position, shown);
        const SeekLength len = seek_Length();
        const SeekSound sound = seek_Sound();
        char soundText[64];
        if (sound.channels == 0)
            std::snprintf(soundText, sizeof soundText, "no sound");
        else
            std::snprintf(soundText, sizeof soundText, "sound %u Hz, 8-bit, %s", unsigned(sound.rate),
                          sound.channels == 2 ? "stereo" : "mono");
        const uint32_t fpsTimes100 = len.interval ? uint32_t(uint64_t(kTextClockRate) * 100 / len.interval) : 0;
        std::snprintf(text, sizeof text, "%s\n%u x %u, %u-bit, %u.%02u frames/s\n%s\n%s", s_txt.name,
                      unsigned(g_picture.width), unsigned(g_picture.height), unsigned(anim_Depth() == 8 ? 8 : 24),
                      unsigned(fpsTimes100 / 100), unsigned(fpsTimes100 % 100), position, soundText);
        osd_Show(OsdSlot::Info, text, 0);
    }
}

void txt_ShowPosition(uint32_t shown, uint32_t forUnits) {
    char text[64];
    txt_PositionText(text, sizeof text, shown);
    osd_Show(OsdSlot::Position, text, sys_ReadClock() + forUnits);
}

void txt_ShowStatus(const char* text, uint32_t forUnits) {
    osd_Show(OsdSlot::Status, text, forUnits ? sys_ReadClock() + forUnits : 0);
}

void txt_HideStatus() { osd_Hide(OsdSlot::Status); }

void txt_ShowVolume() {
    char text[32];
    if (vol_Muted())
        std::snprintf(text, sizeof text, "Muted");
    else
        std::snprintf(text, sizeof text, "Volume %u%%", unsigned(vol_Volume()));
    txt_ShowStatus(text, kTextBrief);
}

void txt_ToggleInfo() {
    s_txt.info = !s_txt.info;
    if (!s_txt.info) osd_Hide(OsdSlot::Info);
}

void txt_HideFileTexts() {
    osd_Hide(OsdSlot::Position);
    osd_Hide(OsdSlot::Status);
}
