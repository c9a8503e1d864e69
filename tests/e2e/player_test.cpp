// The zmxplay program end to end on the headless backend: its main loop as a user meets it,
// read back from the log, the captured pictures and the exit code.
#include "paths.h"
#include "player_run.h"
#include "png_read.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned kRunLimitSeconds = 30;   // a player that never ends is killed and the test fails

struct PlayerRun {
    int code = -1;                 // exit code, or -1 when the player did not exit normally
    std::vector<std::string> log;
    std::string err;
    std::string dir;
};

// runs zmxplay in dir with the script and the arguments; pictures are captured under dir/shots
PlayerRun runPlayer(const std::string& dir, const std::string& script, const std::vector<std::string>& args) {
    ZmxplayRun z = test_RunZmxplay(
        dir, {.script = script, .args = args, .captureDir = dir + "/shots", .limitSeconds = kRunLimitSeconds});
    PlayerRun run;
    run.dir = dir;
    run.code = z.exitCode;
    std::istringstream lines(z.log);
    for (std::string l; std::getline(lines, l);) run.log.push_back(l);
    run.err = z.err;
    return run;
}

// the lines that start with a prefix
std::vector<std::string> linesStarting(const PlayerRun& run, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : run.log)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

struct Present {
    uint32_t number;    // the count of pictures presented so far, this one included
    std::string size;   // WxHxD
    bool fullScreen;
    std::string crc;
    int line;           // its index in the log
};

std::vector<Present> presents(const PlayerRun& run) {
    static const std::regex form(R"(present (\d+) (\d+x\d+x\d+) (fullscreen|window) crc=([0-9A-F]{8}))");
    std::vector<Present> out;
    for (size_t i = 0; i < run.log.size(); ++i) {
        if (run.log[i].rfind("present ", 0) != 0) continue;
        std::smatch m;
        if (std::regex_match(run.log[i], m, form))
            out.push_back({uint32_t(std::stoul(m[1])), m[2], m[3] == "fullscreen", m[4], int(i)});
        else
            ADD_FAILURE() << "unexpected present line: " << run.log[i];
    }
    return out;
}

// index of the first log line that starts with a prefix, or -1
int firstIndex(const PlayerRun& run, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < run.log.size(); ++i)
        if (run.log[i].compare(0, prefix.size(), prefix) == 0) return int(i);
    return -1;
}

// the RGB of one pixel of a captured picture
// the captured picture of that number; a failure of the test when it cannot be read
bool shot(const PlayerRun& run, uint32_t number, PngPicture& picture) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", number);
    if (test_ReadPng(run.dir + "/shots" + name, picture)) return true;
    ADD_FAILURE() << "no capture " << name;
    return false;
}

std::array<uint8_t, 3> shotPixel(const PlayerRun& run, uint32_t number, uint32_t x, uint32_t y) {
    std::array<uint8_t, 3> rgb{};
    PngPicture picture;
    if (!shot(run, number, picture)) return rgb;
    if (x >= picture.width || y >= picture.height) {
        ADD_FAILURE() << "pixel " << x << "," << y << " outside the capture";
        return rgb;
    }
    std::memcpy(rgb.data(), &picture.rgb[(size_t(y) * picture.width + x) * 3], 3);
    return rgb;
}

// true when every pixel of the captured picture has the same colour (a cleared screen or window)
bool shotIsUniform(const PlayerRun& run, uint32_t number) {
    PngPicture picture;
    if (!shot(run, number, picture)) return false;
    const std::vector<uint8_t>& pixels = picture.rgb;
    for (size_t i = 3; i < pixels.size(); ++i)
        if (pixels[i] != pixels[i % 3]) return false;
    return true;
}

// the presented pictures that show a video frame (a set-up also shows the cleared screen)
std::vector<Present> pictures(const PlayerRun& run) {
    std::vector<Present> out;
    for (const Present& p : presents(run))
        if (!shotIsUniform(run, p.number)) out.push_back(p);
    return out;
}

// ---- fixtures ------------------------------------------------------------------------------

// an 8-bit frame for a picture of w x h pixels: the top half colour c, the bottom half c + 1
Bytes frame8(uint32_t w, uint32_t h, uint8_t colour) {
    std::vector<Block8> blocks;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) blocks.push_back(zmxw_Solid8(uint8_t(colour + (by >= h / 8))));
    return zmxw_FrameStream(std::span<const Block8>(blocks));
}

Bytes frame24(uint32_t w, uint32_t h, uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<Block24> blocks;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx)
            blocks.push_back(zmxw_Solid24(zmxw_Lit(blue, green, uint8_t(by >= h / 8 ? red / 2 : red))));
    return zmxw_FrameStream(std::span<const Block24>(blocks));
}

Palette colourPalette(uint8_t shift) {
    Palette p = zmxw_GreyPalette();
    for (int i = 1; i < 255; ++i) zmxw_SetEntry(p, i, uint8_t(i * 7 + shift), uint8_t(i * 3), uint8_t(255 - i));
    return p;
}

// a 64 x 48 video at 15 frames per second whose frames have the colours 10, 20, 30...
std::string makeColours(const std::string& dir, const std::string& name, int frames) {
    ZmxWriter w;
    w.header(64, 48, 8).palette(colourPalette(0));
    for (int i = 0; i < frames; ++i) w.frame8(frame8(64, 48, uint8_t(10 * (i + 1))));
    std::string path = dir + "/" + name;
    EXPECT_TRUE(w.save(path));
    return path;
}

// a 64 x 48 video of three frames (colours 10, 20, 30) that each last interval clock units
std::string makeThree(const std::string& dir, const std::string& name, uint32_t interval) {
    ZmxWriter w;
    w.header(64, 48, interval).palette(colourPalette(0));
    for (int i = 0; i < 3; ++i) w.frame8(frame8(64, 48, uint8_t(10 * (i + 1))));
    EXPECT_TRUE(w.save(dir + "/" + name));
    return name;
}

// the CRC of every picture presented before the log line at index end, repeats of one picture
// counted once
std::vector<std::string> distinctPictures(const PlayerRun& run, int end) {
    std::vector<std::string> out;
    for (const Present& p : presents(run))
        if (p.line < end && (out.empty() || out.back() != p.crc)) out.push_back(p.crc);
    return out;
}

// the picture on screen when the log line at index at was written (the last one presented before it)
std::string pictureAt(const PlayerRun& run, int at) {
    std::string crc = "none";
    for (const Present& p : presents(run))
        if (p.line < at) crc = p.crc;
    return crc;
}

struct PlayerTest : testing::Test {
    std::string dir;
    void SetUp() override { dir = test_TempDir(); }
};

// ---- the main loop -------------------------------------------------------------------------

TEST_F(PlayerTest, NoNameOpensTheDialogAtOnceAndCancelEndsQuietly) {
    PlayerRun run = runPlayer(dir, "dialog cancel\n", {});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(linesStarting(run, "msgbox").empty());
    EXPECT_TRUE(presents(run).empty());
    EXPECT_EQ(linesStarting(run, "dialog "),
              (std::vector<std::string>{
                  "dialog \"Zentrovia Video Files (*.ZMX)\" \"*.ZMX\" offered \"\" answer cancel"}));
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "exit 0");
}

TEST_F(PlayerTest, NamedFilePlaysFirstAndLoopsWithoutEnd) {
    makeColours(dir, "clip.zmx", 3);
    PlayerRun run = runPlayer(dir, "frame 14 key 1\ndialog cancel\n", {"clip.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 9u);
    EXPECT_LT(p[0].line, firstIndex(run, "dialog "));   // the dialog only after Esc
    for (size_t i = 3; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i].crc, p[i % 3].crc);   // the same three pictures, round after round
    }
    EXPECT_NE(p[0].crc, p[1].crc);
    EXPECT_NE(p[1].crc, p[2].crc);
    EXPECT_NE(p[0].crc, p[2].crc);
}

// the end of a file: its last frame stays for its interval, and the next round's first frame
// follows it with nothing in between (the display needs no new set-up for the same picture)
TEST_F(PlayerTest, TheLastFrameLastsItsIntervalAndALoopShowsNoBackgroundBetweenRounds) {
    // one frame a second: shown at 0.25, 1.25 and 2.25 s of virtual time, the next round at 3.25 s
    const std::string three = makeThree(dir, "three.zmx", 120);
    for (const char* mode : {"--window", "--fullscreen"}) {
        SCOPED_TRACE(mode);
        // the picture on screen at 0.5 s steps, marked in the log by stalls of no time
        std::string script;
        for (int ms = 500; ms <= 7000; ms += 500) script += "time " + std::to_string(ms) + " stall 0\n";
        PlayerRun run = runPlayer(dir, script + "time 7100 key 1\ndialog cancel\n", {mode, three});
        EXPECT_EQ(run.code, 0);
        const bool full = std::string(mode) == "--fullscreen";
        std::vector<std::string> seen = distinctPictures(run, firstIndex(run, "dialog "));
        if (full) seen.erase(seen.begin());   // the screen cleared by the set-up
        // eight frames in 7.1 s, round after round, then the end of the file for the dialog
        ASSERT_EQ(seen.size(), 9u);
        EXPECT_NE(seen[0], seen[1]);
        EXPECT_NE(seen[1], seen[2]);
        EXPECT_NE(seen[0], seen[2]);
        for (size_t i = 3; i < 8; ++i) EXPECT_EQ(seen[i], seen[i % 3]) << i;
        EXPECT_EQ(linesStarting(run, full ? "display fullscreen" : "display window").size(), 1u)
            << "one set-up for every round";
        // each frame for its second: at 0.5 s the first, at 3.0 s still the last, at 3.5 s the first again
        std::vector<int> marks;
        for (size_t i = 0; i < run.log.size(); ++i)
            if (run.log[i] == "stall 0") marks.push_back(int(i));
        ASSERT_EQ(marks.size(), 14u);
        for (size_t m = 0; m < marks.size(); ++m) EXPECT_EQ(pictureAt(run, marks[m]), seen[m / 2 % 3]) << (m + 1) * 500;
    }
}

// samples 01, 03 and 11 hold one frame each: it stays on screen, round after round
TEST_F(PlayerTest, AFileOfOneFrameStaysOnScreen) {
    for (const char* sample : {"sample01.zmx", "sample03.zmx", "sample11.zmx"}) {
        for (const char* mode : {"--window", "--fullscreen"}) {
            SCOPED_TRACE(std::string(sample) + " " + mode);
            PlayerRun run = runPlayer(dir, "time 2000 key 1\ndialog cancel\n", {mode, test_DataPath("samples/" + std::string(sample))});
            EXPECT_EQ(run.code, 0);
            std::vector<Present> p = presents(run);
            const size_t first = std::string(mode) == "--fullscreen" ? 1 : 0;   // after the cleared screen
            ASSERT_GT(p.size(), first + 11);
            EXPECT_FALSE(shotIsUniform(run, p[first].number)) << "the frame, not a background";
            // every round shows the frame again; the last picture is the end of the file, for the dialog
            for (size_t i = first; i + 1 < p.size(); ++i) EXPECT_EQ(p[i].crc, p[first].crc) << i;
            EXPECT_TRUE(shotIsUniform(run, p.back().number));
        }
    }
}

TEST_F(PlayerTest, NoLoopHoldsTheLastFrameForItsIntervalThenEnds) {
    const std::string three = makeThree(dir, "three.zmx", 120);
    PlayerRun plain = runPlayer(dir, "", {"--window", "--no-loop", three});
    EXPECT_EQ(plain.code, 0);
    std::vector<std::string> seen = distinctPictures(plain, int(plain.log.size()));
    ASSERT_EQ(seen.size(), 4u);   // the three frames, then the window's background
    // at 3.0 s, 0.75 s into the last frame's second, the player still shows it; at 3.5 s it has ended
    PlayerRun at = runPlayer(dir, "time 3000 stall 0\ntime 3500 stall 0\n", {"--window", "--no-loop", three});
    EXPECT_EQ(at.code, 0);
    const int mark = firstIndex(at, "stall 0");
    ASSERT_GE(mark, 0);
    EXPECT_EQ(pictureAt(at, mark), seen[2]);
    EXPECT_EQ(firstIndex(at, "stall 0", size_t(mark) + 1), -1) << "the player ended before 3.5 s";
    ASSERT_FALSE(at.log.empty());
    EXPECT_EQ(at.log.back(), "exit 0");
}

TEST_F(PlayerTest, EscReturnsToTheDialogWhichOffersTheLastName) {
    makeColours(dir, "first.zmx", 2);
    makeColours(dir, "second.zmx", 2);
    PlayerRun run = runPlayer(
        dir, "dialog \"first.zmx\"\ndialog \"second\"\ndialog cancel\nframe 3 key 1\nframe 8 key 1\n", {});
    EXPECT_EQ(run.code, 0);
    std::vector<std::string> d = linesStarting(run, "dialog ");
    ASSERT_EQ(d.size(), 3u);
    const std::string filter = "dialog \"Zentrovia Video Files (*.ZMX)\" \"*.ZMX\" ";
    EXPECT_EQ(d[0], filter + "offered \"\" answer \"first.zmx\"");
    EXPECT_EQ(d[1], filter + "offered \"first.zmx\" answer \"second\"");
    // a name typed without an extension gets the default one
    EXPECT_EQ(d[2], filter + "offered \"second.ZMX\" answer cancel");
    EXPECT_GT(firstIndex(run, "present ", size_t(firstIndex(run, d[1]))), 0);   // the second file played
}

// the name played last is offered, whether it came from the command line, a drop or the dialog
TEST_F(PlayerTest, TheDialogOffersTheNamePlayedLast) {
    makeColours(dir, "first.zmx", 2);
    makeColours(dir, "dropped.zmx", 2);
    // a name of 300 bytes or more does not fit the dialog's buffer: nothing is offered
    std::string deep = "deep";
    for (char c : std::string("xyz")) deep += "/" + std::string(100, c);
    ASSERT_TRUE(std::filesystem::create_directories(dir + "/" + deep));
    makeColours(dir + "/" + deep, "first.zmx", 2);
    const std::string filter = "dialog \"Zentrovia Video Files (*.ZMX)\" \"*.ZMX\" ";
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> args;
        std::string offered;
    } cases[] = {
        {"the command line's", "frame 3 key 1\ndialog cancel\n", {"first.zmx"}, "first.zmx"},
        {"a path", "frame 3 key 1\ndialog cancel\n", {dir + "/first.zmx"}, dir + "/first.zmx"},
        {"a drop", "frame 2 drop \"dropped.zmx\"\nframe 6 key 1\ndialog cancel\n", {"first.zmx"}, "dropped.zmx"},
        {"a name too long for the dialog's buffer", "frame 3 key 1\ndialog cancel\n", {deep + "/first.zmx"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRun run = runPlayer(dir, c.script, c.args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(linesStarting(run, "dialog "), std::vector<std::string>{filter + "offered \"" + c.offered + "\" answer cancel"});
    }
}

TEST_F(PlayerTest, SpaceRestartsWithTheFirstPalette) {
    ZmxWriter w;
    w.header(64, 48, 8).palette(colourPalette(0)).frame8(frame8(64, 48, 50));
    w.palette(colourPalette(99)).frame8(frame8(64, 48, 50)).frame8(frame8(64, 48, 50));
    ASSERT_TRUE(w.save(dir + "/pal.zmx"));
    // presents: the cleared screen, the first frame, the second; Space after the second
    PlayerRun run = runPlayer(dir, "frame 3 key 57\nframe 6 key 1\ndialog cancel\n", {"pal.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 4u);
    EXPECT_NE(p[0].crc, p[1].crc);   // the second palette is in force
    EXPECT_EQ(p[2].crc, p[0].crc);   // Space: from the first chunk, with the first palette again
    EXPECT_EQ(p[3].crc, p[1].crc);
}

TEST_F(PlayerTest, FAndWSwitchPresentationAndTheChoiceHoldsForTheNextFile) {
    makeColours(dir, "a.zmx", 4);
    makeColours(dir, "b.zmx", 4);
    PlayerRun run = runPlayer(dir,
                              "dialog \"b.zmx\"\ndialog cancel\n"
                              "frame 3 key 17\nframe 6 key 1\nframe 9 key 33\nframe 14 key 1\n",
                              {"a.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 6u);
    EXPECT_TRUE(p[0].fullScreen);
    EXPECT_EQ(p[0].size, "320x240x8");   // full-screen: the smallest listed mode at least as wide
    EXPECT_FALSE(p[2].fullScreen);       // W after the second picture
    EXPECT_EQ(p[2].size, "64x48x8");     // the window's client area has the picture's size
    int dialog = firstIndex(run, "dialog ");
    ASSERT_GE(dialog, 0);
    size_t firstOfB = 0;
    while (firstOfB < p.size() && p[firstOfB].line < dialog) ++firstOfB;
    ASSERT_LT(firstOfB + 1, p.size());
    for (size_t i = 2; i <= firstOfB; ++i) EXPECT_FALSE(p[i].fullScreen) << i;   // held for the next file
    EXPECT_TRUE(p.back().fullScreen);   // F
}

// a frame repaints only what changed, so a change of presentation must keep the picture
TEST_F(PlayerTest, FAndWKeepThePictureOfTheFramesBefore) {
    std::vector<Block8> unchanged(16 * 12, zmxw_Solid8(0));
    ZmxWriter w;
    w.header(64, 48, 8).palette(colourPalette(0)).frame8(frame8(64, 48, 50));
    for (int i = 0; i < 8; ++i) w.frame8(zmxw_FrameStream(std::span<const Block8>(unchanged)));
    ASSERT_TRUE(w.save(dir + "/still.zmx"));
    // presents: the cleared screen, the first frame, the second; W after the second, F after the fifth
    PlayerRun run = runPlayer(dir, "frame 3 key 17\nframe 5 key 33\nframe 9 key 1\ndialog cancel\n", {"still.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = presents(run);
    ASSERT_GE(p.size(), 8u);
    // picture pixel (32, 24): at (160, 120) full-screen, where the picture is centred in 320 x 240
    const std::array<uint8_t, 3> first = shotPixel(run, p[1].number, 160, 120);
    EXPECT_NE(first, (std::array<uint8_t, 3>{0, 0, 0}));
    for (const Present& q : p) {
        if (q.number <= 1 || (q.fullScreen && q.crc == p[0].crc)) continue;   // the cleared screen of a set-up
        if (q.fullScreen) {
            EXPECT_EQ(shotPixel(run, q.number, 160, 120), first) << "full-screen, picture " << q.number;
        } else {
            EXPECT_EQ(shotPixel(run, q.number, 32, 24), first) << "window, picture " << q.number;
        }
    }
}

TEST_F(PlayerTest, SizeChangeInTheMiddleSetsTheDisplayUpAgain) {
    ZmxWriter w;
    w.header(64, 48, 8, ZmxDepth::Bits24).frame24(frame24(64, 48, 200, 100, 50));
    w.header(128, 96, 8, ZmxDepth::Bits24).frame24(frame24(128, 96, 20, 40, 60));
    ASSERT_TRUE(w.save(dir + "/grow.zmx"));
    PlayerRun run = runPlayer(dir, "frame 2 key 17\nframe 10 key 1\ndialog cancel\n", {"grow.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].size, "320x240x32");   // true colour at 32 bits after the open
    EXPECT_EQ(p[1].size, "128x96x24");    // at 24 after the header with new dimensions (W meanwhile)
    EXPECT_EQ(p[2].size, "64x48x32");     // the next round opens the file again
}

// a window destroyed from outside is not a close the user asked for: the player ends at once
// through its orderly exit, with a message on stderr and exit code 1 (no box: no window is left)
TEST_F(PlayerTest, AWindowLostFromOutsideEndsWithCodeOne) {
    makeColours(dir, "clip.zmx", 10);
    PlayerRun run = runPlayer(dir, "frame 3 windowlost\n", {"clip.zmx"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(presents(run).size(), 3u);
    EXPECT_NE(run.err.find("ZMX Player: the window was destroyed from outside\n"), std::string::npos) << run.err;
    EXPECT_TRUE(linesStarting(run, "dialog").empty());
    EXPECT_TRUE(linesStarting(run, "msgbox").empty());
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "exit 1");
}

TEST_F(PlayerTest, CloseRequestEndsAtOnce) {
    makeColours(dir, "clip.zmx", 10);
    PlayerRun run = runPlayer(dir, "frame 3 close\n", {"clip.zmx"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(presents(run).size(), 3u);
    EXPECT_TRUE(linesStarting(run, "dialog").empty());
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "exit 0");
}

// however long a frame's interval, Esc, Space, F, W and close are answered within a quarter
// second: the wait for the frame ends, the frame is shown and the key acted on
TEST_F(PlayerTest, KeysAreAnsweredDuringALongWaitForAFrame) {
    ZmxWriter w;
    w.header(64, 48, 0x7FFFFFFF).palette(colourPalette(0));
    for (uint8_t c = 1; c <= 3; ++c) w.frame8(frame8(64, 48, c));
    ASSERT_TRUE(w.save(dir + "/slow.zmx"));
    const struct {
        const char* name;
        std::string script;
        const char* expectLine;   // a log line the key's action writes
    } cases[] = {
        {"Esc", "time 2000 key 1\ndialog cancel\n", "dialog "},
        {"Space", "time 2000 key 57\ntime 4000 key 1\ndialog cancel\n", "dialog "},
        {"W", "time 2000 key 17\ntime 4000 key 1\ndialog cancel\n", "display window"},
        {"F", "time 1000 key 17\ntime 2000 key 33\ntime 4000 key 1\ndialog cancel\n", "display fullscreen"},
        {"close", "time 2000 close\n", "exit 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRun run = runPlayer(dir, c.script, {"slow.zmx"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_FALSE(linesStarting(run, c.expectLine).empty());
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), "exit 0");
    }
    // Space shows the first frame again (pictures: the cleared screens left out)
    PlayerRun run = runPlayer(dir, cases[1].script, {"slow.zmx"});
    std::vector<Present> p = pictures(run);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].crc, p[0].crc);
}

// a file that shows no frame in a whole round is not opened again and again: a box says so and
// the dialog comes back
TEST_F(PlayerTest, AFileWithoutAFrameGoesBackToTheDialogWithABox) {
    const struct {
        const char* name;
        ZmxWriter file;
    } cases[] = {
        {"header only", ZmxWriter().header(64, 48, 8)},
        {"header and palette", ZmxWriter().header(64, 48, 8).palette(colourPalette(0))},
        {"sound only", ZmxWriter().header(64, 48, 8).audioMono(zmxw_SoundRecord(Bytes(200, 128)))},
        {"two headers", ZmxWriter().header(64, 48, 8).header(32, 16, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.file.save(dir + "/empty.zmx"));
        PlayerRun run = runPlayer(dir, "dialog cancel\n", {"empty.zmx"});
        EXPECT_EQ(run.code, 0) << run.err;
        std::vector<std::string> boxes = linesStarting(run, "msgbox ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("msgbox \"ZMX Player\" \"ANIMMGR: No Frame in ZMX File", 0), 0u) << boxes[0];
        EXPECT_EQ(linesStarting(run, "dialog ").size(), 1u);
        EXPECT_TRUE(pictures(run).empty());
    }
}

TEST_F(PlayerTest, SixthLateFrameIsShownAfterAStall) {
    makeColours(dir, "clip.zmx", 20);
    PlayerRun reference = runPlayer(dir, "frame 9 key 1\ndialog cancel\n", {"clip.zmx"});
    std::vector<Present> all = pictures(reference);
    ASSERT_GE(all.size(), 8u);
    // presents: the cleared screen, frame 1, frame 2, then the stall
    PlayerRun run = runPlayer(dir, "frame 3 stall 3000\nframe 4 key 1\ndialog cancel\n", {"clip.zmx"});
    EXPECT_EQ(run.code, 0);
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[1].crc, all[1].crc);
    // frames 3 to 7 are late and dropped; the sixth late one in a row, frame 8, is shown
    EXPECT_EQ(p[2].crc, all[7].crc);
}

TEST_F(PlayerTest, RefusedModeFallsBackToAWindowOfTheModeSizeWithThePictureCentred) {
    makeColours(dir, "clip.zmx", 3);
    PlayerRun run = runPlayer(dir, "fault mode_refused on\nframe 2 key 1\ndialog cancel\n", {"clip.zmx"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(linesStarting(run, "msgbox").empty());
    std::vector<Present> p = pictures(run);
    ASSERT_GE(p.size(), 1u);
    EXPECT_FALSE(p[0].fullScreen);
    EXPECT_EQ(p[0].size, "320x240x8");
    // the 64 x 48 picture stands at 128, 96 in the 320 x 240 client area
    Palette pal = colourPalette(0);
    EXPECT_EQ(shotPixel(run, p[0].number, 128, 96), (std::array<uint8_t, 3>{pal[30], pal[31], pal[32]}));
    EXPECT_EQ(shotPixel(run, p[0].number, 191, 143), (std::array<uint8_t, 3>{pal[33], pal[34], pal[35]}));
    std::array<uint8_t, 3> corner = shotPixel(run, p[0].number, 0, 0);
    EXPECT_EQ(shotPixel(run, p[0].number, 127, 96), corner);
    EXPECT_EQ(shotPixel(run, p[0].number, 192, 143), corner);
    EXPECT_EQ(shotPixel(run, p[0].number, 128, 144), corner);
}

TEST_F(PlayerTest, AMissingNameOnTheCommandLineEndsWithItsBoxAndOne) {
    PlayerRun run = runPlayer(dir, "dialog \"real.zmx\"\ndialog cancel\n", {"nothere.zmx"});
    EXPECT_EQ(run.code, 1);
    std::vector<std::string> boxes = linesStarting(run, "msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "msgbox \"ZMX Player\" \"Can not play file\\nnothere.zmx\\nNo such file or directory\"");
    EXPECT_NE(run.err.find("nothere.zmx\nNo such file or directory"), std::string::npos) << run.err;
    EXPECT_TRUE(linesStarting(run, "dialog ").empty());   // no dialog: the name was the user's choice
    EXPECT_TRUE(presents(run).empty());
}

TEST_F(PlayerTest, AMissingNameFromTheDialogGetsTheBoxAndTheDialogAgain) {
    makeColours(dir, "real.zmx", 2);
    PlayerRun run = runPlayer(dir, "dialog \"gone.zmx\"\ndialog \"real.zmx\"\ndialog cancel\nframe 3 key 1\n", {});
    EXPECT_EQ(run.code, 0);
    std::vector<std::string> boxes = linesStarting(run, "msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\\ngone.zmx\\n"), std::string::npos) << boxes[0];
    std::vector<std::string> d = linesStarting(run, "dialog ");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_LT(firstIndex(run, d[0]), firstIndex(run, "msgbox"));
    EXPECT_LT(firstIndex(run, "msgbox"), firstIndex(run, d[1]));
    EXPECT_GT(firstIndex(run, "present "), firstIndex(run, d[1]));
    EXPECT_FALSE(pictures(run).empty());
}

TEST_F(PlayerTest, MalformedFileShowsItsBoxAndExitsWithOne) {
    ZmxWriter w;
    w.header(64, 48, 8, ZmxDepth::Bits8, 33).frame8(frame8(64, 48, 1));
    ASSERT_TRUE(w.save(dir + "/old.zmx"));
    PlayerRun run = runPlayer(dir, "", {"old.zmx"});
    EXPECT_EQ(run.code, 1);
    std::vector<std::string> boxes = linesStarting(run, "msgbox ");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("msgbox \"ZMX Player\" \"ANIMMGR: ", 0), 0u) << boxes[0];
    EXPECT_TRUE(presents(run).empty());
    EXPECT_EQ(run.log.back(), "exit 1");
}

// ---- start-up failures ---------------------------------------------------------------------

TEST_F(PlayerTest, WindowThatCannotBeMadeIsReportedOnStderr) {
    PlayerRun run = runPlayer(dir, "fault window_fail\n", {});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "ZMX Player: cannot create the main window: no window system (scripted window_fail)\n");
    EXPECT_TRUE(linesStarting(run, "dialog").empty());
}

TEST_F(PlayerTest, TimerThatCannotStartIsReported) {
    PlayerRun run = runPlayer(dir, "fault timer_fail\n", {});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(linesStarting(run, "msgbox "),
              (std::vector<std::string>{"msgbox \"Software Error\" \"Timer Failed to Init\""}));
}

// ---- repeatability -------------------------------------------------------------------------

TEST_F(PlayerTest, SameScriptAndFileGiveTheSameLog) {
    makeColours(dir, "clip.zmx", 5);
    const char* script = "frame 3 key 17\nframe 5 stall 700\nframe 7 key 33\nframe 9 key 57\n"
                         "frame 12 deactivate\nframe 13 activate\nframe 16 key 1\ndialog cancel\n";
    PlayerRun first = runPlayer(dir, script, {"clip.zmx"});
    PlayerRun second = runPlayer(dir, script, {"clip.zmx"});
    EXPECT_EQ(first.code, 0);
    EXPECT_GE(presents(first).size(), 16u);
    EXPECT_EQ(first.log, second.log);
}
}
