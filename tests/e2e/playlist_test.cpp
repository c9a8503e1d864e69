// Playlists end to end: M3U, M3U8 and PLS files as names and with --playlist, entries relative to
// the list's folder, file:// URLs, lists in lists, any number of entries, --shuffle and
// --loop-playlist; a list with nothing to play is refused like a name.
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
class PlaylistTest : public testing::Test {
protected:
    std::string dir = test_TempDir();
    // clip N is 16(N+1) x 12(N+1) pixels; a round of a clip begins with its first frame, whose
    // picture no other frame has
    static inline std::string s_clips;
    static inline std::map<std::string, char> s_firstFrame;
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        for (int n = 0; n < 3; ++n) {
            const std::string size = std::to_string(16 * (n + 1)) + "x" + std::to_string(12 * (n + 1));
            const CommandResult r = test_Run(test_ZmxBin(), {"encode", "pattern:" + size + ":0.2", "-o",
                                                             s_clips + "/" + std::string(1, char('a' + n)) + ".zmx",
                                                             "--depth", "8", "--fps", "10"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const ZmxplayRun z = test_RunZmxplay(s_clips, {.args = {"--window", "--no-loop", std::string(1, char('a' + n)) + ".zmx"}});
            ASSERT_EQ(z.exitCode, 0) << z.err;
            s_firstFrame[test_Pictures(test_Lines(z.log)).front().picture] = char('a' + n);
        }
        ASSERT_EQ(s_firstFrame.size(), 3u);
    }
    void SetUp() override {
        std::filesystem::create_directories(dir + "/lists/clips");
        for (const char* n : {"a", "b", "c"})
            std::filesystem::copy_file(s_clips + "/" + n + ".zmx", dir + "/lists/clips/" + n + ".zmx");
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

    struct Run {
        int code;
        std::vector<char> files;   // the file each round showed, in order ('a', 'b' or 'c')
        std::string err;
        std::vector<std::string> log;
    };
    Run play(const std::vector<std::string>& args, const std::string& script = "") {
        std::vector<std::string> all = {"--window"};
        all.insert(all.end(), args.begin(), args.end());
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = all});
        Run r{z.exitCode, {}, z.err, test_Lines(z.log)};
        for (const TestPicture& p : test_Pictures(r.log))
            if (auto it = s_firstFrame.find(p.picture); it != s_firstFrame.end()) r.files.push_back(it->second);
        return r;
    }
};

TEST_F(PlaylistTest, EntriesComeFromTheListsFolderInTheirOrder) {
    write("lists/all.m3u", "#EXTM3U\n#EXTINF:1,the second clip\nclips/b.zmx\n\n  clips/a.zmx  \r\n"
                           "file://" + dir + "/lists/clips/c%2Ezmx\nhttp://example.org/x.zmx\ninner.pls\n");
    write("lists/inner.pls", "[playlist]\nFile2=clips/a.zmx\nFile1=clips/c.zmx\nNumberOfEntries=2\n");
    // named from another folder: the entries are still found beside the list
    const Run r = play({"--no-loop", "lists/all.m3u"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.files, (std::vector<char>{'b', 'a', 'c', 'c', 'a'}));
    EXPECT_EQ(test_Lines(r.err), std::vector<std::string>{"zmxplay: lists/all.m3u: not a file, left out: http://example.org/x.zmx"});
}

TEST_F(PlaylistTest, ManyEntriesPlayInTurnAndTheListLoops) {
    std::string text;
    for (int i = 0; i < 25; ++i) text += std::string("clips/") + char('a' + i % 3) + ".zmx\n";
    write("lists/many.m3u8", text);
    const Run once = play({"--no-loop", "--playlist=lists/many.m3u8"});
    ASSERT_EQ(once.code, 0) << once.err;
    ASSERT_EQ(once.files.size(), 25u);
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(once.files[i], char('a' + i % 3)) << i;
    // --loop-playlist: each file once, then the list again (the first file after the last)
    write("lists/two.m3u", "clips/c.zmx\nclips/a.zmx\n");
    const Run looped = play({"--loop-playlist", "lists/two.m3u", "lists/clips/b.zmx"}, "frame 14 key 16\n");
    ASSERT_EQ(looped.code, 0) << looped.err;
    ASSERT_GE(looped.files.size(), 4u);
    EXPECT_EQ(std::vector<char>(looped.files.begin(), looped.files.begin() + 4), (std::vector<char>{'c', 'a', 'b', 'c'}));
}

TEST_F(PlaylistTest, ShufflePlaysEveryEntryOnce) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += std::string("clips/") + char('a' + i % 3) + ".zmx\n";
    write("lists/twelve.m3u", text);
    const Run r = play({"--no-loop", "--shuffle", "lists/twelve.m3u"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.files.size(), 12u);
    for (char f : {'a', 'b', 'c'}) EXPECT_EQ(std::count(r.files.begin(), r.files.end(), f), 4) << f;
}

TEST_F(PlaylistTest, AListWithNothingToPlayIsRefusedLikeAName) {
    write("lists/empty.m3u", "# nothing\n");
    write("lists/gone.pls", "[playlist]\nFile1=clips/missing.zmx\n");
    const struct {
        std::string name, why;
    } cases[] = {
        {"lists/empty.m3u", "The playlist has no entry that can be played"},
        {"lists/gone.pls", "The playlist has no entry that can be played"},
        {"lists/absent.m3u", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const Run r = play({c.name});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find("Can not play file\n" + c.name + "\n" + c.why), std::string::npos) << r.err;
        EXPECT_TRUE(test_Starting(r.log, "window create").empty()) << c.name << ": before the window";
    }
}
}  // namespace
