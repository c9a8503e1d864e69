// zmx export --wav: the sound track of writer-made files, mixed under the export timing rule,
// against samples worked out by hand (gain 76 at the centre, sums halved every frame).
#include "format/bytes.h"
#include "paths.h"
#include "run_command.h"
#include "wav_read.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {
using Wav = TestWav;

std::vector<int> Lefts16(const Bytes& d) {
    std::vector<int> v;
    for (size_t i = 0; i + 4 <= d.size(); i += 4) v.push_back(int16_t(bytes_Read16(&d[i])));
    return v;
}
std::vector<int> Rights16(const Bytes& d) {
    std::vector<int> v;
    for (size_t i = 0; i + 4 <= d.size(); i += 4) v.push_back(int16_t(bytes_Read16(&d[i + 2])));
    return v;
}

struct ExportWavTest : testing::Test {
    std::string dir = test_TempDir();

    Wav run(const ZmxWriter& w, std::vector<std::string> options) {
        std::string file = dir + "/in.zmx", out = dir + "/out.wav";
        EXPECT_TRUE(w.save(file));
        std::vector<std::string> args{"export", file, "--wav", out};
        args.insert(args.end(), options.begin(), options.end());
        CommandResult r = test_Run(test_ZmxBin(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return test_ParseWav(test_ReadFile(out));
    }
};

// Interval 1 at 22050 Hz: floor(22050 / 120) = 183 frames after the first frame, 367 in all after
// the second. The record plays bytes 1 to 3 (+100, -100, 0) at gain 76 on both sides; the sound
// after the last frame is never mixed.
TEST_F(ExportWavTest, MonoRecordAtLevelTwoDecaysToMinusOne) {
    ZmxWriter w;
    w.header(4, 4, 1)
        .audioMono(zmxw_SoundRecord({0, 228, 28, 128}))
        .frame8({zmxw_Solid8(1)})
        .frame8({zmxw_Solid8(2)})
        .audioMono(zmxw_SoundRecord(Bytes(64, 255)));
    Wav wav = run(w, {});
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.byteRate, 88200u);
    EXPECT_EQ(wav.blockAlign, 4);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.data.size(), 367u * 4);

    // sums 3800, -1900, -950, -475, -238, ... -1 (an arithmetic halving never reaches 0), doubled
    std::vector<int> expected = {7600, -3800, -1900, -950, -476, -238, -120, -60, -30, -16, -8, -4, -2};
    expected.resize(367, -2);
    EXPECT_EQ(Lefts16(wav.data), expected);
    EXPECT_EQ(Rights16(wav.data), expected);
}

// A header between two frames silences the video's channels at once: the steady sum of 7599
// (a constant +100 at gain 76) halves from the first output frame of the second frame on.
TEST_F(ExportWavTest, HeaderStopsTheSoundAtOnce) {
    ZmxWriter w;
    w.header(4, 4, 1)
        .audioMono(zmxw_SoundRecord(Bytes(1001, 228)))
        .frame8({zmxw_Solid8(1)})
        .header(4, 4, 1)
        .frame8({zmxw_Solid8(2)});
    Wav wav = run(w, {});
    ASSERT_EQ(wav.data.size(), 367u * 4);
    std::vector<int> rise = {3800, 5700, 6650, 7125, 7362, 7481, 7540, 7570, 7585, 7592, 7596, 7598};
    std::vector<int> fall = {3799, 1899, 949, 474, 237, 118, 59, 29, 14, 7, 3, 1};
    std::vector<int> expected;
    for (int s : rise) expected.push_back(2 * s);
    expected.resize(183, 2 * 7599);
    for (int s : fall) expected.push_back(2 * s);
    expected.resize(367, 0);
    EXPECT_EQ(Lefts16(wav.data), expected);
}

// 8-bit mono at 11025 Hz: both records of a two-channel payload play front centre, each for one
// frame (step 1024 over a 2-byte record); each output is ((left + right) >> 9) + 128. Interval 8:
// floor(8 x 11025 / 120) = 735 frames.
TEST_F(ExportWavTest, StereoPayloadInEightBitMonoAtRateShiftTwo) {
    ZmxWriter w;
    w.header(4, 4, 8).audioStereo(zmxw_SoundRecord({0, 228}), zmxw_SoundRecord({0, 178})).frame8({zmxw_Solid8(1)});
    Wav wav = run(w, {"--mono8", "--rate-shift", "2"});
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 11025u);
    EXPECT_EQ(wav.byteRate, 11025u);
    EXPECT_EQ(wav.blockAlign, 1);
    EXPECT_EQ(wav.bits, 8);
    // each side: 76 x 100 + 76 x 50 = 11400, halved: 5700, 2850, 1425, 712, 356, ...
    const uint8_t first[] = {128 + 22, 128 + 11, 128 + 5, 128 + 2, 128 + 1};
    Bytes expected(735, 128);
    std::copy(std::begin(first), std::end(first), expected.begin());
    EXPECT_EQ(wav.data, expected);
}
}  // namespace
