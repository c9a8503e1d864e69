// Palette manager.
#include "display/palette.h"

#include "sys/system.h"

#include <array>
#include <cstring>

namespace {
// Finds the palette entry nearest to a colour by a weighted sum of squares, looked up in tables
// built at compile time. The playback fills the image palette through a pointer, and the search
// over the main palette sees those colours only after pal_Set has copied them.
constexpr const char* kRangeError = "PALMGR: Start/Last Color Range Error\r\n";

struct Palettes {
    uint8_t image[kPalBytes];
    uint8_t main[kPalBytes];
} s_pal;

// (w x i)^2 indexed by a halved difference taken as an unsigned byte (129..255 stand for -127..-1)
constexpr std::array<uint32_t, 256> pal_DistanceTable(uint32_t weight) {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Folds the byte back to a magnitude: 10 - 13 halves to -2, stored as 254, giving 256 -
        // 254 = 2; at weight 30 the term is 60 x 60 = 3600.
        uint32_t d = weight * (i <= 128 ? i : 256 - i);
        t[i] = d * d;
    }
    return t;
}
constexpr auto kRedTerm = pal_DistanceTable(30);
constexpr auto kGreenTerm = pal_DistanceTable(45);
constexpr auto kBlueTerm = pal_DistanceTable(25);
// The largest possible sum, well inside 32 bits.
static_assert(kRedTerm[128] + kGreenTerm[128] + kBlueTerm[128] == 58163200);

// floor((a - b) / 2) as an unsigned byte
constexpr uint8_t pal_Half(uint8_t a, uint8_t b) { return uint8_t((int32_t(a) - int32_t(b)) >> 1); }
}

uint8_t* pal_ImagePalette() { return s_pal.image; }
const uint8_t* pal_MainPalette() { return s_pal.main; }

void pal_Set() { std::memcpy(s_pal.main, s_pal.image, kPalBytes); }

PalNearest pal_FindNearestInRange(uint8_t red, uint8_t green, uint8_t blue, uint32_t start, uint32_t last) {
    return pal_FindNearestIn(s_pal.main, red, green, blue, start, last);
}

PalNearest pal_FindNearestIn(const uint8_t* palette, uint8_t red, uint8_t green, uint8_t blue, uint32_t start,
                             uint32_t last) {
    // a range past the last entry would read outside the palette
    if (last + 1 <= start || last >= kPalEntries) sys_FatalError(kRangeError);
    // No sum reaches this start value, so the first entry examined is always taken.
    PalNearest best{start, UINT32_MAX};
    for (uint32_t p = start; p <= last; ++p) {
        const uint8_t* e = palette + p * 3;
        uint32_t sum = kGreenTerm[pal_Half(e[1], green)];
        // Terms only add, so an entry is dropped once it equals the best; this also keeps the
        // lower-numbered of equals.
        if (sum >= best.distance) continue;
        sum += kRedTerm[pal_Half(e[0], red)];
        if (sum >= best.distance) continue;
        sum += kBlueTerm[pal_Half(e[2], blue)];
        if (sum >= best.distance) continue;
        best = {p, sum};
        // Nothing can beat 0, though it need not be an exact match: 101 against 100 halves to 0.
        if (sum == 0) break;
    }
    return best;
}

void pal_ResetForTest() { s_pal = Palettes{}; }
