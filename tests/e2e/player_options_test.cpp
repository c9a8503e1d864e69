// The player's config file and the options people expect of a player (--title, --ontop,
// --geometry, --no-audio, --keep-open, --end, --length, the screenshots' folder and names), end
// to end on the headless backend. Pictures are found by their CRC in a reference run that plays
// the clip through once.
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
constexpr int kFrames = 20;   // clip.zmx: 2 s at 10 frames a second, 64 x 48, 24-bit, a tone

struct PlayRun {
    int code;
    std::vector<std::string> log;
    std::string err;
};

class PlayerOptionsTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline TestFrames s_frames;

    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        ASSERT_NO_FATAL_FAILURE(test_EncodeClip(s_clips + "/clip.zmx", "pattern:64x48:2",
                                                {"--depth", "24", "--fps", "10", "--tone", "440", "--rate", "11025"}));
        ASSERT_NO_FATAL_FAILURE(test_NumberFrames(s_clips, "clip.zmx", kFrames, "64x48x32", s_frames));
    }

    static PlayRun play(const std::string& dir, const std::string& script, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = args, .env = env});
        return {z.exitCode, test_Lines(z.log), z.err};
    }

    // the frame index of each picture of the clip shown (-1: not one of its frames)
    static std::vector<int> frames(const PlayRun& r) {
        std::vector<int> out = s_frames.in(r.log);
        // the window's background after the last file is not one of the frames
        if (!out.empty() && out.back() == -1) out.pop_back();
        return out;
    }

    std::string dir = test_TempDir();
    void SetUp() override {
        std::filesystem::create_symlink(s_clips + "/clip.zmx", dir + "/clip.zmx");
    }
    void writeConfig(const std::string& text) {
        std::filesystem::create_directories(dir + "/config/zmxplay");
        std::ofstream(dir + "/config/zmxplay/zmxplay.conf") << text;
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

// name=value lines are the long options, switches stand alone, # starts a comment; a bad line is
// named with its number and skipped, and the lines after it still count
TEST_F(PlayerOptionsTest, ConfigLinesAreTheLongOptionsAndABadLineIsNamedAndSkipped) {
    writeConfig("# the player's config\n"
                "window\n"
                "title = From the config\n"
                "volume=400\n"
                "frobnicate=1\n"
                "\n"
                "no-loop=yes\n"
                "help\n");
    const PlayRun r = play(dir, "", {"clip.zmx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.log.front(), "window create \"From the config\" 318 270 642 482");
    EXPECT_EQ(frames(r), range(0, kFrames)) << "in the window, once (no-loop=yes)";
    const std::vector<std::string> err = test_Lines(r.err);
    const std::string conf = "zmxplay: " + dir + "/config/zmxplay/zmxplay.conf line ";
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], conf + "4: --volume takes 0 to 100, not '400' (skipped)");
    EXPECT_EQ(err[1], conf + "5: unknown option 'frobnicate' (skipped)");
    EXPECT_EQ(err[2], conf + "8: unknown option 'help' (skipped)");
}

// a time the config file cannot read is skipped whole: --end and --length stay unset, so the file
// plays to its end (a skipped end=soon once ended each file before its first frame)
TEST_F(PlayerOptionsTest, ASkippedTimeLineSetsNothing) {
    writeConfig("window\nno-loop\nend=soon\nlength=1:99\n");
    const PlayRun r = play(dir, "", {"clip.zmx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(frames(r), range(0, kFrames));
    const std::string conf = "zmxplay: " + dir + "/config/zmxplay/zmxplay.conf line ";
    EXPECT_EQ(test_Lines(r.err), (std::vector<std::string>{
                                     conf + "3: --end takes SECONDS, M:SS or H:MM:SS, not 'soon' (skipped)",
                                     conf + "4: --length takes SECONDS, M:SS or H:MM:SS, not '1:99' (skipped)"}));
}

TEST_F(PlayerOptionsTest, TheCommandLineHasTheLastWordAndNoConfigReadsNone) {
    writeConfig("title=Config\nno-loop\nwindow\n");
    const PlayRun over = play(dir, "", {"--title=Command line", "clip.zmx"});
    ASSERT_EQ(over.code, 0) << over.err;
    EXPECT_EQ(over.log.front(), "window create \"Command line\" 318 270 642 482");
    const PlayRun none = play(dir, "frame 5 key 16\n", {"--no-config", "--window", "clip.zmx"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.log.front(), "window create \"ZMX Player 3.50.00\" 318 270 642 482");
    // XDG_CONFIG_HOME unset: the config comes from HOME's .config
    std::filesystem::create_directories(dir + "/home/.config/zmxplay");
    std::ofstream(dir + "/home/.config/zmxplay/zmxplay.conf") << "title=Home\nno-loop\nwindow\n";
    const PlayRun home = play(dir, "", {"clip.zmx"}, {{"XDG_CONFIG_HOME", ""}, {"HOME", dir + "/home"}});
    ASSERT_EQ(home.code, 0) << home.err;
    EXPECT_EQ(home.log.front(), "window create \"Home\" 318 270 642 482");
}

TEST_F(PlayerOptionsTest, TitleOnTopAndGeometryShapeTheWindow) {
    const PlayRun r = play(dir, "frame 3 key 16\n", {"--title=Évening news", "--ontop", "--geometry=200x100+10+20", "clip.zmx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.log.front(), "window create \"Évening news\" 318 270 642 482");
    EXPECT_EQ(test_Starting(r.log, "window ontop").size(), 1u);
    EXPECT_EQ(test_Starting(r.log, "window move 10 20 200 100").size(), 1u);
    const std::vector<TestPicture> shown = test_Pictures(r.log);
    ASSERT_FALSE(shown.empty());
    for (const TestPicture& p : shown) EXPECT_EQ(p.size, "200x100x32") << "the picture scaled into the client area";
    // W gives the window back its picture's size
    const PlayRun w = play(dir, "frame 3 key 17\nframe 6 key 16\n", {"--geometry=200x100", "clip.zmx"});
    ASSERT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(test_Pictures(w.log).back().size, "64x48x32");
}

TEST_F(PlayerOptionsTest, WrongValuesOfTheNewOptionsAreRefused) {
    const struct {
        std::string word, line;
    } cases[] = {
        {"--speed=5", "zmxplay: --speed takes 0.25 to 4, not '5'"},
        {"--speed=.", "zmxplay: --speed takes 0.25 to 4, not '.'"},
        {"--geometry=200x", "zmxplay: --geometry takes WxH or WxH+X+Y, not '200x'"},
        {"--geometry=0x10", "zmxplay: --geometry takes WxH or WxH+X+Y, not '0x10'"},
        {"--end=1:75", "zmxplay: --end takes SECONDS, M:SS or H:MM:SS, not '1:75'"},
        {"--ab-loop-b=x", "zmxplay: --ab-loop-b takes SECONDS, M:SS or H:MM:SS, not 'x'"},
        {"--screenshot-template=a/b", "zmxplay: --screenshot-template takes a name without '/', not 'a/b'"},
        {"--keep-open=1", "zmxplay: --keep-open takes no value, not '1'"},
        {"--title=", "zmxplay: --title takes a value, not ''"},
    };
    for (const auto& c : cases) {
        const PlayRun r = play(dir, "", {c.word, "clip.zmx"});
        EXPECT_EQ(r.code, 2) << c.word;
        EXPECT_EQ(test_Lines(r.err).front(), c.line) << c.word;
        EXPECT_EQ(r.log, std::vector<std::string>{"exit 2"}) << c.word << ": no window";
    }
}

TEST_F(PlayerOptionsTest, NoAudioOpensNoSoundDevice) {
    const PlayRun with = play(dir, "", {"--window", "--no-loop", "clip.zmx"});
    const PlayRun without = play(dir, "", {"--window", "--no-loop", "--no-audio", "clip.zmx"});
    ASSERT_EQ(without.code, 0) << without.err;
    EXPECT_FALSE(test_Starting(with.log, "sound play").empty());
    EXPECT_TRUE(test_Starting(without.log, "sound play").empty());
    EXPECT_EQ(frames(without), range(0, kFrames)) << "the pictures play on at their pace";
}

// the end of a file: the last frame stays, paused, and no round follows; P there stays at the end,
// a seek back plays on from there
TEST_F(PlayerOptionsTest, KeepOpenPausesOnTheLastFrame) {
    const PlayRun r = play(dir, "time 4000 key 25\ntime 5000 key 75 ext\ntime 5100 key 25\ntime 9000 key 16\n",
                       {"--window", "--keep-open", "clip.zmx"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> want = range(0, kFrames);
    const std::vector<int> got = frames(r);
    // after the end only the last frame (again under new texts), then, after Left, from 5 s back
    // (the first frame, since the clip is 2 s) to the end once more
    size_t i = 0;
    for (; i < got.size() && i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
    ASSERT_EQ(i, want.size());
    for (; i < got.size() && got[i] == kFrames - 1; ++i) {}
    std::vector<int> after(got.begin() + long(i), got.end());
    // a picture shown again for its texts counts once
    after.erase(std::unique(after.begin(), after.end()), after.end());
    EXPECT_EQ(after, range(0, kFrames));
    // paused at the last frame both times the end came, and the P between them stayed there
    EXPECT_EQ(test_Starting(r.log, "osd \"0:01.90 / 0:02\" \"Paused\"").size(), 3u);
    EXPECT_EQ(test_Starting(r.log, "osd ").back(), "osd \"Paused\"") << "paused at the end when Q came";
}

TEST_F(PlayerOptionsTest, EndAndLengthEndEachFile) {
    const struct {
        std::vector<std::string> args;
        std::vector<int> shown;
    } cases[] = {
        {{"--end=0.5"}, range(0, 5)},
        {{"--end=0.55"}, range(0, 6)},
        {{"--start=0.8", "--length=0.3"}, range(8, 11)},
        {{"--start=0.8", "--length=5"}, range(8, kFrames)},
        {{"--end=0.5", "--length=1"}, range(0, 5)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--window", "--no-loop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("clip.zmx");
        const PlayRun r = play(dir, "", args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<int> got = frames(r);
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, c.shown) << c.args.front();
    }
}

TEST_F(PlayerOptionsTest, ScreenshotsGoToTheFolderUnderTheTemplate) {
    std::filesystem::create_directories(dir + "/shots");
    const PlayRun r = play(dir, "frame 4 key 25\nframe 5 key 31\nframe 6 key 31\nframe 7 key 16\n",
                       {"--window", "--screenshot-directory=shots", "--screenshot-template=%F-%n at %P %%", "clip.zmx"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> saved;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/shots")) saved.push_back(e.path().filename());
    std::sort(saved.begin(), saved.end());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].substr(0, 10), "clip-0001 ");
    EXPECT_EQ(saved[1].substr(0, 10), "clip-0002 ");
    EXPECT_EQ(saved[0].substr(10), saved[1].substr(10)) << "paused: the same position";
    EXPECT_EQ(saved[0].substr(10, 9), "at 0:00:0");
    EXPECT_EQ(saved[0].substr(saved[0].size() - 6), " %.png");
    // a name without a number that is taken is not written over
    const PlayRun taken = play(dir, "frame 4 key 25\nframe 5 key 31\nframe 6 key 31\nframe 7 key 16\n",
                           {"--window", "--screenshot-directory=shots", "--screenshot-template=fixed", "clip.zmx"});
    ASSERT_EQ(taken.code, 0) << taken.err;
    EXPECT_EQ(test_Lines(taken.err), std::vector<std::string>{"ZMX Player: Cannot save the picture: the name shots/fixed.png is taken"});
    EXPECT_TRUE(std::filesystem::exists(dir + "/shots/fixed.png"));
}
}  // namespace
