// The sound at another speed keeps its pitch: a 440 Hz tone played at 0.5x and 2x is still 440 Hz
// in the WAV the headless device played, and lasts the clip's time over the speed. Built where
// the player has its time-stretch library.
#include "clip_suite.h"
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "text_lines.h"
#include "tone_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr double kClipSeconds = 6;

class StretchTest : public testing::Test {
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

TEST_F(StretchTest, TheToneKeepsItsPitchAtHalfAndTwiceTheSpeed) {
    for (const char* speed : {"0.5", "2"}) {
        const double x = std::stod(speed);
        const ZmxplayRun z = test_RunZmxplay(dir, {.args = {"--window", "--no-loop", "--speed", speed, "tone.zmx"},
                                                   .wavName = std::string("played-") + speed + ".wav"});
        ASSERT_EQ(z.exitCode, 0) << z.err;
        std::vector<float> samples;
        uint32_t rate = 0;
        std::string error;
        ASSERT_TRUE(tone_ReadWav(dir + "/played-" + speed + ".wav", samples, rate, error)) << error;
        const ToneFigures f = tone_Measure(samples, rate, 440.0, 0.5);
        SCOPED_TRACE(std::string(speed) + "x: " + tone_Describe(f));
        EXPECT_LT(std::abs(f.pitchError), 0.005) << "within half a percent of 440 Hz";
        // the tone lasts the clip's time at the speed (the measure leaves out its first half second
        // and its last twentieth): as many periods as that time holds
        const double seconds = double(f.periods) / 440.0 + 0.55;
        EXPECT_NEAR(seconds, kClipSeconds / x, 0.5);
    }
}

}  // namespace
