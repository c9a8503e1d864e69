// zmx bench: runs over small files of both depths, and its JSON holds every figure of the text
// form, counted in whole passes over the file (the speeds themselves are not checked).
#include "mini_json.h"
#include "paths.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
// Each test writes a small video with ZmxWriter into the fixture's directory, runs the real
// program's bench command on it as a child process, and judges only the exit code and the two
// output streams. The expected frame counts and durations are worked out by hand from the files
// the two builders make, so a change to a builder must be carried into the expectations. Speeds
// and times are only checked as present and not negative, which keeps the outcome independent of
// the machine.
struct BenchTest : testing::Test {
    std::string dir = test_TempDir();

    std::string save(const ZmxWriter& w, const std::string& name) {
        std::string path = dir + "/" + name;
        // A fatal assertion needs a function returning void, so a failed save is only recorded and
        // the path is returned all the same.
        EXPECT_TRUE(w.save(path));
        return path;
    }
    CommandResult bench(std::vector<std::string> args) {
        // The list is taken by value, so putting the subcommand in front leaves the caller's
        // arguments as they were.
        args.insert(args.begin(), "bench");
        return test_Run(test_ZmxBin(), args);
    }
};

// 16x8, 8-bit, interval 8: three frames with a mono record before each, 0.2 s of video
ZmxWriter eightBitFile() {
    ZmxWriter w;
    w.header(16, 8, 8).palette(zmxw_GreyPalette());
    // The counter also varies the content: sound bytes are 121, 122 and 123. A record has 1470
    // bytes, and 1470 samples at 22050 Hz last 1/15 s, the same as one frame of 8/120 s.
    for (uint8_t i = 1; i <= 3; ++i)
        w.audioMono(zmxw_SoundRecord(Bytes(1470, uint8_t(120 + i)))).frame8({zmxw_Solid8(i), zmxw_Two8(i, 9, 0x0F0F)});
    return w;
}

// 16x8, 24-bit, interval 4: two frames with a stereo pair before each, 1/15 s of video
ZmxWriter trueColourFile() {
    ZmxWriter w;
    w.header(16, 8, 4, ZmxDepth::Bits24);
    // With half the interval the records are half as long: 735 samples at 22050 Hz last 4/120 s.
    for (uint8_t i = 1; i <= 2; ++i)
        w.audioStereo(zmxw_SoundRecord(Bytes(735, 100)), zmxw_SoundRecord(Bytes(735, 150)))
            .frame24({zmxw_Solid24(zmxw_Lit(2 * i, 40, 60)), zmxw_Solid24(zmxw_Ref(0))});
    return w;
}

// a count of frames made of whole passes over a file of fileFrames frames
void expectWholePasses(const JsonValue& frames, double fileFrames) {
    ASSERT_EQ(frames.kind, JsonValue::Kind::Number);
    // Zero frames would pass the remainder check below, so at least one full pass is demanded
    // first. For a three-frame file 6 is accepted, while 7 leaves 1 and fails.
    EXPECT_GE(frames.number, fileFrames);
    EXPECT_EQ(std::fmod(frames.number, fileFrames), 0.0) << frames.number;
}

void expectNumbers(const JsonValue& entry, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // A fatal failure here leaves only this helper: the remaining keys are skipped, but the
        // calling test goes on.
        ASSERT_EQ(entry[key].kind, JsonValue::Kind::Number);
        EXPECT_GE(entry[key].number, 0.0);
    }
}

TEST_F(BenchTest, JsonHoldsEveryFigureForBothDepths) {
    struct Case {
        const char* name;
        ZmxWriter file;
        double depth, frames, videoSeconds;
        std::vector<double> forms;
        double presentedDepth;
    } cases[] = {
        {"8-bit", eightBitFile(), 8, 3, 0.2, {8}, 8},
        {"24-bit", trueColourFile(), 24, 2, 2 * 4 / 120.0, {32, 24, 16}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A time of 0 asks for the shortest run, yet the checks below still expect one whole pass
        // for each measurement. Both cases write to the same path, so the second replaces the
        // first file.
        CommandResult r = bench({save(c.file, "video.zmx"), "--json", "--time", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        JsonValue j;
        std::string error;
        ASSERT_TRUE(test_ParseJson(r.out, j, &error)) << error << "\n" << r.out;

        EXPECT_EQ(j["file"].text, dir + "/video.zmx");
        EXPECT_EQ(j["width"].number, 16);
        EXPECT_EQ(j["height"].number, 8);
        EXPECT_EQ(j["depth"].number, c.depth);
        EXPECT_EQ(j["frames"].number, c.frames);
        // Durations such as 8/120 have no exact binary form, hence the tolerance.
        EXPECT_NEAR(j["video_seconds"].number, c.videoSeconds, 1e-6);

        const JsonValue& decode = j["decode"];
        // The sizes are asserted before the loops index the arrays, and the order of the entries
        // counts: 32, 24, 16 for the 24-bit file.
        ASSERT_EQ(decode.size(), c.forms.size());
        for (size_t i = 0; i < c.forms.size(); ++i) {
            SCOPED_TRACE("form " + std::to_string(int(c.forms[i])));
            EXPECT_EQ(decode[i]["form"].number, c.forms[i]);
            expectWholePasses(decode[i]["frames"], c.frames);
            expectNumbers(decode[i], {"wall_seconds", "cpu_seconds", "frames_per_second", "cpu_ms_per_frame"});
        }

        const JsonValue& mixer = j["mixer"];
        ASSERT_EQ(mixer.size(), 2u);
        const double channels[] = {2, 16};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(channels[i]);
            EXPECT_EQ(mixer[i]["channels"].number, channels[i]);
            EXPECT_EQ(mixer[i]["output"].text, "16-bit stereo");
            EXPECT_EQ(mixer[i]["rate"].number, 22050);
            EXPECT_GE(mixer[i]["output_frames"].number, 22050) << "at least a second of sound is mixed";
            expectNumbers(mixer[i], {"wall_seconds", "cpu_seconds", "output_frames_per_cpu_second",
                                     "cpu_seconds_per_sound_second"});
        }

        const JsonValue& engine = j["engine"];
        ASSERT_EQ(engine.size(), 2u);
        const char* presentations[] = {"fullscreen", "window"};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(presentations[i]);
            EXPECT_EQ(engine[i]["presentation"].text, presentations[i]);
            EXPECT_EQ(engine[i]["depth"].number, c.presentedDepth);
            // With the 8-bit file, 6 presented frames are two passes, so 6 / 3 * 0.2 = 0.4 s is
            // expected.
            expectWholePasses(engine[i]["frames"], c.frames);
            // every frame presented counts its interval, pass after pass
            EXPECT_NEAR(engine[i]["video_seconds"].number, engine[i]["frames"].number / c.frames * c.videoSeconds,
                        1e-6);
            expectNumbers(engine[i], {"wall_seconds", "cpu_seconds", "frames_per_second", "cpu_ms_per_frame",
                                      "cpu_seconds_per_video_second"});
        }
    }
}

TEST_F(BenchTest, TextFormNamesEveryMeasurement) {
    CommandResult r = bench({save(trueColourFile(), "video.zmx"), "--time", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The spaces inside these strings are part of the match, so a change to the column layout
    // fails here. The 0.067 is 2 * 4 / 120 s rounded to three places.
    const char* parts[] = {"16x8, 24-bit, 2 frames, 0.067 s of video", "form 32", "form 24", "form 16",
                           " 2 channels, 16-bit stereo at 22050 Hz", "16 channels", "fullscreen 32-bit",
                           "window     32-bit", "s CPU per second of video"};
    for (const char* part : parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin\n" << r.out;
}

TEST_F(BenchTest, RefusesBadArgumentsAndFilesWithoutFrames) {
    std::string good = save(eightBitFile(), "video.zmx");
    std::string empty = save(ZmxWriter().header(16, 8, 8), "empty.zmx");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"no file", {}, 2, "no FILE given"},
        {"two files", {good, good}, 2, "only one FILE"},
        {"unknown option", {good, "--fast"}, 2, "unknown option --fast"},
        {"time without value", {good, "--time"}, 2, "--time needs a value"},
        {"negative time", {good, "--time", "-1"}, 2, "--time takes 0 to 3600 seconds"},
        {"time not a number", {good, "--time", "1s"}, 2, "--time takes 0 to 3600 seconds"},
        {"no frame", {empty, "--json"}, 1, "holds no frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = bench(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Errors go to the error stream alone, so a script reading the JSON gets no partial
        // output, even in the case that passes --json.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}
}  // namespace
