// Palette manager.
#include "display/palette.h"

#include "sys/system.h"

#include <cstring>

namespace {
constexpr const char* kRangeError = "PALMGR: Start/Last Color Range Error\r\n";

// New colours written to image stay unseen by the searches over main until pal_Set copies them
// across.
struct Palettes {
    uint8_t image[kPalBytes];
    uint8_t main[kPalBytes];
} s_pal;
}  // namespace

uint8_t* pal_ImagePalette() { return s_pal.image; }
const uint8_t* pal_MainPalette() { return s_pal.main; }

void pal_Set() { std::memcpy(s_pal.main, s_pal.image, kPalBytes); }

PalNearest pal_FindNearestInRange(uint8_t red, uint8_t green, uint8_t blue, uint32_t start, uint32_t last) {
    return pal_FindNearestIn(s_pal.main, red, green, blue, start, last);
}

// One entry (start equal to last) is a valid range; start 5 with last 4 is fatal, since 4 + 1 <=
// 5.
PalNearest pal_FindNearestIn(const uint8_t* palette, uint8_t red, uint8_t green, uint8_t blue, uint32_t start,
                             uint32_t last) {
    // a range past the last entry would read outside the palette
    if (last + 1 <= start || last >= kPalEntries) sys_FatalError(kRangeError);
    return pal_NearestIn(palette, red, green, blue, start, last);
}

// Assigned in place, so pointers already handed out stay valid and then read zeros.
void pal_ResetForTest() { s_pal = Palettes{}; }
