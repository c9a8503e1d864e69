// The texts the player lays over the picture: the position, a status (paused, the volume, a
// saved picture) and the information overlay. They are drawn by the on-screen display
// (display/osd.h); this module says what they say and for how long.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTextClockRate = 120;                    // playback-clock units per second
inline constexpr uint32_t kTextLong = 3 * kTextClockRate;          // the position after O
inline constexpr uint32_t kTextBrief = kTextClockRate * 3 / 2;     // after a seek, a step, a pause or a volume key

// the name the information overlay gives (kept, not copied: it lasts as long as the file plays)
void txt_SetFileName(const char* name);
// the texts as they stand now, with frame index shown on screen: the position and the
// information overlay follow the picture
void txt_Refresh(uint32_t shown);
// the position of frame index shown, with the played part as a bar under it, for forUnits of the
// playback clock
void txt_ShowPosition(uint32_t shown, uint32_t forUnits);
// the position to the frame (while paused and stepping), or to the second
void txt_SetExact(bool exact);
// a status text for forUnits of the playback clock (0: until it is hidden)
void txt_ShowStatus(const char* text, uint32_t forUnits);
void txt_HideStatus();
// "Volume 70%" or "Muted", briefly
void txt_ShowVolume();
// the A-B loop's places (ms, kOsdNoMark: not set), marked on the position's bar
void txt_SetLoop(uint64_t aMs, uint64_t bMs);
// "A-B loop: A at 0:10", "A-B loop 0:10 - 0:20" or "A-B loop cleared", briefly
void txt_ShowLoop();
// "Resumed at 1:23 (Home: from the start)"
void txt_ShowResumed(uint32_t shown);
// the speed the position names when it is not 1 ("1:23 / 4:56 (1.50x)"); the texts' times
// follow the speed's clock
void txt_SetSpeed(double speed);
// "Speed 1.50x", briefly
void txt_ShowSpeed(double speed);
// the information overlay on or off
void txt_ToggleInfo();
// the position and the status hidden (the end of a file)
void txt_HideFileTexts();
