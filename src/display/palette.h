// Palette manager: the palette of the video being played and the nearest-colour search over it.
#pragma once

#include "display/palette_search.h"

#include <cstdint>

inline constexpr uint32_t kPalEntries = 256;
inline constexpr uint32_t kPalBytes = kPalEntries * 3;   // red, green, blue per entry


// the image palette: 256 entries of red, green, blue, filled by the playback from a palette chunk
uint8_t* pal_ImagePalette();
// the installed palette that the search examines
const uint8_t* pal_MainPalette();
// installs the image palette: copies all 768 bytes into the main palette
void pal_Set();
// the main-palette entry in start..last nearest to the colour; fatal on an empty range
PalNearest pal_FindNearestInRange(uint8_t red, uint8_t green, uint8_t blue, uint32_t start, uint32_t last);
// the same search over another palette of 768 bytes
PalNearest pal_FindNearestIn(const uint8_t* palette, uint8_t red, uint8_t green, uint8_t blue, uint32_t start,
                             uint32_t last);
// returns the module to its start state (both palettes black)
void pal_ResetForTest();
