// Colour quantiser of the 8-bit encoder: palettes of at most 254 picture colours (indexes 1 to
// 254) built by median cut and refined by k-means, exact when the source has few enough colours,
// and the mapping of pictures onto a palette, optionally with an ordered dither.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int kFirstPictureColour = 1;   // 0 leaves a pixel unchanged in most block kinds
inline constexpr int kLastPictureColour = 254;  // 255 is shown as a substitute
inline constexpr int kPictureColours = 254;

struct Palette8 {
    uint8_t rgb[768] = {};          // the palette chunk: entry 0 black, 255 white
    int colours = 0;                // picture colours in entries 1 .. colours
    bool exact = false;             // every source colour seen is an entry
    std::vector<uint32_t> distance; // 256 x 256 squared RGB distances between entries
};

// counts the colours of the pictures a palette is made for
struct ColourHistogram {
    std::vector<uint32_t> count;            // 32768 bins of 5 bits per channel
    std::vector<uint64_t> sum;              // red, green, blue sums per bin
    std::vector<uint64_t> seen;             // one bit per 24-bit colour, while they are few
    std::vector<uint32_t> distinct;         // the distinct colours, up to one more than 254
};

// a palette's nearest-entry lookups, remembered per 24-bit colour
struct Quantiser {
    std::vector<uint8_t> nearest;   // 0: not looked up yet
};

// empties a histogram
void palette_ClearHistogram(ColourHistogram& h);
// adds an RGB picture (3 bytes a pixel) to a histogram
void palette_AddPicture(ColourHistogram& h, const uint8_t* rgb, uint32_t pixels);
// makes the palette for the colours counted
void palette_Build(const ColourHistogram& h, Palette8& palette);
// fills the distance table of a palette whose entries are set
void palette_Finish(Palette8& palette);
// the picture colour (1..254) nearest to a colour
uint8_t palette_NearestInRange(const Palette8& palette, int r, int g, int b);
// forgets the lookups (after a palette change)
void palette_ResetQuantiser(Quantiser& q);
// maps an RGB picture to palette indexes 1..254; returns the squared error against the picture
uint64_t palette_Map(const Palette8& palette, Quantiser& q, const uint8_t* rgb, uint32_t width, uint32_t height,
                     bool dither, uint8_t* indexes);
