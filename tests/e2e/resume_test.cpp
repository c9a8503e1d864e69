// Resume across runs of the player: where a file is left (Q, Esc, a close) is kept by its full
// path and size in the state folder and the next run starts there, with its text; Home goes to
// the start; Shift+Q, --no-resume and resume=no keep nothing; a file played to its end is forgotten.
#include "clip_suite.h"
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr int kFrames = 30;   // clip.zmx: 3 s at 10 frames a second

class ResumeTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline TestFrames s_frames;

    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        ASSERT_NO_FATAL_FAILURE(test_EncodeClip(s_clips + "/clip.zmx", "pattern:64x48:3", {"--depth", "24", "--fps", "10"}));
        ASSERT_NO_FATAL_FAILURE(test_NumberFrames(s_clips, "clip.zmx", kFrames, "64x48x32", s_frames));
    }

    std::string dir = test_TempDir();
    std::string state = dir + "/state";
    std::string clip = dir + "/clip.zmx";
    void SetUp() override { std::filesystem::copy_file(s_clips + "/clip.zmx", clip); }

    struct Run {
        int code;
        std::vector<std::string> log;
        std::vector<int> frames;   // the frame index of every picture shown (-1: none of the clip's)
        std::string err;
    };
    Run play(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), "--window");
        args.push_back("clip.zmx");
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = args, .stateHome = state});
        Run r{z.exitCode, test_Lines(z.log), {}, z.err};
        r.frames = s_frames.in(r.log);
        return r;
    }
    std::string positions() { return test_ReadFile(state + "/zmxplay/positions"); }
    std::string entry(uint64_t ms) {
        return std::to_string(std::filesystem::file_size(clip)) + " " + std::to_string(ms) + " " +
               std::filesystem::canonical(clip).string() + "\n";
    }
};

TEST_F(ResumeTest, ThePositionLeftIsWhereTheNextRunStarts) {
    // Q after the 15th picture: frame 14 (1.4 s) is on screen
    const Run first = play("frame 15 key 16\n", {});
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(first.frames.back(), 14);
    EXPECT_EQ(positions(), entry(1400));
    struct stat st;
    ASSERT_EQ(stat((state + "/zmxplay").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a state folder is the user's alone";

    // the next run shows frame 14 first, says so, and Home goes back to the first frame; Shift+Q
    // keeps nothing, so the position stays the one kept before
    const Run second = play("frame 3 key 71 ext\nframe 6 keydown 42\nframe 6 key 16\n", {});
    ASSERT_EQ(second.code, 0) << second.err;
    ASSERT_GE(second.frames.size(), 4u);
    EXPECT_EQ(second.frames[0], 14);
    EXPECT_EQ(test_Starting(second.log, "osd \"Resumed at 0:01 (Home: from the start)\"").size(), 1u);
    const std::vector<int> afterHome(second.frames.begin() + 3, second.frames.end());
    ASSERT_FALSE(afterHome.empty());
    EXPECT_EQ(afterHome.front(), 0) << "Home: the first frame";
    EXPECT_EQ(positions(), entry(1400));

    // --no-resume starts at the start and keeps nothing; so does resume=no in the config
    const Run plain = play("frame 20 key 16\n", {"--no-resume"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.frames.front(), 0);
    std::filesystem::create_directories(dir + "/config/zmxplay");
    std::ofstream(dir + "/config/zmxplay/zmxplay.conf") << "resume=no\n";
    const Run configured = play("frame 20 key 16\n", {});
    EXPECT_EQ(configured.frames.front(), 0);
    EXPECT_EQ(positions(), entry(1400));
    std::filesystem::remove(dir + "/config/zmxplay/zmxplay.conf");

    // Esc keeps the place too (the dialog is then cancelled); a close does as well
    const Run escaped = play("frame 10 key 1\ndialog cancel\n", {});
    ASSERT_EQ(escaped.code, 0) << escaped.err;
    EXPECT_EQ(escaped.frames.front(), 14);
    EXPECT_EQ(positions(), entry(100 * uint64_t(escaped.frames[escaped.frames.size() - 2])));
    const Run closed = play("frame 4 close\n", {"--start=2"});
    ASSERT_EQ(closed.code, 0) << closed.err;
    EXPECT_EQ(closed.frames.front(), 20) << "--start comes before a kept position";
    EXPECT_EQ(positions(), entry(100 * uint64_t(closed.frames.back())));

    // played to its end, the file is forgotten
    const Run ended = play("", {"--no-loop"});
    ASSERT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(positions(), "");
}

TEST_F(ResumeTest, AFileOfAnotherSizeStartsAtItsStart) {
    ASSERT_EQ(play("frame 15 key 16\n", {}).code, 0);
    ASSERT_EQ(positions(), entry(1400));
    std::ofstream(clip, std::ios::app) << "more";   // the same name, another file now
    const Run r = play("frame 5 key 16\n", {});
    EXPECT_EQ(r.frames.front(), 0);
    EXPECT_TRUE(test_Starting(r.log, "osd \"Resumed").empty());
}
}  // namespace
