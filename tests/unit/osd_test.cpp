// On-screen display: texts shown, changed, timed out and hidden, handed to the display device only
// when what is on screen changes, and drawn with the font.
#include "display/osd.h"
#include "engine_reset.h"
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct OsdTest : testing::Test {
    std::vector<std::string> log;
    void SetUp() override {
        ASSERT_TRUE(test_ResetReader());
        osd_ResetForTest();
        osd_Init();
        hl_SetLogSinkForTest(&log);
    }
    void TearDown() override {
        hl_SetLogSinkForTest(nullptr);
        osd_ResetForTest();
    }
};

TEST_F(OsdTest, TextsGoToTheDisplayWhenWhatIsShownChanges) {
    EXPECT_FALSE(osd_Update(0)) << "nothing to show yet";
    osd_Show(OsdSlot::Position, "1:23 / 4:56", 100);
    osd_Show(OsdSlot::Status, "Paused", 0);
    EXPECT_TRUE(osd_Update(10));
    EXPECT_FALSE(osd_Update(20));
    osd_Change(OsdSlot::Position, "1:24 / 4:56");   // the same time: still until 100
    osd_Change(OsdSlot::Info, "not showing");        // a hidden slot stays hidden
    EXPECT_TRUE(osd_Update(30));
    EXPECT_FALSE(osd_Showing(OsdSlot::Info));
    EXPECT_TRUE(osd_Update(100)) << "the position's time is up";
    EXPECT_STREQ(osd_Text(OsdSlot::Position), "");
    EXPECT_TRUE(osd_Showing(OsdSlot::Status)) << "a text without a time stays";
    osd_Hide(OsdSlot::Status);
    EXPECT_TRUE(osd_Update(200));
    EXPECT_EQ(log, (std::vector<std::string>{"osd \"1:23 / 4:56\" \"Paused\"", "osd \"1:24 / 4:56\" \"Paused\"",
                                             "osd \"Paused\"", "osd none"}));
}

// a mark on the bar (the A-B loop's A and B) is a column of the other colour across it, at its place
TEST_F(OsdTest, MarksOnTheBarAreColumnsOfTheOtherColour) {
    osd_Show(OsdSlot::Position, "0:10 / 0:40", 0);
    osd_SetBar(OsdSlot::Position, 20, 40);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> plain = osd_CoverageForTest(OsdSlot::Position, &w, &h);
    ASSERT_GT(w * h, 0u);
    osd_SetBarMarks(OsdSlot::Position, 10, 30);
    uint32_t w2 = 0, h2 = 0;
    const std::vector<uint8_t> marked = osd_CoverageForTest(OsdSlot::Position, &w2, &h2);
    ASSERT_EQ(w2, w);
    ASSERT_EQ(h2, h);
    // the columns that changed, and in how many rows
    std::vector<uint32_t> changedRows(w, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (plain[size_t(y) * w + x] != marked[size_t(y) * w + x]) ++changedRows[x];
    std::vector<uint32_t> columns;
    for (uint32_t x = 0; x < w; ++x)
        if (changedRows[x]) columns.push_back(x);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(changedRows[columns[0]], changedRows[columns[1]]) << "both across the bar's inside";
    EXPECT_GE(changedRows[columns[0]], 2u);
    // A at a quarter and B at three quarters of the bar: the gap between them is half of it
    const uint32_t gap = columns[1] - columns[0];
    EXPECT_NEAR(double(columns[0] + gap / 2), double(w) / 2, 2.0) << "the two about the bar's middle";
    osd_SetBarMarks(OsdSlot::Position, kOsdNoMark, kOsdNoMark);
    EXPECT_EQ(osd_CoverageForTest(OsdSlot::Position, &w, &h), plain) << "cleared: the plain bar again";
}

TEST_F(OsdTest, TheFontIsLoadedFromTheSystemsFonts) {
    // the font package is one of the build's dependencies (scripts/install-deps)
    EXPECT_TRUE(osd_HasFont());
}
}  // namespace
