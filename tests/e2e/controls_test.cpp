// The player's controls end to end on the headless backend: the long options, the file list,
// the keys (pause, seek, step, volume, files, texts, screenshot, quit, window sizes), drops and
// resizes, read back from the log, the captures and the sound device's WAV.
//
// A reference run plays each clip through with no key; a picture seen after a key is found in it by
// its CRC, so "the same picture as playing to T" is a lookup, and frame N of the reference is the
// N-th picture the clip shows.
#include "paths.h"
#include "png_read.h"
#include "player_run.h"
#include "run_command.h"
#include "text_lines.h"
#include "tmpfs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kFps = 10;             // every clip: 10 frames a second (12 clock units)
constexpr uint32_t kLongFrames = 1300;    // long.zmx: 130 s, 64 x 48, 24-bit, a 440 Hz tone
constexpr uint32_t kShortFrames = 30;     // b.zmx and c.zmx: 3 s

struct Shown {
    uint32_t number;
    std::string size;      // WxHxD
    bool fullScreen;
    std::string crc;       // what the screen shows, texts included
    std::string picture;   // the picture under the texts (the crc when none)
    int line;
};

struct PlayRun {
    int code = -1;
    std::vector<std::string> log;
    std::string out, err, dir;

    std::vector<Shown> shown() const {
        static const std::regex form(
            R"(present (\d+) (\d+x\d+x\d+) (fullscreen|window) crc=([0-9A-F]{8})(?: picture=([0-9A-F]{8}))?)");
        std::vector<Shown> out;
        for (size_t i = 0; i < log.size(); ++i) {
            std::smatch m;
            if (log[i].rfind("present ", 0) != 0) continue;
            if (!std::regex_match(log[i], m, form)) {
                ADD_FAILURE() << "unexpected present line: " << log[i];
                continue;
            }
            out.push_back({uint32_t(std::stoul(m[1])), m[2], m[3] == "fullscreen", m[4],
                           m[5].matched ? std::string(m[5]) : std::string(m[4]), int(i)});
        }
        return out;
    }
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    int first(const std::string& prefix, int from = 0) const {
        for (size_t i = size_t(from); i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
};

// the clips, made once for the whole file
struct Clips {
    std::string dir;
    std::vector<std::string> longFrames;   // the reference pictures of long.zmx, frame by frame
    std::map<std::string, int> longIndex;
    std::string grey;                      // the window's background at 64 x 48
    std::map<std::string, int> long8Index; // the same for long8.zmx (8-bit, a new palette at 65 s)
};
constexpr int kUnknown = -1, kGrey = -2;
Clips* s_clips = nullptr;

PlayRun play(const std::string& dir, const std::string& script, const std::vector<std::string>& args,
         bool capture = false, const std::string& wav = "") {
    ZmxplayRun z = test_RunZmxplay(
        dir, {.script = script, .args = args, .wavName = wav, .captureDir = capture ? dir + "/shots" : std::string()});
    PlayRun r;
    r.code = z.exitCode;
    r.log = test_Lines(z.log);
    r.out = z.out;
    r.err = z.err;
    r.dir = dir;
    return r;
}

void encode(const std::string& out, const std::string& pattern, const char* depth) {
    CommandResult r = test_Run(test_ZmxBin(), {"encode", pattern, "-o", out, "--depth", depth, "--fps", "10",
                                               "--tone", "440", "--rate", "11025"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// the 16-bit samples of a WAV written by the headless device (both channels, in order)
std::vector<int16_t> wavSamples(const std::string& path) {
    std::string s = test_ReadFile(path);
    std::vector<int16_t> out;
    if (s.size() < 44) return out;
    EXPECT_EQ(uint8_t(s[34]), 16) << "the device plays 16-bit samples by default";
    for (size_t at = 44; at + 1 < s.size(); at += 2) out.push_back(int16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8));
    return out;
}

// the longest run of exact silence, in samples
size_t longestSilence(const std::vector<int16_t>& s) {
    size_t best = 0, run = 0;
    // the device starts a moment before the first sound: what comes before it is not counted
    auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    for (int16_t v : std::vector<int16_t>(first, s.end())) {
        run = v == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// the largest step between two samples of the same channel (stereo): a click shows as a large one
int largestStep(const std::vector<int16_t>& s) {
    int best = 0;
    for (size_t i = 2; i < s.size(); ++i) best = std::max(best, std::abs(int(s[i]) - int(s[i - 2])));
    return best;
}

int peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
    int p = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(int(s[i])));
    return p;
}

constexpr size_t kSamplesPerSecond = 22050 * 2;   // the device's default output: 22050 Hz stereo

class ControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_clips = new Clips;
        s_clips->dir = test_TempDir();
        encode(s_clips->dir + "/long.zmx", "pattern:64x48:130", "24");
        encode(s_clips->dir + "/b.zmx", "pattern:96x72:3", "8");
        encode(s_clips->dir + "/c.zmx", "pattern:128x96:3", "24");
        PlayRun ref = play(s_clips->dir, "", {"--window", "--no-loop", "long.zmx"});
        ASSERT_EQ(ref.code, 0) << ref.err;
        for (const Shown& s : ref.shown())
            if (s.size == "64x48x32") s_clips->longFrames.push_back(s.picture);
        s_clips->grey = s_clips->longFrames.back();   // the window's grey at the end of the file
        s_clips->longFrames.pop_back();
        ASSERT_EQ(s_clips->longFrames.size(), kLongFrames);
        for (size_t i = 0; i < s_clips->longFrames.size(); ++i)
            ASSERT_TRUE(s_clips->longIndex.emplace(s_clips->longFrames[i], int(i)).second) << "frames are unique";
        encode(s_clips->dir + "/long8.zmx", "pattern:64x48:130", "8");
        PlayRun ref8 = play(s_clips->dir, "", {"--window", "--no-loop", "long8.zmx"});
        ASSERT_EQ(ref8.code, 0) << ref8.err;
        int n = 0;
        for (const Shown& s : ref8.shown())
            if (s.size == "64x48x8" && n < int(kLongFrames)) s_clips->long8Index.emplace(s.picture, n++);
        ASSERT_EQ(n, int(kLongFrames));
    }
    static void TearDownTestSuite() {
        delete s_clips;
        s_clips = nullptr;
    }

    std::string dir = test_TempDir();

    void SetUp() override {
        for (const char* name : {"long.zmx", "long8.zmx", "b.zmx", "c.zmx"})
            ASSERT_EQ(symlink((s_clips->dir + "/" + name).c_str(), (dir + "/" + name).c_str()), 0);
    }

    // the reference frame index of a picture of long.zmx, kGrey for the window's background, or
    // kUnknown
    static int frameOf(const std::string& picture) {
        auto it = s_clips->longIndex.find(picture);
        if (it != s_clips->longIndex.end()) return it->second;
        return picture == s_clips->grey ? kGrey : kUnknown;
    }
    // the reference frame index of every picture of long.zmx shown, in order
    static std::vector<int> frames(const PlayRun& r) {
        std::vector<int> out;
        for (const Shown& s : r.shown())
            if (s.size == "64x48x32") out.push_back(frameOf(s.picture));
        return out;
    }
};

// --- the command line ------------------------------------------------------------------------

TEST_F(ControlsTest, HelpAndVersionPrintAndEndAtOnce) {
    PlayRun help = play(dir, "", {"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"--help", "--version", "--window", "--fullscreen", "--scale N", "--volume N", "--mute",
                             "--start TIME", "--no-loop", "--smooth", "--  ", "Esc", "Space", "F / W", "1 to 4",
                             "double click", "P ", "Left / Right", "Down / Up", ". / ,", "9 / 0", "M ", "Enter or >",
                             "<", "O ", "I ", "S ", "Q "})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.first("window create"), -1) << "no window for the help";

    PlayRun version = play(dir, "", {"--version", "long.zmx"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "ZMX Player 3.50.00\n");
    EXPECT_EQ(version.first("window create"), -1);
}

TEST_F(ControlsTest, AMalformedOptionPrintsTheUsageAndEndsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"-x"},          {"--scale", "7"},     {"--scale", "0"}, {"--scale"},
        {"--volume", "101"},  {"--volume=x"},  {"--start", "1:75"},  {"--start", ""},  {"--mute=1"},
        {"--window", "--nope", "long.zmx"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        PlayRun r = play(dir, "", args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("Usage: zmxplay"), std::string::npos) << r.err;
        EXPECT_EQ(r.first("window create"), -1);
    }
}

TEST_F(ControlsTest, ANameThatCannotBePlayedEndsWithItsReasonAndOne) {
    mkdir((dir + "/folder.zmx").c_str(), 0755);
    mkfifo((dir + "/fifo.zmx").c_str(), 0644);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"missing.zmx", "No such file or directory"},
        {"folder.zmx", "Is a directory"},
        {"fifo.zmx", "Not a regular file (a FIFO, a device or a socket)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // the second name is looked at before the first plays
        PlayRun r = play(dir, "dialog cancel\n", {"long.zmx", c.name});
        EXPECT_EQ(r.code, 1);
        std::vector<std::string> boxes = r.starting("msgbox ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string("msgbox \"ZMX Player\" \"Can not play file\\n") + c.name + "\\n" + c.why + "\"");
        EXPECT_NE(r.err.find(std::string(c.name) + "\n" + c.why), std::string::npos) << r.err;
        EXPECT_EQ(r.first("dialog "), -1);
        EXPECT_EQ(r.first("present "), -1);
    }
}

TEST_F(ControlsTest, DoubleDashMakesTheNextWordsNames) {
    PlayRun r = play(dir, "", {"--window", "--no-loop", "--", "--start"});
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> boxes = r.starting("msgbox ");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\\n--start.ZMX\\n"), std::string::npos) << boxes[0];
}

TEST_F(ControlsTest, StartBeginsEachFileAtThatTime) {
    for (const auto& [start, frame] : std::vector<std::pair<std::string, int>>{{"5", 50}, {"1:02.5", 625}, {"0:00:07", 70}}) {
        SCOPED_TRACE(start);
        PlayRun r = play(dir, "frame 3 key 1\ndialog cancel\n", {"--window", "--start", start, "long.zmx"});
        EXPECT_EQ(r.code, 0);
        std::vector<int> f = frames(r);
        ASSERT_GE(f.size(), 2u);
        EXPECT_EQ(f[0], frame);
        EXPECT_EQ(f[1], frame + 1);
    }
}

TEST_F(ControlsTest, StartPastTheEndShowsTheLastFrameThenLoopsFromTheBeginning) {
    PlayRun r = play(dir, "frame 6 key 1\ndialog cancel\n", {"--window", "--start", "9:00", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<int> f = frames(r);
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], int(kLongFrames) - 1);
    EXPECT_EQ(f[1], kGrey);
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[3], 1);
}

TEST_F(ControlsTest, WindowFullscreenAndScaleChooseThePresentation) {
    PlayRun full = play(dir, "frame 3 key 1\ndialog cancel\n", {"--fullscreen", "long.zmx"});
    EXPECT_NE(full.first("display fullscreen 320x240x32"), -1);
    PlayRun window = play(dir, "frame 3 key 1\ndialog cancel\n", {"--window", "long.zmx"});
    EXPECT_EQ(window.first("display fullscreen"), -1);
    EXPECT_EQ(window.shown().at(0).size, "64x48x32");
    PlayRun scaled = play(dir, "frame 3 key 1\ndialog cancel\n", {"--scale", "3", "long.zmx"});
    ASSERT_FALSE(scaled.shown().empty());
    EXPECT_EQ(scaled.shown()[0].size, "192x144x32");
    EXPECT_EQ(frameOf(scaled.shown()[0].picture), -1) << "the picture is scaled, not shown 1:1";
}

// --- the file list ---------------------------------------------------------------------------

TEST_F(ControlsTest, EveryNameIsPlayedInTurnAndNoLoopEndsAfterTheLast) {
    PlayRun r = play(dir, "", {"--window", "--no-loop", "b.zmx", "c.zmx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.first("dialog "), -1);
    int b = r.first("display window 96x72x8"), c = r.first("display window 128x96x32");
    ASSERT_NE(b, -1);
    ASSERT_NE(c, -1);
    EXPECT_LT(b, c);
    size_t bFrames = 0, cFrames = 0;
    for (const Shown& s : r.shown()) {
        bFrames += s.size == "96x72x8";
        cFrames += s.size == "128x96x32";
    }
    // each once: its frames and the grey of its end
    EXPECT_EQ(bFrames, kShortFrames + 1);
    EXPECT_EQ(cFrames, kShortFrames + 1);
    EXPECT_EQ(r.log.back(), "exit 0");
}

TEST_F(ControlsTest, WithoutNoLoopAFileLoopsUntilAKeyMovesOn) {
    // b plays twice round, then Enter goes to c; Enter on the last goes back to the first
    PlayRun r = play(dir,
                 "frame 70 key 28\n"
                 "frame 80 key 28\n"
                 "frame 90 key 1\ndialog cancel\n",
                 {"--window", "b.zmx", "c.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> order;
    for (const std::string& l : r.starting("display window ")) order.push_back(l.substr(15));
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "96x72x8");
    EXPECT_EQ(order[1], "96x72x8");   // its loop
    EXPECT_EQ(order[2], "96x72x8");
    EXPECT_EQ(order[3], "128x96x32");
    EXPECT_EQ(order.back(), "96x72x8");
}

TEST_F(ControlsTest, GreaterAndLessMoveThroughTheList) {
    // Shift+. is >, Shift+, is <; without Shift they step frames, which they do only while paused
    PlayRun r = play(dir,
                 "frame 5 key 52\n"
                 "frame 6 keydown 54\nframe 6 key 52\nframe 6 keyup 54\n"
                 "frame 15 keydown 42\nframe 15 key 51\nframe 15 keyup 42\n"
                 "frame 25 keydown 54\nframe 25 key 51\nframe 25 keyup 54\n"
                 "frame 35 key 1\ndialog cancel\n",
                 {"--window", "b.zmx", "c.zmx", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> order;
    for (const std::string& l : r.starting("display window ")) order.push_back(l.substr(15));
    // b, then > to c, < back to b; < at the first does nothing (b plays on, 3 s a round)
    EXPECT_EQ(order, (std::vector<std::string>{"96x72x8", "128x96x32", "96x72x8"}));
}

TEST_F(ControlsTest, AFileDroppedOnTheWindowPlaysAtOnce) {
    // then Enter goes on with the list after the file that played before the drop
    PlayRun r = play(dir, "frame 5 drop \"c.zmx\"\nframe 12 key 28\nframe 20 key 1\ndialog cancel\n",
                     {"--window", "long.zmx", "b.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<Shown> s = r.shown();
    ASSERT_GE(s.size(), 20u);
    EXPECT_EQ(s[4].size, "64x48x32");
    EXPECT_EQ(s[5].size, "64x48x32");   // the grey of long.zmx's end
    EXPECT_EQ(s[6].size, "128x96x32");
    EXPECT_EQ(s[12].size, "128x96x32");   // the grey of c.zmx's end
    EXPECT_EQ(s[13].size, "96x72x8");
    // a dropped name that cannot be played gets its box with the reason, however long the name,
    // and the file that played goes on
    const struct {
        std::string name, why;
    } unplayable[] = {
        {"nothing.zmx", "No such file or directory"},
        {std::string(5000, 'n') + ".zmx", "File name too long"},
    };
    for (const auto& u : unplayable) {
        SCOPED_TRACE(u.why);
        PlayRun bad = play(dir, "frame 5 drop \"" + u.name + "\"\nframe 12 key 1\ndialog cancel\n", {"--window", "long.zmx"});
        EXPECT_EQ(bad.code, 0);
        ASSERT_EQ(bad.starting("msgbox ").size(), 1u);
        EXPECT_NE(bad.starting("msgbox ")[0].find("\\n" + u.name + "\\n" + u.why + "\""), std::string::npos);
        EXPECT_EQ(bad.first("display window 128x96"), -1);
        EXPECT_NE(bad.first("present 12 "), -1);
    }
}

// --- pause, seek, step -----------------------------------------------------------------------

TEST_F(ControlsTest, PauseHoldsThePictureAndTheSoundAndResumesWithoutLateFrames) {
    PlayRun r = play(dir, "frame 20 key 25\ntime 6000 key 25\nframe 60 key 1\ndialog cancel\n", {"--window", "long.zmx"},
                 false, "out.wav");
    EXPECT_EQ(r.code, 0);
    int paused = r.first("osd \"0:01 / 2:10\" \"Paused\"");
    ASSERT_NE(paused, -1);
    int resumed = -1;
    for (int i = paused + 1; i < int(r.log.size()); ++i)
        if (r.log[i].rfind("osd ", 0) == 0 && r.log[i].find("Paused") == std::string::npos) {
            resumed = i;
            break;
        }
    ASSERT_NE(resumed, -1);
    // every picture shown while paused is the one it was paused on
    std::vector<Shown> s = r.shown();
    int held = -1;
    std::vector<int> after;
    for (const Shown& p : s) {
        if (p.line < paused) held = frameOf(p.picture);
        else if (p.line < resumed) EXPECT_EQ(frameOf(p.picture), held) << p.number;
        else if (p.size == "64x48x32" && frameOf(p.picture) != kGrey) after.push_back(frameOf(p.picture));
    }
    ASSERT_GE(after.size(), 10u);
    // on from the next frame, every one shown: the clock was held
    for (size_t i = 0; i < after.size() - 1; ++i) EXPECT_EQ(after[i], held + 1 + int(i)) << i;

    // the sound: exact silence for the pause (about 4 s) but for what the device had ahead
    std::vector<int16_t> wav = wavSamples(dir + "/out.wav");
    size_t silence = longestSilence(wav);
    EXPECT_GT(silence, kSamplesPerSecond * 35 / 10);
    EXPECT_LT(silence, kSamplesPerSecond * 45 / 10);
    PlayRun plain = play(dir, "frame 60 key 1\ndialog cancel\n", {"--window", "long.zmx"}, false, "plain.wav");
    std::vector<int16_t> plainWav = wavSamples(dir + "/plain.wav");
    EXPECT_LT(longestSilence(plainWav), kSamplesPerSecond / 5);
    // the sound fades out at the pause and in at the resume: no step larger than the tone's own
    EXPECT_LE(largestStep(wav), largestStep(plainWav));
}

TEST_F(ControlsTest, ASeekShowsThePictureThatPlayingThereShows) {
    // Right, Left, Up, Up, Down from where the file stands; Up twice more runs into the end (the
    // last frame, then the file's loop); Down near the start stops at the first frame
    PlayRun r = play(dir,
                     "frame 10 key 77 ext\n"
                     "frame 20 key 75 ext\n"
                     "frame 30 key 72 ext\n"
                     "frame 40 key 72 ext\n"
                     "frame 50 key 80 ext\n"
                     "frame 60 key 72 ext\n"
                     "frame 70 key 72 ext\n"
                     "frame 90 key 80 ext\n"
                     "frame 100 key 1\ndialog cancel\n",
                     {"--window", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<int> f = frames(r);
    std::vector<std::pair<int, int>> jumps;   // from, to
    for (size_t i = 1; i < f.size(); ++i) {
        ASSERT_NE(f[i], kUnknown) << "every picture is one of the file's";
        if (f[i] != f[i - 1] + 1 && f[i] != kGrey && f[i - 1] != kGrey) jumps.push_back({f[i - 1], f[i]});
    }
    ASSERT_EQ(jumps.size(), 8u);
    const int seconds[] = {5, -5, 60, 60, -60, 60};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(jumps[i].second - jumps[i].first, seconds[i] * int(kFps)) << i;
    EXPECT_EQ(jumps[6].second, int(kLongFrames) - 1) << "a seek past the end shows the last frame";
    // the file loops from its start, where Down stops at the first frame
    EXPECT_LT(jumps[7].first, 60);
    EXPECT_EQ(jumps[7].second, 0);
    EXPECT_NE(r.first("osd \"0:06 / 2:10\""), -1) << "the position bar after a seek";
}

TEST_F(ControlsTest, SeeksIn8BitVideoKeepThePalettesOfTheirPlace) {
    // paused at frame 20 while the seek index reads the whole file; then Up (1:02, the old palette),
    // Up (2:02, past the new palette at 65 s, from the index's snapshots), Down, and on
    PlayRun r = play(dir,
                     "frame 20 key 25\n"
                     "time 8000 key 72 ext\ntime 8100 key 72 ext\ntime 8200 key 80 ext\n"
                     "time 8300 key 25\ntime 9500 key 1\ndialog cancel\n",
                     {"--window", "long8.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<int> distinct;
    for (const Shown& s : r.shown()) {
        if (s.size != "64x48x8") continue;
        auto it = s_clips->long8Index.find(s.picture);
        const int f = it == s_clips->long8Index.end() ? kUnknown : it->second;
        if (distinct.empty() || distinct.back() != f) distinct.push_back(f);
    }
    ASSERT_GE(distinct.size(), 30u);
    EXPECT_EQ(std::count(distinct.begin(), distinct.end(), kUnknown), 1) << "only the grey of the end is no frame";
    auto paused = std::find(distinct.begin(), distinct.end(), distinct[0] + 19);
    ASSERT_NE(paused, distinct.end());
    const int p = *paused;
    ASSERT_GE(distinct.end() - paused, 5);
    EXPECT_EQ(std::vector<int>(paused, paused + 5), (std::vector<int>{p, p + 600, p + 1200, p + 600, p + 601}));
}

TEST_F(ControlsTest, FrameStepsWhilePaused) {
    // paused at about 2 s of virtual time; while paused only time passes, so the steps go by time
    PlayRun r = play(dir,
                     "frame 20 key 25\n"
                     "time 4000 key 52\ntime 4100 key 52\ntime 4200 key 52\n"   // three steps on
                     "time 4300 key 51\ntime 4400 key 51\n"                      // two back
                     "time 4500 key 1\ndialog cancel\n",
                     {"--window", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<int> distinct;
    for (int v : frames(r))
        if (v != kGrey && (distinct.empty() || distinct.back() != v)) distinct.push_back(v);
    ASSERT_GE(distinct.size(), 6u);
    const size_t n = distinct.size();
    const int p = distinct[n - 6];
    EXPECT_EQ(std::vector<int>(distinct.end() - 6, distinct.end()),
              (std::vector<int>{p, p + 1, p + 2, p + 3, p + 2, p + 1}));
    EXPECT_EQ(distinct[n - 7], p - 1) << "played on to the pause";
}

// --- volume ------------------------------------------------------------------------------------

TEST_F(ControlsTest, VolumeKeysAndOptionsScaleTheSound) {
    auto peakOf = [&](const std::vector<std::string>& args, const std::string& keys) {
        PlayRun r = play(dir, keys + "frame 40 key 1\ndialog cancel\n", args, false, "v.wav");
        EXPECT_EQ(r.code, 0);
        std::vector<int16_t> s = wavSamples(dir + "/v.wav");
        // the last second, well after every key
        return peak(s, s.size() > kSamplesPerSecond ? s.size() - kSamplesPerSecond : 0);
    };
    const int full = peakOf({"--window", "long.zmx"}, "");
    ASSERT_GT(full, 1000);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        int percent;
    } cases[] = {
        {"--volume 50", {"--window", "--volume", "50", "long.zmx"}, "", 50},
        {"--volume 0", {"--window", "--volume=0", "long.zmx"}, "", 0},
        {"--mute", {"--window", "--mute", "long.zmx"}, "", 0},
        {"9 three times", {"--window", "long.zmx"}, "frame 5 key 10\nframe 6 key 10\nframe 7 key 10\n", 70},
        {"0 above 100 stays 100", {"--window", "--volume", "90", "long.zmx"}, "frame 5 key 11\nframe 6 key 11\n", 100},
        {"M", {"--window", "long.zmx"}, "frame 5 key 50\n", 0},
        {"M twice", {"--window", "long.zmx"}, "frame 5 key 50\nframe 6 key 50\n", 100},
        {"9 after --mute unmutes", {"--window", "--mute", "long.zmx"}, "frame 5 key 10\n", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int p = peakOf(c.args, c.keys);
        EXPECT_NEAR(p, full * c.percent / 100, full / 50 + 2);
    }
}

TEST_F(ControlsTest, TheVolumeIsKeptForTheNextFile) {
    PlayRun r = play(dir, "frame 3 key 10\nframe 4 key 10\nframe 5 key 10\nframe 6 key 10\nframe 7 key 10\n",
                 {"--window", "--no-loop", "b.zmx", "c.zmx"}, false, "kept.wav");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(std::find_if(r.log.begin(), r.log.end(),
                           [](const std::string& l) { return l.rfind("osd ", 0) == 0 && l.find("\"Volume 50%\"") != std::string::npos; }),
              r.log.end());
    std::vector<int16_t> s = wavSamples(dir + "/kept.wav");
    PlayRun full = play(dir, "", {"--window", "--no-loop", "b.zmx", "c.zmx"}, false, "full.wav");
    std::vector<int16_t> f = wavSamples(dir + "/full.wav");
    // the second file's sound: the last second of each
    ASSERT_GT(s.size(), kSamplesPerSecond);
    ASSERT_GT(f.size(), kSamplesPerSecond);
    const int kept = peak(s, s.size() - kSamplesPerSecond), whole = peak(f, f.size() - kSamplesPerSecond);
    EXPECT_NEAR(kept, whole / 2, whole / 50 + 2);
}

// --- texts over the picture ---------------------------------------------------------------------

TEST_F(ControlsTest, ThePositionBarIsInTheCapturesAndNeverInTheFrameBuffer) {
    PlayRun r = play(dir, "frame 10 key 24\nframe 60 key 1\ndialog cancel\n", {"--window", "--scale", "4", "long.zmx"},
                 true);
    EXPECT_EQ(r.code, 0);
    int shown = r.first("osd \"0:01 / 2:10\"");
    ASSERT_NE(shown, -1) << "O shows the position";
    int gone = r.first("osd none", shown);
    ASSERT_NE(gone, -1) << "and hides it again";
    std::vector<Shown> s = r.shown();
    size_t with = 0;
    for (const Shown& p : s) {
        bool on = p.line > shown && p.line < gone;
        if (on) {
            ++with;
            EXPECT_NE(p.crc, p.picture) << "the text is on screen";
        } else {
            EXPECT_EQ(p.crc, p.picture);
        }
    }
    // 3 s at 10 frames a second
    EXPECT_GE(with, 29u);
    EXPECT_LE(with, 31u);
    // the picture under the text is that of a run without it, frame after frame: no delta inherits it
    PlayRun plain = play(dir, "frame 60 key 1\ndialog cancel\n", {"--window", "--scale", "4", "long.zmx"});
    std::vector<Shown> p = plain.shown();
    ASSERT_GE(p.size(), 50u);
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(s[i].picture, p[i].picture) << i;
    // the capture holds the composed picture: its CRC is the line's
    const Shown& one = s[15];
    char name[32];
    std::snprintf(name, sizeof name, "/shots/frame-%06u.png", one.number);
    PngPicture shot;
    ASSERT_TRUE(test_ReadPng(dir + name, shot));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", uint32_t(crc32(0, shot.rgb.data(), uInt(shot.rgb.size()))));
    EXPECT_EQ(crc, one.crc);
}

TEST_F(ControlsTest, InfoOverlayTellsWhatIsPlaying) {
    PlayRun r = play(dir, "frame 5 key 23\nframe 15 key 23\nframe 20 key 1\ndialog cancel\n", {"--window", "--scale", "4", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    int on = r.first("osd \"long.zmx\\n64 x 48, 24-bit, 10.00 frames/s\\n0:00 / 2:10\\nsound 11025 Hz, 8-bit, mono\"");
    ASSERT_NE(on, -1);
    EXPECT_NE(r.first("osd none", on), -1) << "a second I hides it";
}

// --- other keys -------------------------------------------------------------------------------

TEST_F(ControlsTest, QuitEndsWithZero) {
    PlayRun r = play(dir, "frame 5 key 16\n", {"--window", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.log.back(), "exit 0");
    EXPECT_EQ(r.first("dialog "), -1);
    EXPECT_LE(r.shown().size(), 7u);
}

TEST_F(ControlsTest, DigitsSizeTheWindowAndDoubleClickTogglesFullScreen) {
    PlayRun r = play(dir, "frame 5 key 4\nframe 10 key 2\nframe 15 doubleclick\nframe 20 doubleclick\nframe 25 key 1\ndialog cancel\n",
                 {"long.zmx"});
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> sizes;
    for (const Shown& s : r.shown())
        if (sizes.empty() || sizes.back() != (s.fullScreen ? "full " : "") + s.size)
            sizes.push_back((s.fullScreen ? "full " : "") + s.size);
    EXPECT_EQ(sizes, (std::vector<std::string>{"full 320x240x32", "192x144x32", "64x48x32", "full 320x240x32",
                                               "64x48x32"}));
}

TEST_F(ControlsTest, SSavesThePictureUnderANewNameEachTime) {
    PlayRun r = play(dir, "frame 10 key 31\nframe 20 key 31\nframe 30 key 1\ndialog cancel\n", {"--window", "long.zmx"});
    EXPECT_EQ(r.code, 0);
    for (const char* name : {"zmxplay-0001.png", "zmxplay-0002.png"}) {
        SCOPED_TRACE(name);
        PngPicture shot;
        ASSERT_TRUE(test_ReadPng(dir + "/" + name, shot));
        EXPECT_EQ(shot.width, 64u);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", uint32_t(crc32(0, shot.rgb.data(), uInt(shot.rgb.size()))));
        EXPECT_NE(frameOf(crc), -1) << "a picture of the file, without the texts";
    }
    EXPECT_NE(r.first("osd \"Saved zmxplay-0002.png\""), -1);
}

// a picture that cannot be saved says why, on the screen and on stderr, and the file plays on
TEST_F(ControlsTest, SSaysWhyThePictureCannotBeSaved) {
    TestTmpfs readOnly(dir, 1 << 16, true);
    if (!readOnly.mounted()) std::printf("a read-only folder is not tried: %s\n", readOnly.why().c_str());
    const std::string taken = dir + "/taken";
    mkdir(taken.c_str(), 0755);
    for (unsigned n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/zmxplay-%04u.png", n);
        std::ofstream(taken + name) << "";
    }
    const struct {
        const char* name;
        std::string folder, why;
    } cases[] = {
        {"a read-only folder", readOnly.dir(), "Read-only file system"},
        {"every name taken", taken, "the names zmxplay-0001.png to zmxplay-9999.png are all taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder == readOnly.dir() && !readOnly.mounted()) continue;
        ZmxplayRun z = test_RunZmxplay(dir, {.script = "frame 10 key 31\nframe 20 key 1\ndialog cancel\n",
                                             .args = {"--window", dir + "/long.zmx"}, .workDir = c.folder});
        EXPECT_EQ(z.exitCode, 0) << z.err;
        const std::string text = "Cannot save the picture: " + c.why;
        EXPECT_NE(z.log.find("osd \"" + text + "\""), std::string::npos) << z.log;
        EXPECT_NE(z.err.find("ZMX Player: " + text + "\n"), std::string::npos) << z.err;
        EXPECT_NE(z.log.find("present 20 "), std::string::npos) << "the file plays on";
    }
    EXPECT_EQ(test_ReadFile(taken + "/zmxplay-0001.png"), "") << "no name taken is written over";
}

TEST_F(ControlsTest, AResizedWindowScalesThePictureByWholeStepsOrSmoothly) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string size;
    } cases[] = {
        {"whole steps", {"--window", "long.zmx"}, "200x100x32"},
        {"smooth", {"--window", "--smooth", "long.zmx"}, "200x100x32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayRun r = play(dir, "frame 5 resize 200 100\nframe 8 key 1\ndialog cancel\n", c.args, true);
        EXPECT_EQ(r.code, 0);
        std::vector<Shown> s = r.shown();
        ASSERT_GE(s.size(), 7u);
        EXPECT_EQ(s[6].size, c.size);
        // whole steps: 2x (128 x 96) in the middle with black margins; smooth: 133 x 100
        char name[32];
        std::snprintf(name, sizeof name, "/shots/frame-%06u.png", s[6].number);
        PngPicture shot;
        ASSERT_TRUE(test_ReadPng(dir + name, shot));
        const std::vector<uint8_t>& px = shot.rgb;
        auto column = [&](uint32_t x) {
            for (uint32_t y = 0; y < 100; ++y)
                if (std::memcmp(&px[(size_t(y) * 200 + x) * 3], "\0\0\0", 3) != 0) return false;
            return true;
        };
        auto row = [&](uint32_t y) {
            for (uint32_t x = 0; x < 200; ++x)
                if (std::memcmp(&px[(size_t(y) * 200 + x) * 3], "\0\0\0", 3) != 0) return false;
            return true;
        };
        // whole steps: 2x, 128 x 96 at (36, 2); smooth: 133 x 100 at (33, 0); black around
        const bool smooth = std::string(c.name) == "smooth";
        const uint32_t left = smooth ? 33 : 36, right = smooth ? 166 : 164;
        EXPECT_TRUE(column(left - 1));
        EXPECT_FALSE(column(left));
        EXPECT_FALSE(column(right - 1));
        EXPECT_TRUE(column(right));
        EXPECT_EQ(row(1), !smooth);
        EXPECT_FALSE(row(2));
    }
}
}  // namespace
