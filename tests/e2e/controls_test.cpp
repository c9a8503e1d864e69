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
#include "zmx_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

// wrong use: the one line that says what is wrong, where to read more, exit code 2, no window
TEST_F(ControlsTest, AMalformedOptionSaysWhatIsWrongAndEndsWithTwo) {
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-", "long.zmx"}, "unknown option '-'"},
        {{"--scale", "7"}, "--scale takes 1 to 4, not '7'"},
        {{"--scale", "0"}, "--scale takes 1 to 4, not '0'"},
        {{"--scale"}, "a value is missing after '--scale'"},
        {{"--volume"}, "a value is missing after '--volume'"},
        {{"--volume", "101"}, "--volume takes 0 to 100, not '101'"},
        {{"--volume=x"}, "--volume takes 0 to 100, not 'x'"},
        {{"--start", "1:75"}, "--start takes SECONDS, M:SS or H:MM:SS, not '1:75'"},
        {{"--start", ""}, "--start takes SECONDS, M:SS or H:MM:SS, not ''"},
        {{"--mute=1"}, "--mute takes no value, not '1'"},
        {{"--window", "--nope", "long.zmx"}, "unknown option '--nope'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        PlayRun r = play(dir, "", c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "zmxplay: " + c.line + "\nTry 'zmxplay --help' for more information.\n");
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
        EXPECT_EQ(r.first("window "), -1) << "the names are looked at before the window is made";
    }
}

// a malformed switch, like a name that cannot be played, ends the player before its window opens
TEST_F(ControlsTest, AMalformedSwitchEndsBeforeTheWindowOpens) {
    PlayRun r = play(dir, "", {"/W1G", "long.zmx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.starting("msgbox "), std::vector<std::string>{"msgbox \"ZMX Player\" \"CMDMGR: Illegal Command Line Parameter\\r\\n\""});
    EXPECT_EQ(r.first("window "), -1);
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
    // the loop goes on from the last frame to the first, with no background between
    EXPECT_EQ(f[0], int(kLongFrames) - 1);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 2);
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

// a shell's *.zmx, or a file manager's selection, may name any number of files: after the first
// ten the names join the list and play in turn like the others
TEST_F(ControlsTest, MoreThanTenNamesArePlayedInTurn) {
    std::vector<std::string> args = {"--window", "--no-loop"};
    for (uint8_t i = 1; i <= 12; ++i) {
        ZmxWriter w;
        w.header(64, 48, 12).palette(zmxw_GreyPalette()).frame8(zmxw_FrameStream(std::vector<Block8>(192, zmxw_Solid8(i))));
        const std::string name = "one-" + std::to_string(i) + ".zmx";
        ASSERT_TRUE(w.save(dir + "/" + name));
        args.push_back(name);
    }
    PlayRun r = play(dir, "", args, true);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.starting("msgbox ").empty());
    std::vector<Shown> s = r.shown();
    ASSERT_EQ(s.size(), 13u) << "each file's frame, then the window's background";
    for (uint32_t i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/shots/frame-%06u.png", s[i].number);
        PngPicture shot;
        ASSERT_TRUE(test_ReadPng(dir + name, shot));
        EXPECT_EQ(shot.rgb[0], i + 1) << "file " << i + 1 << " in its turn";
    }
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
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "96x72x8");
    EXPECT_EQ(order[1], "128x96x32");
    EXPECT_EQ(order.back(), "96x72x8");
    // its loops need no new set-up: b's first picture comes round again before c's set-up
    std::vector<Shown> s = r.shown();
    const int c = r.first("display window 128x96x32");
    ASSERT_FALSE(s.empty());
    size_t rounds = 0;
    for (const Shown& p : s) rounds += p.line < c && p.picture == s[0].picture;
    EXPECT_EQ(rounds, 3u);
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
    // paused, the position is given to the frame
    int paused = r.first("osd \"0:01.90 / 2:10\" \"Paused\"");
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
    ASSERT_EQ(jumps.size(), 9u);
    const int seconds[] = {5, -5, 60, 60, -60, 60};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(jumps[i].second - jumps[i].first, seconds[i] * int(kFps)) << i;
    EXPECT_EQ(jumps[6].second, int(kLongFrames) - 1) << "a seek past the end shows the last frame";
    // the file loops from the last frame to its start, where Down stops at the first frame
    EXPECT_EQ(jumps[7], std::make_pair(int(kLongFrames) - 1, 0));
    EXPECT_LT(jumps[8].first, 60);
    EXPECT_EQ(jumps[8].second, 0);
    EXPECT_NE(r.first("osd \"0:06 / 2:10\""), -1) << "the position bar after a seek";
}

// parts.zmx: four parts of 3 s at 10 frames a second, each of another picture than the one before:
// 64 x 48 8-bit, 64 x 48 24-bit, 96 x 72 8-bit, 64 x 48 24-bit; every frame a colour of its own
std::string makeParts(const std::string& dir) {
    ZmxWriter w;
    const struct {
        uint32_t width, height;
        ZmxDepth depth;
    } parts[] = {{64, 48, ZmxDepth::Bits8}, {64, 48, ZmxDepth::Bits24}, {96, 72, ZmxDepth::Bits8}, {64, 48, ZmxDepth::Bits24}};
    uint32_t g = 0;
    for (const auto& p : parts) {
        w.header(p.width, p.height, 12, p.depth);
        if (p.depth == ZmxDepth::Bits8) w.palette(zmxw_GreyPalette());
        for (uint32_t f = 0; f < 30; ++f, ++g) {
            const std::vector<Block8> blocks(p.width * p.height / 16,
                                             p.depth == ZmxDepth::Bits8 ? zmxw_Solid8(uint8_t(g % 250 + 1))
                                                                        : zmxw_Solid24(zmxw_Lit(uint8_t(2 * g), uint8_t(g), uint8_t(255 - g))));
            if (p.depth == ZmxDepth::Bits8) w.frame8(zmxw_FrameStream(blocks));
            else w.frame24(zmxw_FrameStream(blocks));
        }
    }
    EXPECT_TRUE(w.save(dir + "/parts.zmx"));
    return "parts.zmx";
}

// a seek into a part of another size or depth, either way, playing or paused, lands on the frame
// that playing from the start shows there; full-screen, the display is set up once, for the part
// the seek comes to, however many parts it passes
TEST_F(ControlsTest, SeeksAcrossPartsOfOtherSizesAndDepthsLandOnThePlayedFrame) {
    const std::string parts = makeParts(dir);
    for (const char* mode : {"--window", "--fullscreen"}) {
        SCOPED_TRACE(mode);
        PlayRun ref = play(dir, "", {mode, "--no-loop", parts});
        ASSERT_EQ(ref.code, 0);
        // full-screen, each part's set-up shows a cleared screen first
        const std::string cleared = std::string(mode) == "--fullscreen" ? ref.shown().at(0).picture : "";
        std::map<std::string, int> frameOf;
        for (const Shown& p : ref.shown())
            if (p.picture != cleared && frameOf.size() < 120) frameOf.emplace(p.picture, int(frameOf.size()));
        ASSERT_EQ(frameOf.size(), 120u) << "every frame a picture of its own";
        // playing: Up from the first part to the last frame (passing the headers of three parts), the
        // loop, Right into the third part, Left back into the second, Down to the start; then
        // paused: Right into the second part, a step back, Left into the first, a step on
        PlayRun r = play(dir,
                         "frame 20 key 72 ext\nframe 45 key 77 ext\nframe 60 key 75 ext\nframe 75 key 80 ext\n"
                         "frame 85 key 25\ntime 16000 key 77 ext\ntime 16500 key 51\ntime 17000 key 75 ext\n"
                         "time 17500 key 52\ntime 18000 key 1\ndialog cancel\n",
                         {mode, parts});
        EXPECT_EQ(r.code, 0);
        std::vector<int> f;
        std::vector<int> lines;
        for (const Shown& p : r.shown()) {
            auto it = frameOf.find(p.picture);
            if (it == frameOf.end()) continue;   // a cleared screen, the window's background
            if (!f.empty() && f.back() == it->second) continue;
            f.push_back(it->second);
            lines.push_back(p.line);
        }
        std::vector<std::pair<int, int>> jumps;
        std::vector<size_t> at;
        for (size_t i = 1; i < f.size(); ++i)
            if (f[i] != f[i - 1] + 1) jumps.push_back({f[i - 1], f[i]}), at.push_back(i);
        std::string all;
        for (const auto& [a, b] : jumps) ((all += ' ') += std::to_string(a) + '>') += std::to_string(b);
        SCOPED_TRACE(all);
        ASSERT_EQ(jumps.size(), 8u);
        EXPECT_EQ(jumps[0].second, 119) << "Up: the last frame";
        EXPECT_EQ(jumps[1], std::make_pair(119, 0)) << "the loop";
        const int expected[] = {0, 0, 50, -50, -600, 50, -1, -50};
        for (size_t i = 2; i < jumps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(jumps[i].second, std::max(0, jumps[i].first + expected[i]));
        }
        // the step on, while still paused, is the last picture
        EXPECT_EQ(f.back(), jumps.back().second + 1);
        EXPECT_EQ(at.back() + 2, f.size());
        EXPECT_GE(jumps[2].second, 60) << "Right comes to the third part";
        EXPECT_LT(jumps[3].second, 60) << "Left goes back to the second";
        if (std::string(mode) == "--fullscreen") {
            // from the first part to the last: one set-up, for the last part's depth
            const int from = lines[at[0] - 1], to = lines[at[0]];
            std::vector<std::string> setUps;
            for (int l = from; l < to; ++l)
                if (r.log[size_t(l)].rfind("display fullscreen", 0) == 0) setUps.push_back(r.log[size_t(l)]);
            EXPECT_EQ(setUps, (std::vector<std::string>{"display fullscreen 320x240x24"}));
        }
    }
}

// sample07's sound payloads are laid out for the ring's slots in the order playing fills them: a
// longer payload comes only where its slot has room. A seek that put the ring elsewhere made a
// later payload move a pinned slot ("MEMMGR: Unmovable Chunk blocking resize"); the ring now stands
// after a seek where playing leaves it, and the file plays on
TEST_F(ControlsTest, SeeksLeaveTheSoundRingWherePlayingLeavesIt) {
    const std::string sample = test_DataPath("samples/sample07.zmx");
    const char* seeks[] = {
        "frame 1 key 80 ext",                      // Down just after the first frame: the reader stands there
        "frame 2 key 75 ext",                      // Left
        "frame 8 key 80 ext\nframe 9 key 80 ext",   // twice, from a snapshot
        "frame 5 key 25\nframe 6 key 52\nframe 7 key 51\nframe 8 key 25",   // steps while paused
    };
    for (const char* seek : seeks) {
        SCOPED_TRACE(seek);
        PlayRun r = play(dir, std::string(seek) + "\nframe 60 key 1\ndialog cancel\n", {"--window", sample}, false,
                         "sound.wav");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.starting("msgbox ").empty()) << r.err;
        // it played on to Esc, with its sound
        EXPECT_GE(r.shown().size(), 60u);
        EXPECT_EQ(r.starting("dialog ").size(), 1u);
        EXPECT_GT(peak(wavSamples(dir + "/sound.wav")), 0);
    }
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

// the capture of a picture of a run
PngPicture shotOf(const PlayRun& r, uint32_t number) {
    char name[40];
    std::snprintf(name, sizeof name, "/shots/frame-%06u.png", number);
    PngPicture shot;
    EXPECT_TRUE(test_ReadPng(r.dir + name, shot)) << name;
    return shot;
}

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;   // the last two past the box
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// where two pictures of one size differ
Box differences(const PngPicture& a, const PngPicture& b) {
    Box box;
    if (a.width != b.width || a.height != b.height) return box;
    for (int y = 0; y < int(a.height); ++y)
        for (int x = 0; x < int(a.width); ++x) {
            const size_t at = (size_t(y) * a.width + size_t(x)) * 3;
            if (std::memcmp(&a.rgb[at], &b.rgb[at], 3) == 0) continue;
            if (box.left < 0 || x < box.left) box.left = x;
            if (box.top < 0) box.top = y;
            box.right = std::max(box.right, x + 1);
            box.bottom = y + 1;
        }
    return box;
}

// the texts follow the output's height (at least their small sizes): the position's box, with its
// bar under the text, found where a run with O differs from one without
TEST_F(ControlsTest, TheTextsAreSizedToThePictureShown) {
    std::map<int, Box> boxes;
    for (int height : {240, 480, 960}) {
        SCOPED_TRACE(height);
        const std::string resize = "frame 2 resize " + std::to_string(height * 4 / 3) + " " + std::to_string(height) + "\n";
        PlayRun plain = play(dir, resize + "frame 30 key 1\ndialog cancel\n", {"--window", "long.zmx"}, true);
        const std::string plainShots = dir + "/plain-" + std::to_string(height);
        ASSERT_EQ(rename((dir + "/shots").c_str(), plainShots.c_str()), 0);
        PlayRun with = play(dir, resize + "frame 10 key 24\nframe 30 key 1\ndialog cancel\n", {"--window", "long.zmx"}, true);
        std::vector<Shown> s = with.shown();
        ASSERT_GE(s.size(), 20u);
        PngPicture a = shotOf(with, s[15].number), b;
        char name[40];
        std::snprintf(name, sizeof name, "/frame-%06u.png", s[15].number);
        ASSERT_TRUE(test_ReadPng(plainShots + name, b));
        boxes[height] = differences(a, b);
        const Box& box = boxes[height];
        ASSERT_GE(box.left, 0) << "the position is shown";
        EXPECT_EQ(int(a.height) - box.bottom, 8) << "at the bottom, in its margin";
        EXPECT_EQ(box.left + box.right, int(a.width)) << "centred";
        // the bar takes three fifths of the output's width (the text is narrower)
        EXPECT_NEAR(box.width(), int(a.width) * 3 / 5 + 12, 2);
    }
    EXPECT_EQ(boxes[240].height(), boxes[480].height()) << "the smallest size up to 480 lines";
    EXPECT_GE(boxes[960].height(), boxes[480].height() * 3 / 2) << "larger on a larger output";
}

// the bar under the position fills the played part: up to the end of the frame shown
TEST_F(ControlsTest, ThePositionBarFillsThePartPlayed) {
    for (int frame : {20, 64, 120}) {
        SCOPED_TRACE(frame);
        // paused on a frame: the position is shown with its bar
        std::string script = "frame 2 resize 640 480\nframe " + std::to_string(frame) + " key 25\n";
        PlayRun r = play(dir, script + "time 30000 key 1\ndialog cancel\n", {"--window", "long.zmx"}, true);
        const int at = r.first("osd \"0:");
        ASSERT_NE(at, -1);
        const std::string text = r.log[size_t(at)];
        // "0:SS.cc / 2:10": the frame shown
        const int shown = std::stoi(text.substr(7, 2)) * 10 + std::stoi(text.substr(10, 2)) / 10;
        const int next = r.first("present ", at);
        ASSERT_NE(next, -1);
        std::vector<Shown> s = r.shown();
        auto it = std::find_if(s.begin(), s.end(), [&](const Shown& p) { return p.line == next; });
        ASSERT_NE(it, s.end());
        PngPicture shot = shotOf(r, it->number);
        // the bar: its top edge is a white line across it; inside, the filled part runs white from
        // its left edge
        auto white = [&](int x, int y) {
            const uint8_t* p = &shot.rgb[(size_t(y) * shot.width + size_t(x)) * 3];
            return p[0] == 255 && p[1] == 255 && p[2] == 255;
        };
        int top = -1, left = -1;
        for (int y = int(shot.height) - 60; y < int(shot.height) && top < 0; ++y)
            for (int x = 0, run = 0; x < int(shot.width); ++x) {
                run = white(x, y) ? run + 1 : 0;
                if (run >= 640 * 3 / 5 - 4) {
                    top = y, left = x - run + 1;
                    break;
                }
            }
        ASSERT_GE(top, 0) << "no bar";
        int best = 0;
        while (left + best < int(shot.width) && white(left + best, top + 2)) ++best;
        // the bar's inner width is 3/5 of 640 less its frame of one pixel each side
        const int inner = 640 * 3 / 5 - 2;
        const int filled = inner * (shown + 1) / int(kLongFrames);
        EXPECT_NEAR(best, filled + 1, 2) << "frame " << shown;
    }
}

// paused or stepping, the position is given to the frame: seconds and hundredths, or the frame's
// number where frames come more than 60 times a second
TEST_F(ControlsTest, PausedThePositionIsGivenToTheFrame) {
    PlayRun r = play(dir, "frame 20 key 25\ntime 4000 key 52\ntime 4100 key 52\ntime 4200 key 51\ntime 4300 key 1\ndialog cancel\n",
                     {"--window", "long.zmx"});
    std::vector<std::string> texts;
    for (const std::string& l : r.starting("osd \"0:"))
        if (texts.empty() || texts.back() != l.substr(0, l.find(" / "))) texts.push_back(l.substr(0, l.find(" / ")));
    ASSERT_GE(texts.size(), 4u);
    const std::string first = texts[0].substr(5);   // "0:SS.cc"
    const int at = std::stoi(first.substr(2, 2)) * 100 + std::stoi(first.substr(5, 2));
    auto text = [](int hundredths) {
        char t[32];
        std::snprintf(t, sizeof t, "osd \"0:%02d.%02d", hundredths / 100, hundredths % 100);
        return std::string(t);
    };
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{text(at), text(at + 10), text(at + 20), text(at + 10)}));
    // 120 frames a second: hundredths cannot tell the frames apart
    const std::string fast = test_DataPath("samples/sample07.zmx");
    PlayRun f = play(dir, "frame 5 key 25\ntime 3000 key 52\ntime 3500 key 1\ndialog cancel\n", {"--window", "--scale", "4", fast});
    const std::vector<std::string> frames = f.starting("osd \"frame ");
    ASSERT_GE(frames.size(), 2u);
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[0].find(" / 27\""), std::string::npos) << frames[0];
}

// the information overlay with a long path: the base name shortened in its middle to fit, and the
// folder on a line of its own where it fits
TEST_F(ControlsTest, TheInformationFitsALongPath) {
    const std::string folder = "a-folder-whose-name-is-long/and-another-below-it";
    const std::string base = "a-clip-with-a-name-of-fifty-five-characters-or-so.zmx";
    ASSERT_TRUE(std::filesystem::create_directories(dir + "/" + folder));
    ASSERT_EQ(symlink((s_clips->dir + "/long.zmx").c_str(), (dir + "/" + folder + "/" + base).c_str()), 0);
    const std::string path = folder + "/" + base;
    for (const auto& [width, whole] : std::vector<std::pair<int, bool>>{{320, false}, {640, true}}) {
        SCOPED_TRACE(width);
        PlayRun r = play(dir, "frame 2 resize " + std::to_string(width) + " " + std::to_string(width * 5 / 8) +
                                  "\nframe 5 key 23\nframe 10 key 1\ndialog cancel\n",
                         {"--window", path}, true);
        const int at = r.first("osd \"");
        ASSERT_NE(at, -1);
        const std::string line = r.log[size_t(at)];
        const std::string name = line.substr(5, line.find("\\n") - 5);
        if (whole) {
            EXPECT_EQ(name, base);
            EXPECT_NE(line.find("\\n" + folder + "\\n"), std::string::npos) << "the folder on its own line";
        } else {
            EXPECT_LT(name.size(), base.size());
            EXPECT_EQ(name.substr(0, 6), base.substr(0, 6));
            EXPECT_EQ(name.substr(name.size() - 6), base.substr(base.size() - 6)) << "the extension stays";
            EXPECT_NE(name.find("\xE2\x80\xA6"), std::string::npos) << "an ellipsis where characters were taken out";
        }
        // and the overlay is drawn: the picture under it differs from what is shown at its place
        const int next = r.first("present ", at);
        ASSERT_NE(next, -1);
        EXPECT_NE(r.log[size_t(next)].find(" picture="), std::string::npos) << r.log[size_t(next)];
        std::vector<Shown> s = r.shown();
        auto it = std::find_if(s.begin(), s.end(), [&](const Shown& p) { return p.line == next; });
        ASSERT_NE(it, s.end());
        PngPicture shot = shotOf(r, it->number);
        const uint8_t* corner = &shot.rgb[(size_t(12) * shot.width + 10) * 3];
        EXPECT_LT(int(corner[0]) + corner[1] + corner[2], 3 * 160) << "the shaded box at the top left";
    }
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

// eight bars of palette colours 1 to 8 across a picture of w x h (w a multiple of 32)
std::string makeBars(const std::string& dir, uint32_t w, uint32_t h) {
    Palette palette = zmxw_GreyPalette();
    for (int i = 1; i <= 8; ++i) zmxw_SetEntry(palette, i, uint8_t(30 * i), uint8_t(255 - 30 * i), uint8_t(i * 17));
    std::vector<Block8> blocks;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) blocks.push_back(zmxw_Solid8(uint8_t(bx * 4 / (w / 8) + 1)));
    ZmxWriter z;
    z.header(w, h, 12).palette(palette).frame8(zmxw_FrameStream(blocks));
    const std::string name = "bars-" + std::to_string(w) + "x" + std::to_string(h) + ".zmx";
    EXPECT_TRUE(z.save(dir + "/" + name));
    return name;
}

// the window never gets larger than the desktop (the headless one: 1280 x 1024): a picture too
// large for it at 1x gets the largest whole fraction of its size that fits, or with --smooth the
// largest size of its shape; a scale too large, the largest that fits
TEST_F(ControlsTest, AWindowIsNeverLargerThanTheDesktop) {
    const struct {
        const char* name;
        uint32_t w, h;
        std::vector<std::string> args;
        uint32_t clientW, clientH;
    } cases[] = {
        {"1920 x 1080 at half its size", 1920, 1080, {"--window"}, 960, 540},
        {"2560 x 1440 at half its size", 2560, 1440, {"--window"}, 1280, 720},
        {"2560 x 1440 smoothly", 2560, 1440, {"--window", "--smooth"}, 1280, 720},
        {"1920 x 1080 smoothly", 1920, 1080, {"--window", "--smooth"}, 1280, 720},
        {"full-screen, no mode holds it", 1920, 1080, {"--fullscreen"}, 960, 540},
        {"scale 4 of 416 x 312", 416, 312, {"--scale", "4"}, 1248, 936},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(makeBars(dir, c.w, c.h));
        PlayRun r = play(dir, "frame 2 key 1\ndialog cancel\n", args, true);
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<Shown> s = r.shown();
        ASSERT_FALSE(s.empty());
        const std::string size = std::to_string(c.clientW) + "x" + std::to_string(c.clientH) + "x8";
        EXPECT_EQ(s[0].size, size);
        // each bar in its place at the centre of its eighth
        PngPicture shot = shotOf(r, s[0].number);
        ASSERT_EQ(shot.width, c.clientW);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t* p = &shot.rgb[(size_t(c.clientH / 2) * shot.width + c.clientW * (2 * i + 1) / 16) * 3];
            EXPECT_EQ(p[0], 30 * (i + 1)) << "bar " << i;
        }
    }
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
