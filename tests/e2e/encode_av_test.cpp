// zmx encode from video files that libavformat reads: MP4, Matroska, WebM, GIF and AVI made by
// ffmpeg, with their sound resampled to the ZMX rate, and their pictures in the colour matrix and
// range the stream is tagged with.
#include "mini_json.h"
#include "paths.h"
#include "png_read.h"
#include "run_command.h"
#include "wav_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

struct EncodeAvTest : testing::Test {
    std::string dir = test_TempDir();

    void SetUp() override {
#ifndef ZMX_HAVE_LIBAV
        GTEST_SKIP() << "zmx is built without libavformat";
#endif
        if (!fs::exists(kFfmpeg)) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // a clip made by ffmpeg from lavfi sources
    void Make(const std::string& out, std::vector<std::string> args) {
        args.insert(args.begin(), {"-v", "error", "-y"});
        args.push_back(out);
        CommandResult r = test_Run(kFfmpeg, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    JsonValue Json(const CommandResult& r) {
        JsonValue v;
        std::string error;
        EXPECT_TRUE(test_ParseJson(r.out, v, &error)) << error << "\n" << r.out;
        return v;
    }
};

// one second at 10 pictures a second, each container with its own codecs and sound
TEST_F(EncodeAvTest, VideoFilesWithTheirSound) {
    const std::vector<std::string> pictures = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"};
    struct Case {
        const char* name;
        std::vector<std::string> codecs;   // and the sound's source
        double rate;                       // the ZMX file's sound rate; 0: no sound
    } cases[] = {
        {"clip.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, 44100},
        {"clip.mkv", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-ac", "2", "-c:v", "ffv1", "-c:a", "flac"}, 22050},
        {"clip.webm", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-c:v", "libvpx-vp9", "-c:a", "libopus"}, 44100},
        {"clip.avi", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}, 11025},
        {"clip.gif", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir + "/" + c.name, out = dir + "/clip.zmx";
        std::vector<std::string> args = pictures;
        args.insert(args.end(), c.codecs.begin(), c.codecs.end());
        args.insert(args.end(), {"-t", "1"});
        Make(source, args);
        CommandResult r = test_Run(test_ZmxBin(), {"encode", source, "-o", out, "--stereo", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // the note for a YUV4MPEG2 input, which has no sound, is not a video file's
        EXPECT_EQ(r.err.find("carries no sound"), std::string::npos) << r.err;
        const JsonValue e = Json(r);
        EXPECT_EQ(e["frames"].number, 10);
        EXPECT_EQ(e["interval"].number, 12);
        EXPECT_EQ(e["width"].number, 64);
        EXPECT_EQ(e["sound_rate"].number, c.rate);
        CommandResult i = test_Run(test_ZmxBin(), {"info", out, "--json"});
        ASSERT_EQ(i.exitCode, 0) << i.err;
        const JsonValue info = Json(i);
        EXPECT_NEAR(info["duration_seconds"].number, 1.0, 1e-9);
        if (c.rate == 0) {
            EXPECT_EQ(info["sound"].kind, JsonValue::Kind::Null);
            continue;
        }
        ASSERT_NE(info["sound"].kind, JsonValue::Kind::Null);
        EXPECT_EQ(info["sound"]["channels"][0].number, 2);
        // the sound lasts as long as the pictures, within a frame
        EXPECT_NEAR(info["sound"]["seconds"].number, 1.0, 0.1);
    }
}

// the sound is placed from the first picture's time on: a sound that starts later is preceded by
// silence, one that starts earlier loses what comes before the first picture
TEST_F(EncodeAvTest, TheSoundStartsWithTheFirstPicture) {
    struct Case {
        const char* name;
        const char* pictureDelay;   // -itsoffset of each input
        const char* soundDelay;
        bool toneEarly, toneLate;   // the half-second tone heard in the first half, in the second
    } cases[] = {
        {"together", "0", "0", true, false},
        {"sound later", "0", "0.5", false, true},
        {"pictures later", "0.5", "0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir + "/clip.mkv", out = dir + "/clip.zmx", wav = dir + "/clip.wav";
        Make(source, {"-itsoffset", c.pictureDelay, "-f", "lavfi", "-i", "testsrc2=size=32x32:rate=10:duration=1",
                      "-itsoffset", c.soundDelay, "-f", "lavfi", "-i",
                      "aevalsrc=if(lt(t\\,0.5)\\,0.8*sin(2*PI*440*t)\\,0):s=22050:d=1", "-c:v", "ffv1", "-c:a", "flac"});
        CommandResult r = test_Run(test_ZmxBin(), {"encode", source, "-o", out, "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = test_Run(test_ZmxBin(), {"export", out, "--wav", wav});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const TestWav w = test_ParseWav(test_ReadFile(wav));
        // the loudness of a stretch of the mix (16-bit stereo at 22050 Hz), in seconds
        auto loud = [&](double from, double to) {
            double sum = 0;
            size_t n = 0;
            for (size_t i = size_t(from * 22050) * 4; i + 1 < w.data.size() && i < size_t(to * 22050) * 4; i += 2, ++n) {
                const double v = int16_t(w.data[i] | (w.data[i + 1] << 8));
                sum += v * v;
            }
            return n && std::sqrt(sum / n) > 1000;
        };
        EXPECT_EQ(loud(0.1, 0.4), c.toneEarly);
        EXPECT_EQ(loud(0.6, 0.9), c.toneLate);
    }
}

// the pictures are read in the colour form the stream is tagged with: a colour made in BT.601
// or BT.709, limited or full range, comes back as it was; read in the other matrix it would not
TEST_F(EncodeAvTest, ColourMatrixAndRangeAsTagged) {
    const int colour[3] = {200, 40, 90};
    struct Case {
        const char* matrix;   // how ffmpeg made the stream, and its tags
        const char* range;
        std::vector<std::string> extra;   // zmx encode's own options
        bool same;            // the colour comes back
    } cases[] = {
        {"bt601", "tv", {}, true},
        {"bt709", "tv", {}, true},
        {"bt709", "pc", {}, true},
        {"bt709", "tv", {"--matrix", "601"}, false},   // a matrix given overrides the tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.matrix) + " " + c.range + (c.same ? "" : " read as 601"));
        const std::string source = dir + "/colour.mkv", out = dir + "/colour.zmx", frames = dir + "/frames";
        const std::string tag = std::string(c.matrix) == "bt601" ? "smpte170m" : "bt709";
        Make(source, {"-f", "lavfi", "-i", "color=c=0xC8285A:size=32x32:rate=10", "-t", "0.2", "-vf",
                      std::string("scale=out_color_matrix=") + c.matrix + ":out_range=" + c.range, "-colorspace", tag,
                      "-color_range", c.range, "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
        std::vector<std::string> args = {"encode", source, "-o", out, "--depth", "24", "--quality", "100", "--quiet"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandResult r = test_Run(test_ZmxBin(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        fs::remove_all(frames);
        r = test_Run(test_ZmxBin(), {"export", out, "--png-dir", frames});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        PngPicture p;
        ASSERT_TRUE(test_ReadPng(frames + "/frame-000000.png", p));
        const uint8_t* centre = &p.rgb[(16 * 32 + 16) * 3];
        int worst = 0;
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(centre[k]) - colour[k]));
        // within the rounding of 8-bit YUV and of the literal colours (7 bits of blue); the other
        // matrix is 20 steps off
        if (c.same) EXPECT_LE(worst, 5) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
        else EXPECT_GE(worst, 15) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
    }
}

// a file that is no video is refused with libavformat's reason; a Y4M stream is still a Y4M stream
// a name is a file's, whatever it holds: one that libavformat would take for a protocol of its own
// ("concat:", "pipe:", "http:") is read as the file of that name
TEST_F(EncodeAvTest, ANameIsReadAsAFileWhateverItHolds) {
    const char* names[] = {"concat:clip.mp4", "pipe:0.mp4", "http:clip.mp4"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Make(dir + "/" + name, {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=10", "-t", "0.5", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p"});
        // named relative to the folder, as a user types it
        CommandResult r = test_Run("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" encode \"$3\" -o out.zmx --json", "sh", dir,
                                               test_ZmxBin(), name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Json(r)["frames"].number, 5);
    }
}

TEST_F(EncodeAvTest, WhatIsNotAVideoIsRefused) {
    const std::string junk = dir + "/junk.mp4", out = dir + "/out.zmx";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a video", f);
        std::fclose(f);
    }
    CommandResult r = test_Run(test_ZmxBin(), {"encode", junk, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read " + junk), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    Make(dir + "/clip.y4m", {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=15", "-t", "0.4", "-pix_fmt", "yuv420p"});
    r = test_Run(test_ZmxBin(), {"encode", dir + "/clip.y4m", "-o", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json(r)["frames"].number, 6);
}
}  // namespace
