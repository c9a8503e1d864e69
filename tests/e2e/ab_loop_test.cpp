// The A-B loop: the section loops frame for frame, from the options or from L, and a third L
// clears it; the status says where A and B are.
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
constexpr int kFrames = 30;   // clip.zmx: 3 s at 10 frames a second

class AbLoopTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline TestFrames s_frames;

    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        ASSERT_NO_FATAL_FAILURE(test_EncodeClip(s_clips + "/clip.zmx", "pattern:64x48:3", {"--depth", "24", "--fps", "10"}));
        ASSERT_NO_FATAL_FAILURE(test_NumberFrames(s_clips, "clip.zmx", kFrames, "64x48x32", s_frames));
    }

    std::string dir = test_TempDir();
    void SetUp() override { std::filesystem::create_symlink(s_clips + "/clip.zmx", dir + "/clip.zmx"); }

    std::vector<std::string> log;
    std::vector<int> play(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), "--window");
        args.push_back("clip.zmx");
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = args});
        EXPECT_EQ(z.exitCode, 0) << z.err;
        log = test_Lines(z.log);
        return s_frames.in(log);
    }
};

std::vector<int> rounds(int from, int to, size_t count) {
    std::vector<int> out;
    while (out.size() < count)
        for (int i = from; i < to && out.size() < count; ++i) out.push_back(i);
    return out;
}

TEST_F(AbLoopTest, TheSectionLoopsFrameForFrame) {
    const struct {
        std::string a, b;
        int first, end;   // frames first to end - 1 loop
    } cases[] = {
        {"0.5", "1.2", 5, 12},
        {"0:01.25", "1:00", 12, kFrames},   // B past the end: from A again after the last frame
        {"0", "0.1", 0, 1},                 // a section of one frame
    };
    for (const auto& c : cases) {
        const std::vector<int> shown = play("frame 40 key 16\n", {"--ab-loop-a=" + c.a, "--ab-loop-b=" + c.b});
        // the file starts at its start and plays to B, then the section comes again and again
        std::vector<int> want = rounds(0, c.end, size_t(c.end));
        const std::vector<int> loop = rounds(c.first, c.end, 40 - want.size());
        want.insert(want.end(), loop.begin(), loop.end());
        EXPECT_EQ(shown, want) << c.a << " to " << c.b;
    }
}

TEST_F(AbLoopTest, LSetsAThenBThenClears) {
    // picture n shows frame n - 1: A at frame 4, B after frame 7; the loop is cleared at picture 30
    const std::vector<int> shown = play("frame 5 key 38\nframe 8 key 38\nframe 30 key 38\nframe 45 key 16\n", {});
    std::vector<int> want = rounds(0, 8, 8);
    const std::vector<int> loop = rounds(4, 8, 30 - 8 + 1);
    want.insert(want.end(), loop.begin(), loop.end());
    // cleared: on to the end from where it was
    for (int f = want.back() + 1; want.size() < shown.size() && f < kFrames; ++f) want.push_back(f);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(test_Starting(log, "osd \"0:00 / 0:03\" \"A-B loop: A at 0:00.40\"").size(), 1u);
    EXPECT_EQ(test_Starting(log, "osd \"0:00 / 0:03\" \"A-B loop 0:00.40 - 0:00.80\"").size(), 1u);
    EXPECT_EQ(test_Starting(log, "osd \"0:00 / 0:03\" \"A-B loop cleared\"").size(), 1u);
}
}  // namespace
