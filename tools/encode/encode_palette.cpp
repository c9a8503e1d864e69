// Colour quantiser of the 8-bit encoder.
#include "encode/encode_palette.h"

#include <algorithm>
#include <cstring>

namespace {
// 32 levels for each of three channels give 32768 bins.
constexpr uint32_t kBins = 1 << 15;            // 5 bits per channel
constexpr uint32_t kColourSpace = 1 << 24;
constexpr int kKMeansPasses = 20;
// median cut measures spread with the eye's weights, green most, blue least
constexpr double kAxisWeight[3] = {1.0, 1.0, 1.0};
// 4 x 4 ordered dither thresholds, centred on zero
constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr int kDitherAmplitude = 12;           // peak to peak, in 8-bit steps

// One occupied histogram bin: the mean of its colours and the number of pixels in it.
struct Item {
    double c[3];
    double weight;
};

// The boxes divide the item array into adjoining ranges without overlap, so sorting inside one
// leaves the others intact.
struct Box {
    uint32_t first, last;   // items [first, last)
    double error;           // weighted squared spread, 0 when it cannot be split
    int axis;
};

// For example 255, 128, 8 becomes 31, 16, 1 and so bin 31744 + 512 + 1 = 32257.
uint32_t palette_Bin(uint32_t r, uint32_t g, uint32_t b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

// Finds the axis with the largest weighted spread, as sum of squares minus squared sum over
// weight. Two items of weight 1 at 0 and 10 give 100 - 100 / 2 = 50. A box of fewer than two items
// keeps error 0 and is never split.
void palette_Measure(const std::vector<Item>& items, Box& box) {
    box.error = 0;
    box.axis = 0;
    if (box.last - box.first < 2) return;
    double w = 0, s[3] = {}, q[3] = {};
    for (uint32_t i = box.first; i < box.last; ++i) {
        const Item& it = items[i];
        w += it.weight;
        for (int a = 0; a < 3; ++a) {
            s[a] += it.c[a] * it.weight;
            q[a] += it.c[a] * it.c[a] * it.weight;
        }
    }
    for (int a = 0; a < 3; ++a) {
        double spread = (q[a] - s[a] * s[a] / w) * kAxisWeight[a];
        if (spread > box.error) {
            box.error = spread;
            box.axis = a;
        }
    }
}

void palette_SetEntry(Palette8& palette, int index, int r, int g, int b) {
    palette.rgb[index * 3] = uint8_t(std::clamp(r, 0, 255));
    palette.rgb[index * 3 + 1] = uint8_t(std::clamp(g, 0, 255));
    palette.rgb[index * 3 + 2] = uint8_t(std::clamp(b, 0, 255));
}

}

void palette_ClearHistogram(ColourHistogram& h) {
    h.count.assign(kBins, 0);
    h.sum.assign(kBins * 3, 0);
    // One bit for each 24-bit colour, 64 to a word.
    h.seen.assign(kColourSpace / 64, 0);
    h.distinct.clear();
}

// Adds to what the histogram holds, so several pictures can share one palette; an unused histogram
// is cleared on first use.
void palette_AddPicture(ColourHistogram& h, const uint8_t* rgb, uint32_t pixels) {
    if (h.count.empty()) palette_ClearHistogram(h);
    // The list of distinct colours may grow to one past the limit. That extra entry tells
    // palette_Build that an exact palette is impossible, and tracking then stops.
    bool tracking = h.distinct.size() <= size_t(kPictureColours);
    for (uint32_t i = 0; i < pixels; ++i, rgb += 3) {
        uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
        uint32_t bin = palette_Bin(r, g, b);
        ++h.count[bin];
        h.sum[bin * 3] += r;
        h.sum[bin * 3 + 1] += g;
        h.sum[bin * 3 + 2] += b;
        // The bins above are still counted after tracking stops, since the quantiser needs every
        // pixel.
        if (!tracking) continue;
        uint32_t colour = (r << 16) | (g << 8) | b;
        uint64_t bit = uint64_t(1) << (colour & 63);
        if (h.seen[colour >> 6] & bit) continue;
        h.seen[colour >> 6] |= bit;
        h.distinct.push_back(colour);
        tracking = h.distinct.size() <= size_t(kPictureColours);
    }
}

// Uses the colours as they are when they all fit; otherwise median cut gives starting centres and
// k-means refines them. Picture colours start at entry 1; entry 0 stays black and entry 255 white.
void palette_Build(const ColourHistogram& h, Palette8& palette) {
    std::memset(palette.rgb, 0, sizeof palette.rgb);
    palette_SetEntry(palette, 255, 255, 255, 255);
    if (!h.distinct.empty() && h.distinct.size() <= size_t(kPictureColours)) {
        std::vector<uint32_t> colours = h.distinct;
        // Sorting makes the indexes depend on the set of colours alone, not on the order in which
        // they were seen.
        std::sort(colours.begin(), colours.end());
        palette.colours = int(colours.size());
        for (size_t i = 0; i < colours.size(); ++i)
            palette_SetEntry(palette, int(i) + 1, colours[i] >> 16, (colours[i] >> 8) & 255, colours[i] & 255);
        palette.exact = true;
        palette_Finish(palette);
        return;
    }
    std::vector<Item> items;
    for (uint32_t bin = 0; bin < h.count.size(); ++bin) {
        if (!h.count[bin]) continue;
        double w = h.count[bin];
        items.push_back({{h.sum[bin * 3] / w, h.sum[bin * 3 + 1] / w, h.sum[bin * 3 + 2] / w}, w});
    }
    palette.exact = false;
    if (items.empty()) {
        // With no pixels, entry 1 stays black but counts as a colour, so a nearest search still
        // has a valid answer.
        palette.colours = 1;
        palette_Finish(palette);
        return;
    }
    // median cut: split the box of largest spread at the weighted median of its widest axis
    std::vector<Box> boxes{{0, uint32_t(items.size()), 0, 0}};
    palette_Measure(items, boxes[0]);
    while (boxes.size() < size_t(kPictureColours)) {
        auto widest = std::max_element(boxes.begin(), boxes.end(),
                                       [](const Box& a, const Box& b) { return a.error < b.error; });
        // No box has any spread left, so the palette ends up with fewer colours than allowed.
        if (widest->error <= 0) break;
        Box box = *widest;
        int axis = box.axis;
        std::sort(items.begin() + box.first, items.begin() + box.last,
                  [axis](const Item& a, const Item& b) { return a.c[axis] < b.c[axis]; });
        double total = 0;
        for (uint32_t i = box.first; i < box.last; ++i) total += items[i].weight;
        double run = 0;
        uint32_t split = box.first + 1;
        // Stopping before the last item keeps both halves non-empty. Weights 5, 1, 1 split after
        // the first item (10 >= 7); weights 1, 1, 6 never reach half and split before the last.
        for (uint32_t i = box.first; i < box.last - 1; ++i) {
            run += items[i].weight;
            split = i + 1;
            if (run * 2 >= total) break;
        }
        Box low{box.first, split, 0, 0}, high{split, box.last, 0, 0};
        palette_Measure(items, low);
        palette_Measure(items, high);
        *widest = low;
        // Comes after the write through widest, because growing the vector can invalidate that
        // iterator.
        boxes.push_back(high);
    }
    std::vector<double> centre(boxes.size() * 3);
    for (size_t k = 0; k < boxes.size(); ++k) {
        // Every box holds at least one item with a count above zero, so w is never 0 in the
        // division.
        double w = 0, s[3] = {};
        for (uint32_t i = boxes[k].first; i < boxes[k].last; ++i) {
            w += items[i].weight;
            for (int a = 0; a < 3; ++a) s[a] += items[i].c[a] * items[i].weight;
        }
        for (int a = 0; a < 3; ++a) centre[k * 3 + a] = s[a] / w;
    }
    // k-means passes over the bins move each centre to the mean of the colours nearest to it
    std::vector<double> acc(boxes.size() * 4);
    for (int pass = 0; pass < kKMeansPasses; ++pass) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (const Item& it : items) {
            size_t best = 0;
            double bestDistance = 1e30;
            for (size_t k = 0; k < boxes.size(); ++k) {
                double dr = it.c[0] - centre[k * 3], dg = it.c[1] - centre[k * 3 + 1], db = it.c[2] - centre[k * 3 + 2];
                double d = dr * dr + dg * dg + db * db;
                // On a tie the lower centre wins, which keeps the result repeatable.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            for (int a = 0; a < 3; ++a) acc[best * 4 + a] += it.c[a] * it.weight;
            acc[best * 4 + 3] += it.weight;
        }
        // A centre that attracted no bin stays where it is instead of being divided by zero.
        for (size_t k = 0; k < boxes.size(); ++k)
            if (acc[k * 4 + 3] > 0)
                for (int a = 0; a < 3; ++a) centre[k * 3 + a] = acc[k * 4 + a] / acc[k * 4 + 3];
    }
    palette.colours = int(boxes.size());
    // Adding 0.5 before the cut to int rounds to the nearest step.
    for (size_t k = 0; k < boxes.size(); ++k)
        palette_SetEntry(palette, int(k) + 1, int(centre[k * 3] + 0.5), int(centre[k * 3 + 1] + 0.5),
                         int(centre[k * 3 + 2] + 0.5));
    palette_Finish(palette);
}

// Fills the table of squared distances between all pairs of entries. It must run again after any
// change to rgb, or the block coder works with old distances. The largest value is 3 * 255 * 255 =
// 195075.
void palette_Finish(Palette8& palette) {
    palette.distance.resize(256 * 256);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            int dr = palette.rgb[i * 3] - palette.rgb[j * 3];
            int dg = palette.rgb[i * 3 + 1] - palette.rgb[j * 3 + 1];
            int db = palette.rgb[i * 3 + 2] - palette.rgb[j * 3 + 2];
            palette.distance[i * 256 + j] = uint32_t(dr * dr + dg * dg + db * db);
        }
}

// Searches the picture colours alone, so black at 0 and white at 255 are not candidates; the
// lowest index wins a tie.
uint8_t palette_NearestInRange(const Palette8& palette, int r, int g, int b) {
    int best = kFirstPictureColour;
    int bestDistance = 1 << 30;
    for (int i = kFirstPictureColour; i <= palette.colours; ++i) {
        const uint8_t* e = palette.rgb + i * 3;
        int dr = r - e[0], dg = g - e[1], db = b - e[2];
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

// The cache holds answers for one palette and palette_Map does not notice a change, so it must be
// reset whenever the palette changes.
void palette_ResetQuantiser(Quantiser& q) { q.nearest.assign(kColourSpace, 0); }

// Writes one index for each pixel and returns the summed squared error.
uint64_t palette_Map(const Palette8& palette, Quantiser& q, const uint8_t* rgb, uint32_t width, uint32_t height,
                     bool dither, uint8_t* indexes) {
    if (q.nearest.size() != kColourSpace) palette_ResetQuantiser(q);
    uint64_t error = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, rgb += 3) {
            int r = rgb[0], g = rgb[1], b = rgb[2];
            if (dither) {
                // Thresholds 0 to 15 become offsets -6 to 5: 15 * 12 / 16 = 11, less 6. All
                // channels move by the same amount.
                int offset = (kBayer[(y & 3) * 4 + (x & 3)] * kDitherAmplitude) / 16 - kDitherAmplitude / 2;
                r = std::clamp(r + offset, 0, 255);
                g = std::clamp(g + offset, 0, 255);
                b = std::clamp(b + offset, 0, 255);
            }
            uint32_t colour = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
            // 0 means not looked up yet, which works because picture colours start above 0.
            uint8_t index = q.nearest[colour];
            if (!index) index = q.nearest[colour] = palette_NearestInRange(palette, r, g, b);
            *indexes++ = index;
            const uint8_t* e = palette.rgb + index * 3;
            // The error is taken against the source pixel and not the dithered one, so it includes
            // what dithering adds.
            int dr = rgb[0] - e[0], dg = rgb[1] - e[1], db = rgb[2] - e[2];
            error += uint64_t(dr * dr + dg * dg + db * db);
        }
    return error;
}
