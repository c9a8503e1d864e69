// The sound a user hears from zmxplay, end to end on the headless backend: the WAV of everything
// the device played (ZMX_AUDIO_OUT) against `zmx export --wav` of the same file, which mixes the
// same records under the export's own timing. The device starts later, is cut at every loop (the
// sixth of a second mixed ahead is never played) and loops the file, so the export's stream is
// looked for inside it rather than compared from the first byte.
#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "wav_read.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {
constexpr unsigned kRunLimitSeconds = 30;   // a player that never ends is killed and the test fails
constexpr uint32_t kInterval = 8;           // 15 frames a second
constexpr uint32_t kFrames = 20;
constexpr uint32_t kLeadRecords = 4;        // records stored before the first frame
constexpr uint32_t kEscAtMs = 3000;         // the script's Esc: two rounds of the file and a part
constexpr uint32_t kSkip = 32;              // output frames at a record start that may still carry
                                            // the sums of what played before
constexpr uint32_t kAnchor = 64;            // output frames looked for to find the stream

struct Wav {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<uint32_t> frames;   // each output frame's bytes, little-endian, as one number
};

// a PCM WAV as the headless device and the export write it, each frame read as one number
Wav ReadWav(const std::string& path) {
    SCOPED_TRACE(path);
    TestWav t = test_ParseWav(test_ReadFile(path));
    Wav w;
    w.channels = t.channels;
    w.rate = t.rate;
    w.bits = t.bits;
    const int block = t.blockAlign;
    EXPECT_EQ(block, w.channels * w.bits / 8);
    if (block < 1 || block > 4) return w;
    for (size_t at = 0; at + block <= t.data.size(); at += block) {
        uint32_t v = 0;
        for (int i = block; i-- > 0;) v = v << 8 | t.data[at + i];   // little-endian, any width
        w.frames.push_back(v);
    }
    return w;
}

// a run of the player in dir, where the setup file (if any) is read from
ZmxplayRun RunPlayer(const std::string& dir, const std::string& script, const std::string& file) {
    return test_RunZmxplay(dir, script, file, "device.wav", kRunLimitSeconds);
}

// record samples that never repeat within a file: a linear congruential walk over 64..191
Bytes PatternSamples(uint32_t& seed, size_t count) {
    Bytes s(count);
    for (uint8_t& b : s) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(64 + (seed >> 16) % 128);
    }
    return s;
}

// A 16 x 16 video of kFrames frames whose records are each one frame interval long (1471 bytes at
// 22050 Hz play 1470 output frames). The first kLeadRecords records come before the first frame and
// one more before each later frame, so the sound is ahead of the pictures by more than the
// device's lead and the channel queue never runs dry, in the player as in the export.
std::string MakeVideo(const std::string& dir, bool stereo) {
    constexpr size_t kRecordBytes = 1471;
    uint32_t seed = 2024;
    auto record = [&] { return zmxw_SoundRecord(PatternSamples(seed, kRecordBytes)); };
    auto audio = [&](ZmxWriter& w) {
        if (stereo) {
            Bytes left = record();
            w.audioStereo(left, record());
        } else {
            w.audioMono(record());
        }
    };
    ZmxWriter w;
    w.header(16, 16, kInterval).palette(zmxw_GreyPalette());
    for (uint32_t i = 0; i < kLeadRecords; ++i) audio(w);
    for (uint32_t f = 0; f < kFrames; ++f) {
        if (f > 0) audio(w);
        w.frame8(zmxw_FrameStream({zmxw_Solid8(uint8_t(f + 1))}));
    }
    std::string path = dir + "/clip.zmx";
    EXPECT_TRUE(w.save(path));
    return path;
}

struct Case {
    const char* name;
    bool stereoPayload;
    int rateShift;
    bool mono8;
    bool reverse;
};

std::string PrintCase(const testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct PlayerSoundTest : testing::TestWithParam<Case> {
    std::string dir = test_TempDir();

    void writeSetup(int outputMode, const Case& c) {
        CommandResult r = test_Run(test_ZmxBin(), {"setup", "write", dir + "/WSETUP.CFG", "--output-mode",
                                                   std::to_string(outputMode), "--rate-shift",
                                                   std::to_string(c.rateShift), "--sample-width",
                                                   c.mono8 ? "0" : "1", "--reverse-stereo", c.reverse ? "1" : "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    Wav exportWav(const std::string& video, const Case& c) {
        std::vector<std::string> args{"export", video, "--wav", dir + "/export.wav", "--rate-shift",
                                      std::to_string(c.rateShift)};
        if (c.mono8) args.push_back("--mono8");
        CommandResult r = test_Run(test_ZmxBin(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadWav(dir + "/export.wav");
    }
};

// swaps the two 16-bit halves of every stereo frame
std::vector<uint32_t> Swapped(std::vector<uint32_t> frames) {
    for (uint32_t& f : frames) f = f >> 16 | f << 16;
    return frames;
}

// Both output modes must give the same sound: mode 1 writes the primary buffer, mode 2 mixes
// into a secondary one that the device plays instead.
void CheckDeviceHeardTheExport(const Wav& device, const Wav& exported, const Case& c, int outputMode) {
    const uint32_t rate = 44100u >> c.rateShift;
    const uint32_t perInterval = rate * kInterval / 120;
    const uint32_t silence = c.mono8 ? 0x80 : 0;
    const std::vector<uint32_t> stream = c.reverse ? Swapped(exported.frames) : exported.frames;
    ASSERT_EQ(stream.size(), size_t(kFrames) * perInterval);
    ASSERT_EQ(device.channels, exported.channels);
    ASSERT_EQ(device.bits, exported.bits);
    ASSERT_EQ(device.rate, rate);

    // the device plays on virtual time for about as long as the run lasts (up to the Esc); a device
    // that also wrote what a buffer played while another one was heard would hold far more
    const size_t played = device.frames.size();
    EXPECT_GE(played, size_t(rate) * (kEscAtMs - 100) / 1000);
    EXPECT_LE(played, size_t(rate) * (kEscAtMs + 100) / 1000);

    // every round of the file plays the stream from its start up to the cut at the loop: at most
    // the device's lead of a sixth of a second and the last interval are lost there
    const size_t mustMatch = stream.size() - kSkip - rate / 6 - perInterval;
    std::vector<size_t> starts;   // where stream[kSkip] stands in the device's output, round by round
    auto from = device.frames.begin();
    for (;;) {
        auto at = std::search(from, device.frames.end(), stream.begin() + kSkip, stream.begin() + kSkip + kAnchor);
        if (at == device.frames.end()) break;
        auto mismatch = std::mismatch(at, device.frames.end(), stream.begin() + kSkip, stream.end());
        size_t matched = size_t(mismatch.first - at);
        // the round cut off by the end of the run need not reach the cut of the loop
        if (mismatch.first != device.frames.end()) {
            EXPECT_GE(matched, mustMatch) << "round " << starts.size() << " (mode " << outputMode << ")";
        }
        starts.push_back(size_t(at - device.frames.begin()));
        from = mismatch.first;
    }
    ASSERT_GE(starts.size(), 2u) << "the device played the file's sound fewer than two times";

    // nothing but silence before the file's sound first starts
    const size_t firstSound = starts[0] - kSkip;
    EXPECT_EQ(size_t(std::count(device.frames.begin(), device.frames.begin() + firstSound, silence)), firstSound);
    // a round lasts as long as the file plays: its frames are paced within an interval of their times
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], stream.size() - perInterval) << "round " << i;
        EXPECT_LE(starts[i] - starts[i - 1], stream.size() + perInterval) << "round " << i;
    }
}

TEST_P(PlayerSoundTest, DeviceWavHoldsTheExportedSoundTrackRoundAfterRound) {
    const Case c = GetParam();
    const std::string video = MakeVideo(dir, c.stereoPayload);
    const Wav exported = exportWav(video, c);
    for (int mode : {1, 2}) {
        SCOPED_TRACE("output mode " + std::to_string(mode));
        writeSetup(mode, c);
        std::filesystem::remove(dir + "/device.wav");
        std::filesystem::remove(dir + "/log.txt");
        ZmxplayRun run = RunPlayer(dir, "time " + std::to_string(kEscAtMs) + " key 1\ndialog cancel\n", "clip.zmx");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        CheckDeviceHeardTheExport(ReadWav(dir + "/device.wav"), exported, c, mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerSoundTest,
                         testing::Values(Case{"Mono16BitStereo", false, 1, false, false},
                                         Case{"TwoChannel16BitStereo", true, 1, false, false},
                                         Case{"TwoChannelReversed", true, 1, false, true},
                                         Case{"Mono8BitMono", false, 1, true, false},
                                         Case{"TwoChannel8BitMono", true, 1, true, false},
                                         Case{"TwoChannelAt11025", true, 2, false, false}),
                         PrintCase);

// Output mode 0: the video plays, but no sound buffer is ever made or played, so nothing is heard.
TEST(PlayerSilentTest, OutputModeZeroPlaysThePicturesWithoutSound) {
    const std::string dir = test_TempDir();
    MakeVideo(dir, false);
    CommandResult setup = test_Run(test_ZmxBin(), {"setup", "write", dir + "/WSETUP.CFG", "--output-mode", "0"});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    ZmxplayRun run = RunPlayer(dir, "time 1000 key 1\ndialog cancel\n", "clip.zmx");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.log.find("\npresent "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("sound "), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(dir + "/device.wav"));
}

// the log's present lines, in order
std::vector<std::string> PresentLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0; (at = log.find("present ", at)) != std::string::npos;) {
        if (at > 0 && log[at - 1] != '\n') {
            ++at;
            continue;
        }
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    return lines;
}

// A device slow to start (it stands still for 500 ms after it first plays) does not keep the
// first picture waiting: the display set-up's cleared screen and the first frame are shown as
// they are on a device that plays at once, and only then is the playback clock held, so that no
// other frame comes before the close at 300 ms, where the other run has shown several.
TEST(PlayerSlowSoundStartTest, TheFirstPictureIsShownAtOnceAndTheClockHeld) {
    const std::string dir = test_TempDir();
    MakeVideo(dir, false);
    ZmxplayRun atOnce = RunPlayer(dir, "time 300 close\n", "clip.zmx");
    ZmxplayRun slow = RunPlayer(dir, "fault sound_slow_start\ntime 300 close\n", "clip.zmx");
    ASSERT_EQ(atOnce.exitCode, 0) << atOnce.err;
    ASSERT_EQ(slow.exitCode, 0) << slow.err;
    const std::vector<std::string> a = PresentLines(atOnce.log), b = PresentLines(slow.log);
    ASSERT_GT(a.size(), 3u) << atOnce.log;
    ASSERT_EQ(b.size(), 2u) << slow.log;
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[1], a[1]);
}
}  // namespace
