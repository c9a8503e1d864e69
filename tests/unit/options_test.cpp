// The player's long options: times, and the words they leave to the command-line parser.
#include "shell/cmdline.h"
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A field after a colon must stay below 60, but a lone number may exceed it: 90 is 90000 ms while
// 1:60 is rejected. 2:03:04 adds up as 7200 + 180 + 4 = 7384 seconds.
TEST(OptionsTest, TimesAreSecondsMinutesOrHours) {
    const struct {
        const char* text;
        bool ok;
        uint64_t ms;
    } cases[] = {
        {"0", true, 0},          {"5", true, 5000},         {"90", true, 90000},     {"1:02", true, 62000},
        {"1:02.5", true, 62500}, {"0.25", true, 250},       {"0:00:07", true, 7000}, {"2:03:04", true, 7384000},
        {"1:60", false, 0},      {"1:02:60", false, 0},     {"1:2:3:4", false, 0},   {"", false, 0},
        {"-5", false, 0},        {"5s", false, 0},          {"1.", false, 0},        {":5", false, 0},
        {"5:", false, 0},        {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so an accepted time that is never written back shows as a
        // mismatch.
        uint64_t ms = 12345;
        EXPECT_EQ(opt_ParseTime(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

// the options are taken out; names and switches reach the parser as before, and after -- every
// word is a name
TEST(OptionsTest, OptionsLeaveNamesAndSwitchesToTheParser) {
    opt_ResetForTest();
    cmd_ResetForTest();
    std::vector<std::string> words = {"zmxplay", "--window", "/W12", "--volume", "40", "a.zmx",
                                      "--start=1:00", "--", "--mute", "/X"};
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change while argv is in use.
    for (std::string& w : words) argv.push_back(w.data());
    opt_Parse(int(argv.size()), argv.data());
    const PlayerOptions& o = opt_Get();
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.volume, 40u);
    EXPECT_EQ(o.startMs, 60000u);
    EXPECT_FALSE(o.mute);
    // Has to follow opt_Parse, which supplies namesFrom.
    cmd_BuildText(int(argv.size()), argv.data(), o.namesFrom);
    cmd_SetDefaultExtension(0, ".ZMX");
    cmd_Parse();
    // 40 belongs to --volume and /W12 is a switch, which leaves a.zmx, --mute and /X; the last two
    // have no extension and gain .ZMX.
    ASSERT_EQ(cmd_FileCount(), 3u);
    EXPECT_STREQ(cmd_FileName(0), "a.zmx");
    EXPECT_STREQ(cmd_FileName(1), "--mute.ZMX");
    EXPECT_STREQ(cmd_FileName(2), "/X.ZMX");
}
}  // namespace
