// The texts over the picture: what the position, the status and the information overlay say.
#include "shell/screen_texts.h"

#include "display/osd.h"
#include "shell/volume.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/seek.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char* kEllipsis = "\xE2\x80\xA6";   // U+2026
constexpr uint32_t kFinestInterval = 2;                // clock units: frames closer than this get numbers

struct Texts {
    const char* name;   // the file the information overlay names
    bool info;          // the information overlay is on
    bool exact;         // the position to the frame (paused, stepping)
    // the name's lines as the overlay shows them, kept while the name and the room stay the same
    std::string fittedFor;
    uint32_t fittedRoom;
    std::string fitted;
    uint64_t loopA = kOsdNoMark, loopB = kOsdNoMark;   // the A-B loop's places, in ms
    double speed = 1.0;
} s_txt;

// the clock units a text shows for at the speed: its time on the playback clock, which runs at it
uint32_t txt_Units(uint32_t forUnits) { return uint32_t(forUnits * s_txt.speed + 0.5); }

// "m:ss", or "h:mm:ss" from an hour on
void txt_FormatTime(char* out, size_t size, uint64_t ms) {
    uint64_t s = ms / 1000;
    if (s >= 3600)
        std::snprintf(out, size, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
    else
        std::snprintf(out, size, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
}

// the position: "1:23 / 4:56"; to the frame while paused, "0:07.13 / 4:56" (seconds and
// hundredths), or "frame 213 / 600" when frames come more than 60 times a second
void txt_PositionText(char* out, size_t size, uint32_t shown) {
    char at[24], total[24];
    const uint64_t ms = seek_FrameTimeMs(shown);
    txt_FormatTime(at, sizeof at, ms);
    txt_FormatTime(total, sizeof total, seek_DurationMs());
    if (!s_txt.exact)
        std::snprintf(out, size, "%s / %s", at, total);
    else if (seek_Length().interval >= kFinestInterval)
        std::snprintf(out, size, "%s.%02u / %s", at, unsigned(ms % 1000 / 10), total);
    else
        std::snprintf(out, size, "frame %u / %u", unsigned(shown + 1), unsigned(seek_Length().frames));
    if (s_txt.speed != 1.0) {
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, " (%.2fx)", s_txt.speed);
    }
}

// the played part under the position: up to the end of the frame shown
void txt_PositionBar(uint32_t shown) {
    osd_SetBar(OsdSlot::Position, seek_FrameTimeMs(shown + 1), seek_DurationMs());
    osd_SetBarMarks(OsdSlot::Position, s_txt.loopA, s_txt.loopB);
}

// the characters of a UTF-8 text, each as its bytes
std::vector<std::string> txt_Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// the line as wide as room at most: characters taken out of its middle, where an ellipsis stands,
// so that its start and its end (a file's extension) stay
std::string txt_Shortened(const std::string& line, uint32_t room) {
    if (room == 0 || osd_Width(OsdSlot::Info, line.c_str()) <= room) return line;
    const std::vector<std::string> chars = txt_Characters(line);
    auto kept = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < (n + 1) / 2; ++i) t += chars[i];
        t += kEllipsis;
        for (size_t i = chars.size() - n / 2; i < chars.size(); ++i) t += chars[i];
        return t;
    };
    // the most characters that fit, found by halving
    size_t fits = 0, over = chars.size();
    while (fits + 1 < over) {
        const size_t mid = (fits + over) / 2;
        if (osd_Width(OsdSlot::Info, kept(mid).c_str()) <= room) fits = mid;
        else over = mid;
    }
    return kept(fits);
}

// the file's name for the information overlay: its base name, shortened to fit, and its folder on
// a line of its own when the whole of it fits
const std::string& txt_NameLines() {
    const std::string name = s_txt.name ? s_txt.name : "";
    const uint32_t room = osd_Room(OsdSlot::Info);
    if (name == s_txt.fittedFor && room == s_txt.fittedRoom) return s_txt.fitted;
    s_txt.fittedFor = name;
    s_txt.fittedRoom = room;
    const size_t slash = name.rfind('/');
    s_txt.fitted = txt_Shortened(slash == std::string::npos ? name : name.substr(slash + 1), room);
    if (slash != std::string::npos) {
        const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
        if (room == 0 || osd_Width(OsdSlot::Info, folder.c_str()) <= room) s_txt.fitted += "\n" + folder;
    }
    return s_txt.fitted;
}
}

void txt_SetFileName(const char* name) { s_txt.name = name; }

void txt_Refresh(uint32_t shown) {
    char text[512];
    if (osd_Showing(OsdSlot::Position)) {
        txt_PositionText(text, sizeof text, shown);
        osd_Change(OsdSlot::Position, text);
        txt_PositionBar(shown);
    } else {
        osd_HidePreview();   // the seek bar's preview goes with the position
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
        std::snprintf(text, sizeof text, "%s\n%u x %u, %u-bit, %u.%02u frames/s\n%s\n%s", txt_NameLines().c_str(),
                      unsigned(g_picture.width), unsigned(g_picture.height), unsigned(anim_Depth() == 8 ? 8 : 24),
                      unsigned(fpsTimes100 / 100), unsigned(fpsTimes100 % 100), position, soundText);
        osd_Show(OsdSlot::Info, text, 0);
    }
}

void txt_ShowPosition(uint32_t shown, uint32_t forUnits) {
    char text[64];
    txt_PositionText(text, sizeof text, shown);
    osd_Show(OsdSlot::Position, text, sys_ReadClock() + txt_Units(forUnits));
    txt_PositionBar(shown);
}

void txt_SetExact(bool exact) { s_txt.exact = exact; }

void txt_ShowStatus(const char* text, uint32_t forUnits) {
    osd_Show(OsdSlot::Status, text, forUnits ? sys_ReadClock() + txt_Units(forUnits) : 0);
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

void txt_SetLoop(uint64_t aMs, uint64_t bMs) {
    s_txt.loopA = aMs;
    s_txt.loopB = bMs;
    osd_SetBarMarks(OsdSlot::Position, aMs, bMs);
}

void txt_ShowLoop() {
    char a[32], b[32], text[96];
    // to the hundredth, since a loop is set to the frame
    auto at = [](char* out, size_t size, uint64_t ms) {
        txt_FormatTime(out, size, ms);
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, ".%02u", unsigned(ms % 1000 / 10));
    };
    if (s_txt.loopA == kOsdNoMark) {
        std::snprintf(text, sizeof text, "A-B loop cleared");
    } else if (s_txt.loopB == kOsdNoMark) {
        at(a, sizeof a, s_txt.loopA);
        std::snprintf(text, sizeof text, "A-B loop: A at %s", a);
    } else {
        at(a, sizeof a, s_txt.loopA);
        at(b, sizeof b, s_txt.loopB);
        std::snprintf(text, sizeof text, "A-B loop %s - %s", a, b);
    }
    txt_ShowStatus(text, kTextBrief);
}

void txt_ShowResumed(uint32_t shown) {
    char at[24], text[80];
    txt_FormatTime(at, sizeof at, seek_FrameTimeMs(shown));
    std::snprintf(text, sizeof text, "Resumed at %s (Home: from the start)", at);
    txt_ShowStatus(text, kTextLong);
}

void txt_SetSpeed(double speed) { s_txt.speed = speed; }

void txt_ShowSpeed(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "Speed %.2fx", speed);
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
