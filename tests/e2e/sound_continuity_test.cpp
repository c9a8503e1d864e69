// A long 440 Hz sine encoded by zmx encode, heard through the mixer: in the WAV of zmx export and
// in what the headless player's device played, every period of the tone is as long as it should
// be (a sample lost or repeated at a record's edge shifts a period by a sample) and the pitch is
// right. The figures are printed.
#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "tone_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double kToneHz = 440;
constexpr double kSkipSeconds = 0.5;     // the start, where the mixer's lead fills
constexpr double kPitchLimit = 0.0005;   // 0.05 %
constexpr double kPeriodLimit = 0.5;     // samples: a lost or repeated sample shows as a whole one
constexpr double kPlayedSeconds = 19;    // of the 20 s file: the player loops it after that
constexpr unsigned kRunLimitSeconds = 120;

struct Case {
    const char* name;
    std::vector<std::string> encodeOptions;
};

struct SoundContinuityTest : testing::TestWithParam<Case> {
    std::string dir = test_TempDir();
    std::string video = dir + "/sine.zmx";

    void SetUp() override {
        std::vector<std::string> args{"encode", "pattern:16x16:20", "--tone", "440", "-o", video};
        args.insert(args.end(), GetParam().encodeOptions.begin(), GetParam().encodeOptions.end());
        CommandResult r = test_Run(test_ZmxBin(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    void Check(const std::string& what, const std::vector<float>& samples, uint32_t rate) {
        ToneFigures f = tone_Measure(samples, rate, kToneHz, kSkipSeconds);
        std::printf("%s, %s: %s\n", GetParam().name, what.c_str(), tone_Describe(f).c_str());
        EXPECT_GT(f.periods, size_t(kToneHz * (kPlayedSeconds - 2)));
        EXPECT_LE(f.worstPeriodError, kPeriodLimit);
        EXPECT_LE(std::fabs(f.pitchError), kPitchLimit);
    }

    // the headless player runs SCRIPT; what its device played in the file's first round is checked
    void CheckDevice(const std::string& what, const std::string& script) {
        ZmxplayRun run = test_RunZmxplay(dir, script, video, "device.wav", kRunLimitSeconds);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<float> samples;
        uint32_t rate = 0;
        std::string error;
        ASSERT_TRUE(tone_ReadWav(dir + "/device.wav", samples, rate, error)) << error;
        // the first round only: a loop starts the sound over
        if (samples.size() > size_t(kPlayedSeconds * rate)) samples.resize(size_t(kPlayedSeconds * rate));
        Check(what, samples, rate);
    }
};

TEST_P(SoundContinuityTest, TheExportedWavHasNoPhaseJump) {
    CommandResult r = test_Run(test_ZmxBin(), {"export", video, "--wav", dir + "/export.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<float> samples;
    uint32_t rate = 0;
    std::string error;
    ASSERT_TRUE(tone_ReadWav(dir + "/export.wav", samples, rate, error)) << error;
    Check("zmx export --wav", samples, rate);
}

TEST_P(SoundContinuityTest, TheHeadlessPlayersDeviceHasNoPhaseJump) {
    CheckDevice("headless player's device", "time 19500 key 1\ndialog cancel\n");
}

// A device slow to start (a sound server setting its stream up) stands still for half a second
// after it first plays: the pictures wait for it (the playback clock is held after the first),
// so that their records do not pile up unplayed and get dropped, and what the device plays is as
// continuous as from a device that plays at once.
TEST_P(SoundContinuityTest, ADeviceSlowToStartLosesNothing) {
    CheckDevice("headless player's device, slow to start", "fault sound_slow_start\ntime 20000 key 1\ndialog cancel\n");
}

const Case kTracks[] = {
    {"mono 22050 Hz at 15 frames/s", {}},
    {"mono 22050 Hz at 30 frames/s", {"--fps", "30"}},
    {"stereo 11025 Hz at 30 frames/s", {"--fps", "30", "--stereo", "--rate", "11025"}},
};
std::string TrackName(const testing::TestParamInfo<Case>& i) { return "track" + std::to_string(i.index); }
INSTANTIATE_TEST_SUITE_P(Tracks, SoundContinuityTest, testing::ValuesIn(kTracks), TrackName);
}
