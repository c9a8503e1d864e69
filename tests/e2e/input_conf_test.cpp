// input.conf end to end: a bound key does its command instead of its built-in action, with or
// without modifiers, "ignore" unbinds, every other key keeps its action; bad lines are named and
// skipped; --no-config reads none.
#include "clip_suite.h"
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr int kFrames = 100;   // clip.zmx: 10 s at 10 frames a second

class InputConfTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline TestFrames s_frames;
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        ASSERT_NO_FATAL_FAILURE(test_EncodeClip(s_clips + "/clip.zmx", "pattern:64x48:10", {"--depth", "24", "--fps", "10"}));
        ASSERT_NO_FATAL_FAILURE(test_NumberFrames(s_clips, "clip.zmx", kFrames, "", s_frames));
    }
    std::string dir = test_TempDir();
    void SetUp() override {
        std::filesystem::create_symlink(s_clips + "/clip.zmx", dir + "/clip.zmx");
        std::filesystem::create_directories(dir + "/config/zmxplay");
        std::ofstream(dir + "/config/zmxplay/input.conf") << "# my keys\n"
                                                             "RIGHT seek 1\n"
                                                             "Shift+RIGHT seek 2 relative\n"
                                                             "x cycle pause\n"
                                                             "F13 seek 1\n"
                                                             "y frobnicate\n"
                                                             "q ignore\n"
                                                             "END seek 100 absolute-percent\n";
    }
    struct Run {
        int code;
        std::vector<int> frames;
        std::vector<std::string> log;
        std::string err;
    };
    Run play(const std::string& script, std::vector<std::string> args = {}) {
        args.insert(args.begin(), "--window");
        args.push_back("clip.zmx");
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = args});
        Run r{z.exitCode, {}, test_Lines(z.log), z.err};
        r.frames = s_frames.in(r.log);
        return r;
    }
};

TEST_F(InputConfTest, BoundKeysDoTheirCommandsAndTheOthersKeepTheirActions) {
    // paused (P, built in) at frame 9; Right now seeks 1 s, Shift+Right 2 s, x resumes; End goes to
    // the last frame; Q is ignored, the close ends the player
    const Run r = play("frame 10 key 25\n"
                       "time 3000 key 118 ext\n"
                       "time 3100 keydown 42\ntime 3100 key 118 ext\ntime 3100 keyup 42\n"
                       "time 3200 key 16\n"
                       "time 3300 key 79 ext\n"
                       "time 3400 key 45\n"
                       "time 6000 close\n");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> distinct;
    for (int f : r.frames)
        if (distinct.empty() || distinct.back() != f) distinct.push_back(f);
    // 0 to 9, paused; +1 s: 19; +2 s: 39; the end: 99; then the file plays on from its start
    ASSERT_GE(distinct.size(), 14u);
    EXPECT_EQ(std::vector<int>(distinct.begin(), distinct.begin() + 14),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 39, 99, 0}));
    const std::vector<std::string> err = test_Lines(r.err);
    const std::string conf = "zmxplay: " + dir + "/config/zmxplay/input.conf line ";
    EXPECT_EQ(err, (std::vector<std::string>{conf + "5: unknown key 'F13' (skipped)", conf + "6: unknown command 'frobnicate' (skipped)"}));
}

TEST_F(InputConfTest, NoConfigKeepsTheBuiltInKeys) {
    // Right: 5 s; Q quits
    const Run r = play("frame 10 key 25\nframe 11 key 118 ext\nframe 13 key 16\n", {"--no-config"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.frames.back() == -1 ? r.frames[r.frames.size() - 2] : r.frames.back(), 59);
}
}  // namespace
