// Display output on the headless device: mode choice, placement, palette, surfaces.
#include "engine_reset.h"
#include "png_read.h"
#include "display/display.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_display.h"
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

struct DisplayTest : testing::Test {
    void SetUp() override {
        unsetenv("ZMX_DISPLAY_MODES");
        unsetenv("ZMX_DISPLAY_DIRECT");
        ASSERT_TRUE(test_ResetEngine());
    }
    void TearDown() override {
        unsetenv("ZMX_DISPLAY_MODES");
        unsetenv("ZMX_DISPLAY_DIRECT");
        disp_ResetForTest();
    }
    // the device lists only these modes ("" for none)
    static void listModes(const char* modes) {
        setenv("ZMX_DISPLAY_MODES", modes, 1);
        disp_Init();
    }
    // the set-up of the player's main loop for a picture of this size
    static void setUp(uint32_t w, uint32_t h, uint32_t depth, uint32_t pageFlip, uint32_t windowed) {
        disp_SetMode(w, h, depth, pageFlip, windowed);
        disp_Centre(w, h);
    }
    static void show(const std::vector<uint8_t>& frame) {
        disp_Blit(frame.data());
        disp_Flip();
    }
};

// a frame of one colour in the frame buffer layout of the depth
std::vector<uint8_t> solidFrame(uint32_t w, uint32_t h, uint32_t depth, Rgb c) {
    std::vector<uint8_t> frame;
    for (uint32_t i = 0; i < w * h; ++i) {
        switch (depth) {
        case 8: frame.push_back(c == kBlack ? 0 : 1); break;   // entry 1 is set to red below
        case 16: {
            uint16_t v = uint16_t(((c[0] >> 3) << g_disp.red.shift) | ((c[1] >> (8 - g_disp.green.bits)) << g_disp.green.shift) |
                                  (c[2] >> 3));
            frame.push_back(uint8_t(v));
            frame.push_back(uint8_t(v >> 8));
            break;
        }
        default:
            frame.insert(frame.end(), {c[2], c[1], c[0]});
            if (depth == 32) frame.push_back(0);
        }
    }
    return frame;
}

// a palette whose entry 1 is red, and whose entries 0 and 255 say green and blue
std::vector<uint8_t> testPalette() {
    std::vector<uint8_t> pal(768, 0);
    pal[1] = 255;                    // entry 0: green
    pal[3] = 255;                    // entry 1: red
    pal[255 * 3 + 2] = 255;          // entry 255: blue
    return pal;
}

std::string crcOf(const std::vector<uint8_t>& rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", uint32_t(crc32(0L, rgb.data(), uInt(rgb.size()))));
    return text;
}

Rgb pixelAt(uint32_t x, uint32_t y) {
    const HlPicture& p = hl_LastPicture();
    const uint8_t* px = p.rgb.data() + (size_t(y) * p.width + x) * 3;
    return {px[0], px[1], px[2]};
}

// counts the pixels of the shown picture inside and outside a rectangle that differ from the expected colours
int countWrong(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Rgb inside, Rgb outside) {
    const HlPicture& p = hl_LastPicture();
    int wrong = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            if (pixelAt(x, y) != (in ? inside : outside)) ++wrong;
        }
    return wrong;
}

struct ModeCase {
    const char* name;
    const char* modes;
    uint32_t width, height;
    uint32_t modeWidth, modeHeight;
    uint32_t windowed;   // the presentation that results
};

TEST_F(DisplayTest, FullScreenTakesTheSmallestListedModeThatHoldsThePicture) {
    const ModeCase cases[] = {
        {"320_listed", "320x240 400x300 640x480", 320, 240, 320, 240, 0},
        {"next_400", "400x300 512x384 640x480", 320, 240, 400, 300, 0},
        {"next_512", "512x384 640x480 800x600", 320, 240, 512, 384, 0},
        {"next_640", "640x480 1024x768", 320, 240, 640, 480, 0},
        {"only_at_other_depth", "320x240x16 640x480x8", 320, 240, 640, 480, 0},
        {"start_1280_when_listed", "1280x960", 320, 240, 1280, 960, 0},
        {"none_listed_asks_640_refused", "", 320, 240, 640, 480, 1},
        {"wide_640x400", "320x240 640x480 800x600", 640, 400, 640, 480, 0},
        {"taller_than_width_choice", "320x240 400x300 512x384 640x480", 320, 480, 640, 480, 0},
        {"fits_no_mode", "640x480 1280x960", 1600, 1200, 1600, 1200, 1},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        disp_ResetForTest();
        listModes(c.modes);
        setUp(c.width, c.height, 8, 1, 0);
        EXPECT_EQ(g_disp.modeWidth, c.modeWidth);
        EXPECT_EQ(g_disp.modeHeight, c.modeHeight);
        EXPECT_EQ(g_disp.windowed, c.windowed);
        EXPECT_EQ(g_disp.exclusive, c.windowed ? 0u : 1u);
        if (!c.windowed) {
            EXPECT_EQ(g_disp.frameSize, c.width * c.height);
        }
    }
}

struct PlacementCase {
    const char* name;
    const char* modes;     // what the device lists
    const char* script;    // faults of the headless device
    uint32_t width, height, depth, pageFlip, windowed;   // the picture and the presentation asked for
    Rgb colour;
    bool fullScreen;       // what is shown: full-screen or a window, of this size and depth (0: any)
    uint32_t shownWidth, shownHeight, shownBits;
    uint32_t x, y;         // where the picture stands in it
    Rgb around;            // what surrounds it
};

constexpr Rgb kWindowGrey{128, 128, 128};

// Where a picture stands in what is shown: centred in a larger mode (black around it), filling a
// window of its own size, or centred in a window of the mode's size when the mode is refused.
TEST_F(DisplayTest, ThePictureStandsCentredInWhatIsShown) {
    const PlacementCase cases[] = {
        {"small_in_mode_8", "640x480", "", 320, 240, 8, 1, 0, kRed, true, 640, 480, 8, 160, 120, kBlack},
        {"small_in_mode_16", "640x480", "", 320, 240, 16, 1, 0, kRed, true, 640, 480, 16, 160, 120, kBlack},
        {"small_in_mode_24", "640x480", "", 320, 240, 24, 1, 0, kRed, true, 640, 480, 24, 160, 120, kBlack},
        {"small_in_mode_32", "640x480", "", 320, 240, 32, 1, 0, kRed, true, 640, 480, 32, 160, 120, kBlack},
        // a wide picture has forty black lines above and below, with and without page flipping
        {"wide_flipped", "320x240 640x480 800x600", "", 640, 400, 32, 1, 0, kWhite, true, 640, 480, 0, 0, 40, kBlack},
        {"wide_unflipped", "320x240 640x480 800x600", "", 640, 400, 32, 0, 0, kWhite, true, 640, 480, 0, 0, 40, kBlack},
        // the window's client area is the picture, which fills it
        {"window_8", "640x480", "", 320, 240, 8, 1, 1, kRed, false, 320, 240, 0, 0, 0, kRed},
        {"window_16", "640x480", "", 320, 240, 16, 1, 1, kRed, false, 320, 240, 0, 0, 0, kRed},
        {"window_24", "640x480", "", 320, 240, 24, 1, 1, kRed, false, 320, 240, 0, 0, 0, kRed},
        {"window_32", "640x480", "", 320, 240, 32, 1, 1, kRed, false, 320, 240, 0, 0, 0, kRed},
        // nothing listed: 640 x 480 is asked for and refused; or the device refuses it
        {"mode_not_listed", "", "", 320, 240, 8, 1, 0, kRed, false, 640, 480, 0, 160, 120, kWindowGrey},
        {"mode_refused", "640x480", "fault mode_refused", 320, 240, 8, 1, 0, kRed, false, 640, 480, 0, 160, 120,
         kWindowGrey},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        disp_ResetForTest();
        hl_ResetForTest(c.script);
        listModes(c.modes);
        std::vector<uint8_t> pal = testPalette();
        disp_SetPalette(pal.data());
        setUp(c.width, c.height, c.depth, c.pageFlip, c.windowed);
        // the picture's rows, packed at its own width, in a frame buffer of the display's size
        std::vector<uint8_t> frame = solidFrame(c.width, c.height, c.depth, c.colour);
        frame.resize(std::max<size_t>(frame.size(), g_disp.frameSize), 0);
        show(frame);
        const HlPicture& p = hl_LastPicture();
        ASSERT_EQ(p.fullScreen, c.fullScreen);
        ASSERT_EQ(p.width, c.shownWidth);
        ASSERT_EQ(p.height, c.shownHeight);
        if (c.shownBits) {
            EXPECT_EQ(p.bits, c.shownBits);
        }
        EXPECT_EQ(countWrong(c.x, c.y, c.width, c.height, c.colour, c.around), 0);
    }
}

TEST_F(DisplayTest, AWindowHasNoPageFlippingAndATopDownBitmapOfThePicture) {
    listModes("640x480");
    for (uint32_t depth : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(depth);
        setUp(320, 240, depth, 1, 1);
        EXPECT_EQ(g_disp.pageFlip, 0u);
        EXPECT_EQ(g_disp.bitmap.height, -240);
    }
}

TEST_F(DisplayTest, EntriesZeroAndTwoFiftyFiveAreBlackAndWhiteWhateverThePaletteSays) {
    listModes("320x240");
    std::vector<uint8_t> pal = testPalette();
    disp_SetPalette(pal.data());
    EXPECT_EQ(g_disp.palette[1][3], 1);   // a reserved entry
    EXPECT_EQ(g_disp.palette[0][3], 0);
    EXPECT_EQ(g_disp.colourTable[1][2], 255);   // red, stored blue-green-red
    std::vector<uint8_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 320) < 160 ? 0 : 255;
    for (uint32_t windowed : {0u, 1u}) {
        SCOPED_TRACE(windowed);
        setUp(320, 240, 8, 1, windowed);
        show(frame);
        EXPECT_EQ(hl_LastPicture().fullScreen, windowed == 0);
        EXPECT_EQ(countWrong(160, 0, 160, 240, kWhite, kBlack), 0);
    }
}

TEST_F(DisplayTest, PaletteChangeWaitsForTheFlipWithPageFlipping) {
    listModes("320x240");
    std::vector<uint8_t> pal = testPalette();
    disp_SetPalette(pal.data());
    setUp(320, 240, 8, 1, 0);
    std::vector<uint8_t> frame(320 * 240, 1);
    show(frame);
    EXPECT_EQ(pixelAt(0, 0), kRed);

    pal[3] = 0, pal[5] = 255;   // entry 1 becomes blue
    disp_SetPalette(pal.data());
    EXPECT_EQ(hl_SurfacePalette()[1][0], 255) << "the surfaces still have the old colours";
    disp_Blit(frame.data());
    EXPECT_EQ(hl_SurfacePalette()[1][2], 0);
    disp_Flip();
    EXPECT_EQ(hl_SurfacePalette()[1][2], 255);
    EXPECT_EQ(pixelAt(0, 0), (Rgb{0, 0, 255})) << "the new colours come with the flipped frame";
}

TEST_F(DisplayTest, PaletteChangeIsImmediateWithoutPageFlippingAndSurvivesAWindow) {
    listModes("320x240");
    std::vector<uint8_t> pal = testPalette();
    disp_SetPalette(pal.data());
    setUp(320, 240, 8, 0, 0);
    pal[3] = 0, pal[4] = 255;   // entry 1 becomes green
    disp_SetPalette(pal.data());
    EXPECT_EQ(hl_SurfacePalette()[1][1], 255);

    // a palette set while windowed reaches the surfaces when full-screen comes back
    setUp(320, 240, 8, 0, 1);
    pal[4] = 0, pal[5] = 255;   // entry 1 becomes blue
    disp_SetPalette(pal.data());
    setUp(320, 240, 8, 0, 0);
    show(std::vector<uint8_t>(320 * 240, 1));
    EXPECT_EQ(pixelAt(5, 5), (Rgb{0, 0, 255}));
}

TEST_F(DisplayTest, RefusedModeGivesAWindowOfTheModeSize) {
    listModes("");   // nothing listed: 640 x 480 is asked for and refused
    setUp(320, 240, 8, 1, 0);
    EXPECT_EQ(g_disp.windowed, 1u);
    EXPECT_EQ(g_disp.exclusive, 0u);
    EXPECT_EQ(g_disp.displayWidth, 640u);
    EXPECT_EQ(g_disp.displayHeight, 480u);
    EXPECT_EQ(g_disp.frameSize, 640u * 480u);
}

TEST_F(DisplayTest, SuspendLeavesFullScreenForAWindowAndResumeReturnsWithoutPageFlip) {
    listModes("640x480");
    setUp(320, 240, 16, 1, 0);
    disp_Suspend();
    EXPECT_EQ(g_disp.suspended, 1u);
    EXPECT_EQ(g_disp.windowed, 1u);
    EXPECT_EQ(g_disp.displayWidth, 640u);
    disp_Resume();
    EXPECT_EQ(g_disp.suspended, 0u);
    EXPECT_EQ(g_disp.windowed, 0u);
    EXPECT_EQ(g_disp.exclusive, 1u);
    EXPECT_EQ(g_disp.modeWidth, 640u);
    EXPECT_EQ(g_disp.pageFlip, 0u);

    setUp(320, 240, 16, 1, 1);   // in a window there is nothing to leave
    disp_Suspend();
    EXPECT_EQ(g_disp.suspended, 0u);
    disp_Resume();
    EXPECT_EQ(g_disp.windowed, 1u);
}

struct CentreCase {
    const char* name;
    uint32_t picture, display;
    int32_t dest, src, size;
};

TEST_F(DisplayTest, CentrePlacesEachAxisOnItsOwn) {
    const CentreCase cases[] = {
        {"equal", 320, 320, 0, 0, 320},
        {"smaller", 320, 640, 160, 0, 320},
        {"smaller_odd_margin", 320, 325, 2, 0, 320},
        {"larger_middle_shown", 640, 320, 0, 160, 320},
        {"larger_odd", 645, 640, 0, 2, 640},
    };
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_disp.displayWidth = c.display;
        g_disp.displayHeight = 100;
        disp_Centre(c.picture, 100);
        EXPECT_EQ(g_disp.placement.destX, c.dest);
        EXPECT_EQ(g_disp.placement.srcX, c.src);
        EXPECT_EQ(g_disp.placement.width, c.size);
        EXPECT_EQ(g_disp.placement.destY, 0);
        EXPECT_EQ(g_disp.placement.height, 100);
    }
}

struct LayoutCase {
    const char* name;
    uint32_t depth, windowed;
    ColourField red, green, blue;
};

TEST_F(DisplayTest, ColourLayoutComesFromTheWindowBitmapOrTheSurface) {
    listModes("640x480");
    const LayoutCase cases[] = {
        {"window_16", 16, 1, {10, 5}, {5, 5}, {0, 5}},
        {"window_32", 32, 1, {16, 8}, {8, 8}, {0, 8}},
        {"surface_16", 16, 0, {11, 5}, {5, 6}, {0, 5}},
        {"surface_24", 24, 0, {16, 8}, {8, 8}, {0, 8}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(640, 480, c.depth, 1, c.windowed);
        EXPECT_EQ(g_disp.red.shift, c.red.shift);
        EXPECT_EQ(g_disp.red.bits, c.red.bits);
        EXPECT_EQ(g_disp.green.shift, c.green.shift);
        EXPECT_EQ(g_disp.green.bits, c.green.bits);
        EXPECT_EQ(g_disp.blue.shift, c.blue.shift);
        EXPECT_EQ(g_disp.blue.bits, c.blue.bits);
    }
}

TEST_F(DisplayTest, BlitClipsToTheDisplayAndCopiesRowsThroughThePitch) {
    listModes("320x240");
    setUp(320, 240, 32, 0, 0);
    // a placement that runs past the display is cut at its edge
    g_disp.placement = {300, 230, 0, 0, 64, 64};
    g_disp.pictureWidth = 64;
    g_disp.pictureHeight = 64;
    disp_Blit(solidFrame(64, 64, 32, kWhite).data());
    EXPECT_EQ(countWrong(300, 230, 20, 10, kWhite, kBlack), 0);

    g_disp.placement = {320, 0, 0, 0, 10, 10};   // nothing inside: nothing drawn, nothing shown
    HlPicture before = hl_LastPicture();
    disp_Blit(solidFrame(10, 10, 32, kRed).data());
    EXPECT_EQ(hl_LastPicture().rgb, before.rgb);
}

struct DirectCase {
    const char* name;
    const char* modes;
    uint32_t displayWidth, displayHeight;   // the display set up
    uint32_t pictureWidth, pictureHeight;   // the picture centred in it (larger: cut at the edges)
    uint32_t depth, pageFlip;
};

// A device that reads the frame buffer itself (showFrame) shows the same pictures as the frames
// the engine copies into its surfaces: placed in a larger mode, cut from a larger picture, through
// the palette, with and without page flipping. A picture of random bytes catches any pixel out
// of place.
TEST_F(DisplayTest, AFrameTheDeviceReadsItselfLooksAsOneCopiedIntoTheSurface) {
    const DirectCase cases[] = {
        {"same_size_8", "320x240", 320, 240, 320, 240, 8, 1},
        {"same_size_32_unflipped", "320x240", 320, 240, 320, 240, 32, 0},
        {"in_larger_mode_16", "640x480", 320, 240, 320, 240, 16, 1},
        {"in_larger_mode_24_unflipped", "640x480", 320, 240, 320, 240, 24, 0},
        {"cut_from_larger_32", "320x240", 320, 240, 400, 300, 32, 1},
        {"cut_from_larger_8_unflipped", "640x480", 320, 240, 336, 250, 8, 0},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frames[2];
        uint32_t seed = 7;
        for (auto& f : frames) {
            f.resize(size_t(c.pictureWidth) * c.pictureHeight * (c.depth / 8));
            for (auto& b : f) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        }
        std::vector<uint8_t> shown[2];
        uint32_t presented[2] = {};
        for (int direct = 0; direct < 2; ++direct) {
            disp_ResetForTest();
            hl_ResetForTest();
            if (direct) setenv("ZMX_DISPLAY_DIRECT", "1", 1);
            listModes(c.modes);
            std::vector<uint8_t> pal = testPalette();
            disp_SetPalette(pal.data());
            disp_SetMode(c.displayWidth, c.displayHeight, c.depth, c.pageFlip, 0);
            disp_Centre(c.pictureWidth, c.pictureHeight);
            ASSERT_EQ(g_disp.windowed, 0u);
            show(frames[0]);
            show(frames[1]);
            shown[direct] = hl_LastPicture().rgb;
            presented[direct] = hl_PresentedFrames();
            unsetenv("ZMX_DISPLAY_DIRECT");
        }
        EXPECT_EQ(presented[1], presented[0]);
        EXPECT_TRUE(shown[1] == shown[0]) << "the pictures differ";
    }
}

// the engine hands the frame over instead of locking a surface for it
TEST_F(DisplayTest, AFrameTheDeviceReadsItselfNeedsNoLockedSurface) {
    listModes("320x240");
    setenv("ZMX_DISPLAY_DIRECT", "1", 1);
    for (uint32_t pageFlip : {0u, 1u}) {
        SCOPED_TRACE(pageFlip);
        setUp(320, 240, 32, pageFlip, 0);
        show(solidFrame(320, 240, 32, kWhite));
        hl_ResetForTest("fault lock_fail");
        show(solidFrame(320, 240, 32, kRed));
        EXPECT_EQ(hl_PresentedFrames(), 1u);
        EXPECT_EQ(countWrong(0, 0, 320, 240, kRed, kRed), 0);
    }
    unsetenv("ZMX_DISPLAY_DIRECT");
}

TEST_F(DisplayTest, RefreshPaintsTheWindowBackgroundAndClearsSurfaces) {
    listModes("320x240");
    setUp(320, 240, 24, 0, 1);
    show(solidFrame(320, 240, 24, kRed));
    disp_Refresh();
    EXPECT_EQ(countWrong(0, 0, 0, 0, kRed, Rgb{128, 128, 128}), 0);

    setUp(320, 240, 24, 1, 0);
    show(solidFrame(320, 240, 24, kRed));
    disp_Refresh();   // clears both surfaces; the cleared front shows
    EXPECT_EQ(countWrong(0, 0, 0, 0, kRed, kBlack), 0);
    disp_Flip();
    EXPECT_EQ(countWrong(0, 0, 0, 0, kRed, kBlack), 0);
}

TEST_F(DisplayTest, ShutdownGivesTheScreenBack) {
    listModes("320x240");
    setUp(320, 240, 8, 1, 0);
    ASSERT_EQ(g_disp.exclusive, 1u);
    disp_Shutdown();
    EXPECT_EQ(g_disp.exclusive, 0u);
    EXPECT_EQ(g_disp.hasFront, 0u);
    EXPECT_EQ(g_disp.deviceOpen, 0u);
}
TEST_F(DisplayTest, ScriptedRefusalOfTheModeLastsForOneSetUp) {
    listModes("640x480");
    hl_ResetForTest("fault mode_refused");
    setUp(320, 240, 8, 1, 0);
    EXPECT_EQ(g_disp.windowed, 1u);
    EXPECT_EQ(g_disp.exclusive, 0u);

    setUp(320, 240, 8, 1, 0);   // the fault is used up: the next F gets the mode
    EXPECT_EQ(g_disp.exclusive, 1u);
    EXPECT_EQ(g_disp.modeWidth, 640u);
}

TEST_F(DisplayTest, FailedLockSkipsTheFrameAndTheNextOneIsShown) {
    listModes("320x240");
    for (uint32_t pageFlip : {0u, 1u}) {
        SCOPED_TRACE(pageFlip);
        setUp(320, 240, 32, pageFlip, 0);
        show(solidFrame(320, 240, 32, kRed));
        show(solidFrame(320, 240, 32, kWhite));
        hl_ResetForTest("fault lock_fail");
        show(solidFrame(320, 240, 32, kRed));
        EXPECT_EQ(hl_PresentedFrames(), 0u) << "nothing new is shown, not even the frame before last";
        EXPECT_EQ(countWrong(0, 0, 320, 240, kWhite, kWhite), 0);
        show(solidFrame(320, 240, 32, kRed));
        EXPECT_EQ(hl_PresentedFrames(), 1u);
        EXPECT_EQ(countWrong(0, 0, 320, 240, kRed, kRed), 0);
    }
}

TEST_F(DisplayTest, LostSurfaceIsRestoredAndClearedBeforeTheFrameIsDrawn) {
    listModes("640x480");
    for (uint32_t pageFlip : {0u, 1u}) {
        SCOPED_TRACE(pageFlip);
        setUp(320, 240, 24, pageFlip, 0);
        show(solidFrame(320, 240, 24, kRed));
        std::vector<std::string> log;
        hl_SetLogSinkForTest(&log);
        hl_ResetForTest("fault surface_lost");
        show(solidFrame(320, 240, 24, kWhite));
        hl_SetLogSinkForTest(nullptr);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], pageFlip ? "display back lost" : "display front lost");
        EXPECT_EQ(countWrong(160, 120, 320, 240, kWhite, kBlack), 0);
    }
}

TEST_F(DisplayTest, MissingDisplayDeviceIsReportedWhenFullScreenIsAskedFor) {
    hl_ResetForTest("fault display_missing on");
    disp_Init();   // silent
    EXPECT_EQ(g_disp.initialised, 0u);
    disp_SetMode(320, 240, 8, 1, 1);   // a window needs no device
    EXPECT_EQ(g_disp.windowed, 1u);
    EXPECT_EXIT(setUp(320, 240, 8, 1, 0), testing::ExitedWithCode(1),
                "^Software Error: DDCreate: Please Install Direct X\n");
}

TEST_F(DisplayTest, LogAndCaptureHoldEveryPresentedPicture) {
    listModes("320x240 640x480");
    std::vector<uint8_t> pal = testPalette();
    disp_SetPalette(pal.data());
    std::string dir = testing::TempDir() + "display-capture";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    setenv("ZMX_CAPTURE_DIR", dir.c_str(), 1);
    std::vector<std::string> log;
    hl_SetLogSinkForTest(&log);
    setUp(320, 240, 8, 0, 1);
    std::vector<uint8_t> frame(320 * 240, 1);
    show(frame);
    setUp(320, 240, 8, 0, 0);
    show(frame);
    disp_Shutdown();
    hl_SetLogSinkForTest(nullptr);
    unsetenv("ZMX_CAPTURE_DIR");

    std::vector<uint8_t> red(320 * 240 * 3);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    const std::string redCrc = crcOf(red), blackCrc = crcOf(std::vector<uint8_t>(red.size(), 0));
    const std::vector<std::string> expected = {
        "display window 320x240x8",
        "present 1 320x240x8 window crc=" + redCrc,
        "display fullscreen 320x240x8",
        "present 2 320x240x8 fullscreen crc=" + blackCrc,   // the cleared surface
        "present 3 320x240x8 fullscreen crc=" + redCrc,
        "display desktop",
    };
    std::vector<std::string> shown;   // the display's own lines, without the window's
    for (const std::string& line : log)
        if (line.starts_with("display ") || line.starts_with("present ")) shown.push_back(line);
    EXPECT_EQ(shown, expected);

    PngPicture picture;
    ASSERT_TRUE(test_ReadPng(dir + "/frame-000003.png", picture));
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    EXPECT_EQ(picture.rgb, red);
}
}  // namespace
