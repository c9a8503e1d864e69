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

TEST_F(OsdTest, TheFontIsLoadedFromTheSystemsFonts) {
    // the font package is one of the build's dependencies (scripts/install-deps)
    EXPECT_TRUE(osd_HasFont());
}
}  // namespace
