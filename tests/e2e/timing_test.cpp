// zmx encode keeps the source's timing at rates that 120 does not divide: over a long run (small
// pictures, so that it is quick) the pictures last as long as the source and the sound as long as
// the pictures, within one frame interval; the frames show the source's pictures by the
// nearest-time rule, and stderr says what was done.
#include "format/wav.h"
#include "mini_json.h"
#include "paths.h"
#include "run_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kSide = 8;   // 8x8 pictures, 4:2:0

struct TimingTest : testing::Test {
    std::string dir = test_TempDir();

    // a stream of count pictures at num/den frames a second; picture i is the grey 16 + 20 * (i % 11)
    std::string y4m(uint32_t num, uint32_t den, uint64_t count) {
        std::string path = dir + "/in-" + std::to_string(num) + "-" + std::to_string(den) + ".y4m";
        std::ofstream out(path, std::ios::binary);
        out << "YUV4MPEG2 W" << kSide << " H" << kSide << " F" << num << ":" << den << " Ip A1:1 C420jpeg\n";
        for (uint64_t i = 0; i < count; ++i) {
            out << "FRAME\n" << std::string(kSide * kSide, char(16 + 20 * (i % 11)))
                << std::string(kSide * kSide / 2, char(128));
        }
        return path;
    }
    JsonValue json(const CommandResult& r) {
        JsonValue v;
        std::string error;
        EXPECT_TRUE(test_ParseJson(r.out, v, &error)) << error << "\n" << r.out;
        return v;
    }
    JsonValue info(const std::string& file) {
        CommandResult r = test_Run(test_ZmxBin(), {"info", file, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return json(r);
    }
};

// 8-bit mono PCM of a sine at 11025 Hz
void WriteWav(const std::string& path, uint64_t samples) {
    const WavFormat format{.rate = 11025, .channels = 1, .bitsPerSample = 8, .blockAlign = 1, .bytesPerSecond = 11025};
    uint8_t header[kWavHeaderBytes];
    wav_WriteHeader(header, format, uint32_t(samples));
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(header), sizeof header);
    for (uint64_t i = 0; i < samples; ++i) o.put(char(128 + std::lround(60 * std::sin(i * 0.1))));
}

// ten minutes at each rate: 29.97 frames/s played at 30 would be 0.6 s short by the end
TEST_F(TimingTest, PicturesAndSoundKeepTheSourcesDurationOverALongRun) {
    struct Case {
        uint32_t num, den;
        uint32_t interval;       // in the file
        const char* note;        // what stderr says; empty for a rate that fits as it is
    } cases[] = {
        {25, 1, 4, "25 fps source: 30 fps in the file (interval 4), 1 picture in 5 shown twice"},
        {30000, 1001, 4, "29.97 fps source: 30 fps in the file (interval 4), 1 picture in 1000 shown twice"},
        {24000, 1001, 5, "23.976 fps source: 24 fps in the file (interval 5), 1 picture in 1000 shown twice"},
        {50, 1, 2, "50 fps source: 60 fps in the file (interval 2), 1 picture in 5 shown twice"},
        {60, 1, 2, ""},
    };
    const double minutes = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        const uint64_t count = uint64_t(minutes * 60 * c.num / c.den);
        const double sourceSeconds = double(count) * c.den / c.num;
        std::string out = dir + "/out.zmx";
        CommandResult r = test_Run(test_ZmxBin(), {"encode", y4m(c.num, c.den, count), "-o", out, "--tone", "440",
                                                   "--rate", "11025", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (*c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        JsonValue e = json(r);
        EXPECT_EQ(e["interval"].number, c.interval);
        EXPECT_EQ(e["source_frames"].number, double(count));
        EXPECT_EQ(e["dropped_frames"].number, 0);
        EXPECT_EQ(e["frames"].number, e["source_frames"].number + e["repeated_frames"].number);

        JsonValue i = info(out);
        const double interval = c.interval / 120.0;
        const double pictures = i["duration_units"].number / 120.0;   // the frames' intervals added up
        const double sound = i["sound"]["samples"].number / 11025.0;
        EXPECT_EQ(i["intervals"].size(), 1u);
        EXPECT_LE(std::fabs(pictures - sourceSeconds), interval) << pictures << " s of pictures";
        EXPECT_LE(std::fabs(sound - pictures), interval) << sound << " s of sound";
    }
}

// the sound of a WAV as long as the source, at 25 frames/s: 10 s of sound against 10 s of pictures
TEST_F(TimingTest, AWavAsLongAsTheSourceEndsWithThePictures) {
    const uint64_t count = 25 * 600;   // ten minutes
    WriteWav(dir + "/sound.wav", 11025 * 600);
    std::string out = dir + "/wav.zmx";
    CommandResult r = test_Run(test_ZmxBin(), {"encode", y4m(25, 1, count), "-o", out, "--wav", dir + "/sound.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("longer than"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("shorter than"), std::string::npos) << r.err;
    JsonValue i = info(out);
    const double pictures = i["duration_units"].number / 120.0, sound = i["sound"]["samples"].number / 11025.0;
    EXPECT_LE(std::fabs(pictures - 600.0), 4 / 120.0) << pictures;
    EXPECT_LE(std::fabs(sound - 600.0), 4 / 120.0) << sound;
}

// which picture each frame shows: the one nearest the frame's time, repeated (25 -> 30) or left
// out (144 -> 120); the greys come back exactly through the 8-bit palette
TEST_F(TimingTest, FramesShowTheNearestPicture) {
    struct Case {
        uint32_t num, count;
        std::vector<uint32_t> shown;   // the source picture of each frame
        const char* note;
    } cases[] = {
        {25, 10, {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9}, "shown twice"},
        {144, 12, {0, 1, 2, 4, 5, 6, 7, 8, 10, 11}, "1 picture in 6 left out"},
        {40, 7, {0, 1, 2, 3, 4, 5, 6}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num);
        std::string out = dir + "/near.zmx", raw = dir + "/near.raw";
        CommandResult r = test_Run(test_ZmxBin(), {"encode", y4m(c.num, 1, c.count), "-o", out, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(json(r)["lossless"].boolean);
        if (*c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
        CommandResult e = test_Run(test_ZmxBin(), {"export", out, "--y4m", raw});
        ASSERT_EQ(e.exitCode, 0) << e.err;
        std::string stream = test_ReadFile(raw);
        size_t at = stream.find('\n') + 1;
        const size_t frame = 6 + 3 * kSide * kSide;   // 4:4:4
        ASSERT_EQ(stream.size() - at, c.shown.size() * frame);
        for (size_t k = 0; k < c.shown.size(); ++k) {
            int luma = uint8_t(stream[at + k * frame + 6]);
            EXPECT_NEAR(luma, 16 + 20 * (c.shown[k] % 11), 1) << "frame " << k;
        }
    }
}
}
