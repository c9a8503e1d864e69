// Speed: the pictures follow a clock at the speed; [ and ] step by 10 %, Backspace goes back to 1x,
// and the texts name the speed. (The pitch kept is stretch_test's.)
#include "clip_suite.h"
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
class SpeedTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        ASSERT_NO_FATAL_FAILURE(test_EncodeClip(s_clips + "/tone.zmx", "pattern:64x48:6",
                                                {"--depth", "24", "--fps", "10", "--tone", "440", "--rate", "22050"}));
    }
    std::string dir = test_TempDir();
    void SetUp() override { std::filesystem::create_symlink(s_clips + "/tone.zmx", dir + "/tone.zmx"); }
};

// the pictures by a time of the clock: at 2x twice as many as at 1x, at 0.5x half
TEST_F(SpeedTest, ThePicturesFollowTheClockAtTheSpeed) {
    const struct {
        const char* speed;
        int pictures;   // shown in the first 2 s
    } cases[] = {{"1", 20}, {"2", 40}, {"0.5", 10}, {"1.5", 30}};
    for (const auto& c : cases) {
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = "time 2000 key 16\n", .args = {"--window", "--speed", c.speed, "tone.zmx"}});
        ASSERT_EQ(z.exitCode, 0) << z.err;
        EXPECT_NEAR(double(test_Pictures(test_Lines(z.log)).size()), c.pictures, 2.0) << c.speed;
    }
}

TEST_F(SpeedTest, TheKeysStepByTenPercentAndTheTextsSaySo) {
    // [ three times, ] once, then Backspace (each key a frame later than the one before, since the
    // character it types takes a place in the queue); the position names a speed other than 1x
    const ZmxplayRun z = test_RunZmxplay(
        dir, {.script = "frame 3 key 26\nframe 4 key 26\nframe 5 key 26\nframe 6 key 27\nframe 8 key 14\nframe 9 key 16\n",
              .args = {"--window", "--no-audio", "tone.zmx"}});
    ASSERT_EQ(z.exitCode, 0) << z.err;
    EXPECT_EQ(test_Starting(test_Lines(z.log), "osd "),
              (std::vector<std::string>{"osd \"0:00 / 0:06 (0.91x)\" \"Speed 0.91x\"", "osd \"0:00 / 0:06 (0.83x)\" \"Speed 0.83x\"",
                                        "osd \"0:00 / 0:06 (0.75x)\" \"Speed 0.75x\"", "osd \"0:00 / 0:06 (0.83x)\" \"Speed 0.83x\"",
                                        "osd \"0:01 / 0:06 (0.83x)\" \"Speed 0.83x\"", "osd \"0:01 / 0:06\" \"Speed 1.00x\""}));
}
}  // namespace
