// On-screen display: short texts over the picture (the position with its bar, a status such as
// the volume, the information overlay), drawn with a real font into coverage images of their own
// and handed to the display device, which lays them over each picture it presents. They never
// enter the frame buffer, so no frame builds on them. Their size follows the output's height.
#pragma once

#include <cstdint>
#include <vector>

// Preview: the seek bar's small picture with its time under it, where the player places it
enum class OsdSlot : uint8_t { Position, Status, Info, Preview };
inline constexpr uint32_t kOsdSlots = 4;

// loads the font; without one (or without the font library) texts are still logged but not drawn
void osd_Init();
// shows a text in a slot until the playback clock reaches until (0: until it is hidden)
void osd_Show(OsdSlot slot, const char* text, uint32_t until);
// changes the text of a slot that is showing, keeping its time
void osd_Change(OsdSlot slot, const char* text);
// a bar under the slot's text, filled from the left for filled of whole (drawn again only when
// the filled part comes to another pixel)
void osd_SetBar(OsdSlot slot, uint64_t filled, uint64_t whole);
// the seek bar's preview: a picture (RGB, width x height) with a text under it, its top left corner
// at x, y of the output; shown until hidden
void osd_ShowPreview(std::vector<uint8_t> rgb, uint32_t width, uint32_t height, int32_t x, int32_t y, const char* text);
void osd_HidePreview();
// the size the preview's text takes under a picture (0 x 0 without a font)
void osd_PreviewTextSize(const char* text, uint32_t* width, uint32_t* height);
// the output the texts are laid over (0 x 0: not known)
void osd_Area(uint32_t* width, uint32_t* height);
// where the slot's bar stands in the output, and where its box does; false when it is not shown
struct OsdRect {
    int32_t x, y, width, height;
};
bool osd_BarPlace(OsdSlot slot, OsdRect* bar, OsdRect* box);
// places marked across the slot's bar, of the bar's whole (kOsdNoMark: none)
inline constexpr uint64_t kOsdNoMark = ~uint64_t(0);
void osd_SetBarMarks(OsdSlot slot, uint64_t first, uint64_t second);
// the width in pixels a line of the slot may take in the output now (0: not known)
uint32_t osd_Room(OsdSlot slot);
// the width in pixels of a line drawn in the slot now (0 without a font)
uint32_t osd_Width(OsdSlot slot, const char* line);
// hides a slot
void osd_Hide(OsdSlot slot);
// true while a slot is showing
bool osd_Showing(OsdSlot slot);
// the text of a slot ("" when hidden)
const char* osd_Text(OsdSlot slot);
// hides what has expired at the clock value now and hands what changed to the display; true when
// what is on screen changed
bool osd_Update(uint32_t now);
// true when a font was loaded
bool osd_HasFont();
// the slot's coverage as drawn now (drawn first if need be): width x height bytes (tests)
const std::vector<uint8_t>& osd_CoverageForTest(OsdSlot slot, uint32_t* width, uint32_t* height);
// hides everything and forgets the font
void osd_ResetForTest();
