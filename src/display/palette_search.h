// The nearest-colour search of the palette manager as a pure function over any 256-entry palette,
// so that a stream with a palette of its own finds its substitute colour without the manager.
#pragma once

#include <array>
#include <cstdint>

struct PalNearest {
    uint32_t entry;      // the nearest entry; the lowest-numbered one among equals
    uint32_t distance;   // (30|dr|)^2 + (45|dg|)^2 + (25|db|)^2 over halved differences
};

namespace palette_detail {
// (w x i)^2 indexed by a halved difference taken as an unsigned byte (129..255 stand for -127..-1)
constexpr std::array<uint32_t, 256> DistanceTable(uint32_t weight) {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t d = weight * (i <= 128 ? i : 256 - i);
        t[i] = d * d;
    }
    return t;
}
inline constexpr auto kRedTerm = DistanceTable(30);
inline constexpr auto kGreenTerm = DistanceTable(45);
inline constexpr auto kBlueTerm = DistanceTable(25);
static_assert(kRedTerm[128] + kGreenTerm[128] + kBlueTerm[128] == 58163200);

// floor((a - b) / 2) as an unsigned byte
constexpr uint8_t Half(uint8_t a, uint8_t b) { return uint8_t((int32_t(a) - int32_t(b)) >> 1); }
}  // namespace palette_detail

// the entry of palette (768 bytes) in start..last (start <= last <= 255) nearest to the colour
inline PalNearest pal_NearestIn(const uint8_t* palette, uint8_t red, uint8_t green, uint8_t blue, uint32_t start,
                                uint32_t last) {
    using namespace palette_detail;
    PalNearest best{start, UINT32_MAX};
    for (uint32_t p = start; p <= last; ++p) {
        const uint8_t* e = palette + p * 3;
        uint32_t sum = kGreenTerm[Half(e[1], green)];
        if (sum >= best.distance) continue;
        sum += kRedTerm[Half(e[0], red)];
        if (sum >= best.distance) continue;
        sum += kBlueTerm[Half(e[2], blue)];
        if (sum >= best.distance) continue;
        best = {p, sum};
        if (sum == 0) break;
    }
    return best;
}
