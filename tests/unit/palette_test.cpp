// Palette manager: installing the image palette and the nearest-colour search.
#include "engine_reset.h"
#include "display/palette.h"
#include "platform/platform.h"
#include "sys/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {
struct Rgb {
    uint8_t r, g, b;
};

struct PaletteTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());   // every palette entry black, far from the colours the cases look for
    }
    // Writes three bytes, red first, into the image palette only; the search does not see them
    // until pal_Set has run.
    void set(uint32_t entry, Rgb c) {
        uint8_t* e = pal_ImagePalette() + entry * 3;
        e[0] = c.r;
        e[1] = c.g;
        e[2] = c.b;
    }
};

TEST_F(PaletteTest, SetInstallsAllOfTheImagePalette) {
    uint8_t* image = pal_ImagePalette();
    // The pattern gives byte 5 the value 5 * 7 + 3 = 38, so clearing it below really makes the two
    // palettes differ.
    for (uint32_t i = 0; i < kPalBytes; ++i) image[i] = uint8_t(i * 7 + 3);
    pal_Set();
    EXPECT_EQ(std::memcmp(pal_MainPalette(), image, kPalBytes), 0);
    image[5] = 0;   // a later change of the image palette is not seen until the next pal_Set
    EXPECT_NE(pal_MainPalette()[5], 0);
}

// Each channel's difference, entry minus target, is halved with rounding down, multiplied by its
// weight (red 30, green 45, blue 25) and squared; the distance is the sum. Red one too low halves
// to -1 and costs 900, one too high halves to 0 and costs nothing. The extremes differ too: -255
// halves to -128 but 255 to 127.
TEST_F(PaletteTest, DistanceHalvesDifferencesTowardMinusInfinity) {
    struct Case {
        const char* name;
        Rgb entry, target;
        uint32_t distance;
    } cases[] = {
        {"red_plus_one_halves_to_zero", {102, 50, 50}, {101, 50, 50}, 0},
        {"red_minus_one_halves_to_minus_one", {100, 50, 50}, {101, 50, 50}, 900},
        {"green_minus_one", {50, 49, 50}, {50, 50, 50}, 2025},
        {"blue_minus_one", {50, 50, 49}, {50, 50, 50}, 625},
        {"red_plus_three", {53, 50, 50}, {50, 50, 50}, 900},
        {"largest", {0, 0, 0}, {255, 255, 255}, 58163200},
        {"largest_positive", {255, 255, 255}, {0, 0, 0}, 127 * 127 * (900 + 2025 + 625)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pal_ResetForTest();
        set(1, c.entry);
        pal_Set();
        // A range of one entry forces the answer, so the distance is that of the entry just set.
        PalNearest n = pal_FindNearestInRange(c.target.r, c.target.g, c.target.b, 1, 1);
        EXPECT_EQ(n.entry, 1u);
        EXPECT_EQ(n.distance, c.distance);
    }
}

// In equal_distance, entries 30 and 40 are 2 below the target in red and entry 20 is 2 above; all
// halve to a magnitude of 1 and cost 900, so 20 wins although it is set last. In
// green_weighs_most, 30 off in red costs (15 * 30) squared = 202500, against 8100 for 4 off in
// green.
TEST_F(PaletteTest, TheSearchFindsTheNearestAndTiesGoToTheLowestEntry) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<uint32_t, Rgb>> entries;
        Rgb target;
        uint32_t entry, distance;
    } cases[] = {
        {"exact_match", {{7, {10, 20, 30}}, {200, {10, 20, 30}}}, {10, 20, 30}, 7, 0},
        {"halving_asymmetry", {{5, {100, 90, 90}}, {9, {102, 90, 90}}}, {101, 90, 90}, 9, 0},
        {"equal_distance", {{40, {60, 90, 90}}, {30, {60, 90, 90}}, {20, {64, 90, 90}}}, {62, 90, 90}, 20, 900},
        {"green_weighs_most", {{3, {70, 100, 100}}, {4, {100, 96, 100}}}, {100, 100, 100}, 4, 4 * 2025},
        {"first_is_best", {{1, {250, 250, 250}}}, {250, 250, 250}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries left from the row before could otherwise win this search.
        pal_ResetForTest();
        for (const auto& [entry, rgb] : c.entries) set(entry, rgb);
        pal_Set();
        PalNearest n = pal_FindNearestInRange(c.target.r, c.target.g, c.target.b, 1, 254);
        EXPECT_EQ(n.entry, c.entry);
        EXPECT_EQ(n.distance, c.distance);
    }
}

TEST_F(PaletteTest, EntriesOutsideTheRangeAreNeverReturned) {
    set(0, {255, 255, 255});
    set(255, {255, 255, 255});
    set(128, {250, 250, 250});
    pal_Set();
    // Entries 0 and 255 match white exactly, yet the range leaves them out and the slightly darker
    // 128 must win.
    PalNearest n = pal_FindNearestInRange(255, 255, 255, 1, 254);
    EXPECT_EQ(n.entry, 128u);
    EXPECT_EQ(n.distance, 3u * 3 * (900 + 2025 + 625));   // -5 halves to -3
    // Both ends of a range are inclusive, so a start equal to the last is valid, even at 0 and
    // 255.
    EXPECT_EQ(pal_FindNearestInRange(255, 255, 255, 0, 0).entry, 0u);
    EXPECT_EQ(pal_FindNearestInRange(255, 255, 255, 255, 255).entry, 255u);
}

TEST_F(PaletteTest, AnEmptyOrOutsideRangeIsFatal) {
    // The first two ranges are empty; the others run past entry 255. UINT32_MAX also catches a
    // check that adds one to the last entry and wraps to 0.
    const std::pair<uint32_t, uint32_t> ranges[] = {{5, 4}, {1, 0}, {0, UINT32_MAX}, {1, 256}};
    for (const auto& [start, last] : ranges) {
        SCOPED_TRACE(testing::Message() << start << ".." << last);
        // The exit happens in a child process, so the loop goes on to the next range.
        EXPECT_EXIT(pal_FindNearestInRange(0, 0, 0, start, last), testing::ExitedWithCode(1),
                    "ZMX Player: PALMGR: Start/Last Color Range Error\r\n");
    }
}
}

namespace {
// the distance written out from its definition, without tables
uint32_t referenceDistance(const uint8_t* e, Rgb t) {
    auto term = [](int a, int b, int w) {
        int d = a - b;
        // Integer division truncates toward zero and would turn -5 into -2; adding one to the
        // magnitude first gives -3.
        int h = d >= 0 ? d / 2 : -((-d + 1) / 2);   // floor of d / 2
        return uint32_t(w * std::abs(h)) * uint32_t(w * std::abs(h));
    };
    return term(e[0], t.r, 30) + term(e[1], t.g, 45) + term(e[2], t.b, 25);
}

TEST_F(PaletteTest, TheSearchAgreesWithAPlainScanOverRandomPalettes) {
    uint32_t seed = 12345;
    // The fixed seed makes every run repeat the same palettes. The upper 16 bits are taken because
    // the low bits of such a generator repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        uint8_t* image = pal_ImagePalette();
        // few distinct levels, so that ties are common
        for (uint32_t i = 0; i < kPalBytes; ++i) image[i] = uint8_t((next() % 8) * 36);
        pal_Set();
        // Braces evaluate their items left to right, so the three draws always land in the same
        // channels.
        Rgb t{uint8_t(next()), uint8_t(next()), uint8_t(next())};
        uint32_t bestEntry = 0, best = UINT32_MAX;
        for (uint32_t p = 1; p <= 254; ++p) {
            uint32_t d = referenceDistance(pal_MainPalette() + p * 3, t);
            // Strictly less keeps the first of equal entries, which is the tie rule the search
            // must follow.
            if (d < best) best = d, bestEntry = p;
        }
        PalNearest n = pal_FindNearestInRange(t.r, t.g, t.b, 1, 254);
        EXPECT_EQ(n.entry, bestEntry);
        EXPECT_EQ(n.distance, best);
    }
}
}
