// Faults from outside: ZMX and setup files cut short or shrinking while they are read, and the
// platform's failures in the middle of playback. The engine either plays what is there and ends,
// or refuses with its message; it never reads past the data (the sanitizer build runs these too).
#include "display/display.h"
#include "display/palette.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "files/file.h"
#include "format/wav.h"
#include "memory/memory.h"
#include "engine_reset.h"
#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/decode.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// ---- the engine in this process, a fatal report ending one run -------------------------------

struct Ended {
    int code;
};
[[noreturn]] void throwEnded(int code) { throw Ended{code}; }

struct Outcome {
    bool refused = false;        // a fatal report ended the run
    int code = 0;
    std::vector<std::string> boxes;   // the message boxes' texts
    std::vector<Bytes> frames;        // the frame buffer after every decoded frame
};

const std::string kInvalidFile = "ANIMMGR: Invalid ZMX File\r\n\n\r";
const std::string kBeyondBuffer = "ANIMMGR: [BRE] Invalid ZMX File\r\n\n\r";

std::string boxLine(const std::string& text) { return "msgbox " + hl_Quote("ZMX Player") + " " + hl_Quote(text.c_str()); }

// the reader's refusal of a file that ends inside a chunk: one box, exit code 1
void expectRefusedAsCut(const Outcome& o) {
    EXPECT_EQ(o.code, 1);
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_TRUE(o.boxes[0] == boxLine(kInvalidFile) || o.boxes[0] == boxLine(kBeyondBuffer)) << o.boxes[0];
}

struct EngineTest : testing::Test {
    std::string dir;
    std::vector<std::string> log;

    void SetUp() override {
        dir = test_TempDir();
        plat_Select("headless");
        hl_SetQuiet(true);
        hl_SetExitHandler(throwEnded);
        mem_KeepArena(true);
    }
    void TearDown() override {
        hl_SetExitHandler(nullptr);
        hl_SetQuiet(false);
        hl_SetLogSinkForTest(nullptr);
        mem_KeepArena(false);
        mem_ResetForTest();
    }

    // every engine module this test drives, back at its start state
    void resetEngine() {
        ASSERT_TRUE(test_ResetReader());
        audio_ResetMixer();
        audio_StopAll();   // every channel idle on the silent record, as the sound start-up leaves them
        log.clear();
        hl_SetLogSinkForTest(&log);
    }

    // runs fn until it returns or a fatal report ends it, and gathers the message boxes
    template <typename Fn> Outcome run(Fn&& fn) {
        Outcome o;
        resetEngine();
        try {
            fn(o);
        } catch (const Ended& e) {
            o.refused = true;
            o.code = e.code;
        }
        for (const std::string& l : log)
            if (l.rfind("msgbox ", 0) == 0) o.boxes.push_back(l);
        return o;
    }

    // plays an 8-bit video as the main loop does (every frame shown or dropped), mixing after each
    Outcome play(const std::string& path, uint32_t shrinkTo = 0) {
        return run([&](Outcome& o) {
            anim_Open(path.c_str());
            if (shrinkTo) std::filesystem::resize_file(path, shrinkTo);
            Bytes frame(g_picture.width * g_picture.height);
            int16_t mixed[64 * 2];
            for (AnimResult r; (r = anim_NextFrame(frame.data())) != AnimResult::EndOfFile;) {
                if (r == AnimResult::SizeChanged) {
                    frame.assign(g_picture.width * g_picture.height, 0);
                    continue;
                }
                o.frames.push_back(frame);
                anim_ShowFrame(frame.data());
                audio_Mix(mixed, sizeof mixed);
            }
            anim_Close();
        });
    }

    std::string save(const Bytes& bytes, const std::string& name) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

Bytes tone(size_t n, int step) {
    Bytes s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(128 + int(i * step % 64) - 32);
    return s;
}

// a small video of every chunk kind: header, palette, mono and stereo sound, frames, a second
// palette and a header with a new size; an interval of 0 makes every frame due at once
struct Clip {
    Bytes bytes;
    std::vector<size_t> ends;   // where each chunk ends
    std::vector<size_t> frameEnds;
};

Clip smallClip() {
    Palette grey = zmxw_GreyPalette();
    ZmxWriter w;
    Clip c;
    auto mark = [&](bool frame) {
        c.ends.push_back(w.bytes().size());
        if (frame) c.frameEnds.push_back(w.bytes().size());
    };
    w.header(8, 4, 0), mark(false);
    w.palette(grey), mark(false);
    w.audioMono(zmxw_SoundRecord(tone(24, 3))), mark(false);
    w.frame8({zmxw_Four8(1, 2, 3, 255, 0xE4E4E4E4), zmxw_Two8(5, 6, 0x0F0F)}), mark(true);
    w.audioStereo(zmxw_SoundRecord(tone(16, 5)), zmxw_SoundRecord(tone(16, 7))), mark(false);
    w.frame8({zmxw_Solid8(9), zmxw_Raw8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 4)}), mark(true);
    w.palette(grey), mark(false);
    w.header(4, 8, 0), mark(false);
    w.frame8({zmxw_Solid8(20), zmxw_RepeatSolid()}), mark(true);
    c.bytes = w.bytes();
    return c;
}

// ---- ZMX files cut short ---------------------------------------------------------------------

TEST_F(EngineTest, AVideoCutAtEveryOffsetPlaysWhatIsThereThenEndsOrIsRefused) {
    Clip clip = smallClip();
    Outcome whole = play(save(clip.bytes, "whole.zmx"));
    ASSERT_FALSE(whole.refused);
    ASSERT_EQ(whole.frames.size(), clip.frameEnds.size());

    for (size_t cut = 0; cut < clip.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::string path = save(Bytes(clip.bytes.begin(), clip.bytes.begin() + long(cut)), "cut.zmx");
        Outcome o = play(path);
        size_t complete = 0;
        while (complete < clip.frameEnds.size() && clip.frameEnds[complete] <= cut) ++complete;
        // a cut between chunks is a shorter video; any other cut is refused when the reader meets it
        bool atChunkEnd = std::find(clip.ends.begin(), clip.ends.end(), cut) != clip.ends.end();
        EXPECT_EQ(o.refused, !atChunkEnd);
        if (o.refused) {
            expectRefusedAsCut(o);
        } else {
            EXPECT_TRUE(o.boxes.empty());
        }
        ASSERT_EQ(o.frames.size(), complete);
        for (size_t i = 0; i < complete; ++i) EXPECT_EQ(o.frames[i], whole.frames[i]) << "frame " << i;
    }
}

TEST_F(EngineTest, AVideoThatShrinksWhilePlayingEndsOrIsRefusedCleanly) {
    // the first read takes 4 KiB; the frames after it come in by later, short, reads
    ZmxWriter w;
    w.header(16, 16, 0).palette(zmxw_GreyPalette());
    std::vector<Block8> blocks;
    for (int i = 0; i < 16; ++i) blocks.push_back(zmxw_Solid8(uint8_t(i + 1)));
    std::vector<size_t> frameEnds;
    for (int f = 0; f < 12; ++f) {
        w.audioMono(zmxw_SoundRecord(tone(1500, f + 1)));
        w.frame8(zmxw_FrameStream(std::span<const Block8>(blocks)));
        frameEnds.push_back(w.bytes().size());
    }
    const Bytes bytes = w.bytes();
    ASSERT_GT(bytes.size(), 3 * 4096u);
    Outcome whole = play(save(bytes, "whole.zmx"));
    ASSERT_FALSE(whole.refused);

    for (size_t to = 4096; to < bytes.size(); to += 37) {
        SCOPED_TRACE("shrunk to " + std::to_string(to));
        Outcome o = play(save(bytes, "shrinking.zmx"), uint32_t(to));
        // the reader counts on the size it found at the open: it meets the missing end as zeros,
        // which end the video (inside the last chunk) or are refused as no chunk at all
        if (o.refused) {
            expectRefusedAsCut(o);
        } else {
            EXPECT_TRUE(o.boxes.empty());
            EXPECT_GT(to, frameEnds[frameEnds.size() - 2]);
        }
        size_t intact = 0;
        while (intact < frameEnds.size() && frameEnds[intact] <= to) ++intact;
        ASSERT_GE(o.frames.size(), intact);
        ASSERT_LE(o.frames.size(), intact + 1);
        for (size_t i = 0; i < intact; ++i) EXPECT_EQ(o.frames[i], whole.frames[i]) << "frame " << i;
    }
}

// ---- setup files cut short -------------------------------------------------------------------

struct SetupValues {
    int32_t pageFlip, outputMode, rateShift, sampleWidth, reverseStereo;
    bool operator==(const SetupValues&) const = default;
};
SetupValues current() {
    return {g_setup.pageFlip, g_setup.outputMode, g_setup.rateShift, g_setup.sampleWidth, g_setup.reverseStereo};
}

TEST_F(EngineTest, ASetupFileCutAtEveryOffsetGivesItsValuesOrDefaultsOrARefusal) {
    const std::string text =
        "; setup\r\n[SYST]\r\n0\r\n0\r\n0\r\n0\r\n[MILI]\r\nZMX Player\r\n[SOUN]\r\n2 ; mode\r\n2\r\n0\r\n1\r\n[FINI]\r\n";
    const SetupValues defaults = {1, 1, 1, 1, 0};
    const SetupValues full = {0, 2, 2, 0, 1};
    for (bool scrambled : {false, true}) {
        Bytes whole(text.begin(), text.end());
        if (scrambled) {
            mis_ScrambleBytes(whole.data(), uint32_t(whole.size()));
            whole.insert(whole.end(), kScrambleSignature, kScrambleSignature + 4);
        }
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE((scrambled ? "scrambled, cut at " : "plain, cut at ") + std::to_string(cut));
            std::string path = save(Bytes(whole.begin(), whole.begin() + long(cut)), "WSETUP.CFG");
            SetupValues got{};
            Outcome o = run([&](Outcome&) {
                mis_Open(path.c_str());
                mis_ReadSections();
                got = current();
            });
            if (o.refused) {
                EXPECT_EQ(o.code, 1);
                ASSERT_EQ(o.boxes.size(), 1u);
                EXPECT_NE(o.boxes[0].find("MISMGR: "), std::string::npos) << o.boxes[0];
                continue;
            }
            EXPECT_TRUE(o.boxes.empty());
            // every setting is its default or the whole file's value, never something between
            EXPECT_TRUE(got.pageFlip == defaults.pageFlip || got.pageFlip == full.pageFlip);
            EXPECT_TRUE(got.outputMode == defaults.outputMode || got.outputMode == full.outputMode);
            EXPECT_TRUE(got.rateShift == defaults.rateShift || got.rateShift == full.rateShift);
            EXPECT_TRUE(got.sampleWidth == defaults.sampleWidth || got.sampleWidth == full.sampleWidth);
            EXPECT_TRUE(got.reverseStereo == defaults.reverseStereo || got.reverseStereo == full.reverseStereo);
            if (cut == whole.size()) {
                EXPECT_EQ(got, full);
            }
        }
    }
}

// ---- the player under platform faults --------------------------------------------------------

constexpr unsigned kRunLimitSeconds = 60;

struct PlayerRun {
    int code = -1;
    std::vector<std::string> log;
    std::string err;
    Bytes wav;
};

PlayerRun runPlayer(const std::string& dir, const std::string& script, const std::string& file) {
    ZmxplayRun z = test_RunZmxplay(dir, script, file, "out.wav", kRunLimitSeconds);
    PlayerRun r;
    r.code = z.exitCode;
    std::istringstream lines(z.log);
    for (std::string l; std::getline(lines, l);) r.log.push_back(l);
    r.err = z.err;
    std::string wav = test_ReadFile(dir + "/out.wav");
    r.wav.assign(wav.begin(), wav.end());
    return r;
}

// log lines that start with the prefix, from the index on
size_t countFrom(const PlayerRun& r, const std::string& prefix, size_t from = 0) {
    size_t n = 0;
    for (size_t i = from; i < r.log.size(); ++i) n += r.log[i].rfind(prefix, 0) == 0;
    return n;
}
size_t indexOf(const PlayerRun& r, const std::string& prefix) {
    for (size_t i = 0; i < r.log.size(); ++i)
        if (r.log[i].rfind(prefix, 0) == 0) return i;
    return r.log.size();
}

// true when the 16-bit samples of the WAV after the given fraction of it are not all silent
bool soundsAfter(const Bytes& wav, double fraction) {
    constexpr size_t kHeader = kWavHeaderBytes;
    if (wav.size() <= kHeader + 64) return false;
    size_t from = kHeader + size_t(double(wav.size() - kHeader) * fraction) / 4 * 4;
    for (size_t i = from; i + 1 < wav.size(); i += 2)
        if (int16_t(bytes_Read16(&wav[i])) != 0) return true;
    return false;
}

struct FaultTest : testing::Test {
    std::string dir, clip;
    void SetUp() override {
        dir = test_TempDir();
        // 64 x 48 at 15 frames per second, with a tone in every interval
        ZmxWriter w;
        w.header(64, 48, 8).palette(zmxw_GreyPalette());
        std::vector<Block8> blocks(16 * 12, zmxw_Solid8(0));
        for (int f = 0; f < 30; ++f) {
            w.audioMono(zmxw_SoundRecord(tone(1470, f % 5 + 1)));
            for (size_t b = 0; b < blocks.size(); ++b) blocks[b] = zmxw_Solid8(uint8_t((b + f * 7) % 250 + 1));
            w.frame8(zmxw_FrameStream(std::span<const Block8>(blocks)));
        }
        clip = "clip.zmx";   // the player runs in dir (a leading slash would read as a switch)
        ASSERT_TRUE(w.save(dir + "/" + clip));
    }
};

// the CRC of every picture, by its number
std::vector<std::string> pictureCrcs(const PlayerRun& r) {
    std::vector<std::string> crcs;
    for (const std::string& l : r.log)
        if (l.rfind("present ", 0) == 0) crcs.push_back(l.substr(l.find("crc=") + 4));
    return crcs;
}

TEST_F(FaultTest, EveryPlatformFaultMidPlaybackLeavesThePlayerRunningToAnOrdinaryEnd) {
    const std::string end = "frame 40 key 1\ndialog cancel\n";
    const PlayerRun reference = runPlayer(dir, end, clip);
    ASSERT_EQ(reference.code, 0);
    const std::vector<std::string> expected = pictureCrcs(reference);
    ASSERT_GE(expected.size(), 40u);

    struct Case {
        const char* name;
        const char* fault;                 // script lines that strike from picture 10 on
        std::vector<std::string> marks;    // log lines the fault leaves after picture 10, in order
    } cases[] = {
        {"surface lost", "frame 10 fault surface_lost", {"display back lost"}},
        {"surface lock fails three times", "frame 10 fault lock_fail 3", {}},
        {"sound buffer lost", "frame 10 fault sound_buffer_lost", {}},
        {"sound buffer lock fails twice", "frame 10 fault sound_lock_fail 2", {}},
        {"play position unreadable", "frame 10 fault sound_position_fail", {"sound stop primary", "sound play primary"}},
        {"activation lost and regained", "frame 10 deactivate\nframe 11 activate",
         {"window minimise", "window restore", "sound play primary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRun r = runPlayer(dir, std::string(c.fault) + "\n" + end, clip);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(countFrom(r, "msgbox"), 0u);
        ASSERT_FALSE(r.log.empty());
        EXPECT_EQ(r.log.back(), "exit 0");
        // responsive: pictures go on after the fault, and Esc at picture 40 is honoured
        size_t tenth = indexOf(r, "present 10 ");
        ASSERT_LT(tenth, r.log.size());
        EXPECT_GE(countFrom(r, "present ", tenth), 30u);
        EXPECT_EQ(countFrom(r, "dialog "), 1u);
        size_t at = tenth;
        for (const std::string& mark : c.marks) {
            while (at < r.log.size() && r.log[at].rfind(mark, 0) != 0) ++at;
            EXPECT_LT(at, r.log.size()) << "no \"" << mark << "\" after the fault";
        }
        // recovered: the last pictures are frames in the order a run without the fault shows them
        std::vector<std::string> got = pictureCrcs(r);
        // (the last picture is the screen cleared for the dialog)
        ASSERT_GE(got.size(), 5u);
        std::vector<std::string> tail(got.end() - 5, got.end() - 1);
        EXPECT_NE(std::search(expected.begin(), expected.end(), tail.begin(), tail.end()), expected.end());
        EXPECT_TRUE(soundsAfter(r.wav, 0.75));
    }
}

TEST_F(FaultTest, ACloseRequestMidPlaybackEndsAtOnceWithExitCodeZero) {
    PlayerRun r = runPlayer(dir, "frame 12 close\n", clip);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(countFrom(r, "present "), 12u);
    EXPECT_EQ(countFrom(r, "msgbox"), 0u);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), "exit 0");
}

TEST_F(FaultTest, ASoundDeviceThatCannotBeMadeAgainMidPlaybackEndsWithItsSoftwareError) {
    struct Case {
        const char* name;
        const char* faults;    // the restart after the unreadable position meets the failure
        std::string message;
    } cases[] = {
        {"primary buffer", "frame 10 fault sound_primary_fail\nframe 10 fault sound_position_fail\n",
         "DirectSound unable to create Primary buffer"},
        {"secondary buffer",
         "frame 10 fault sound_format_refused\nframe 10 fault sound_secondary_fail\nframe 10 fault sound_position_fail\n",
         "DirectSound unable to Create Secondary buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRun r = runPlayer(dir, std::string(c.faults) + "frame 40 key 1\ndialog cancel\n", clip);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Software Error: " + c.message + "\n");
        EXPECT_EQ(countFrom(r, "msgbox"), 1u);
        EXPECT_EQ(countFrom(r, "present "), 10u);
        ASSERT_FALSE(r.log.empty());
        EXPECT_EQ(r.log.back(), "exit 1");
    }
}

TEST_F(FaultTest, AFileCutInsideAFrameIsPlayedUpToTheCutThenRefusedWithItsBox) {
    Bytes bytes;
    {
        std::string all = test_ReadFile(dir + "/" + clip);
        bytes.assign(all.begin(), all.begin() + long(all.size() / 2));
    }
    std::ofstream(dir + "/cut.zmx", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    PlayerRun r = runPlayer(dir, "", "cut.zmx");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ZMX Player: " + kBeyondBuffer + "cut.zmx\n");   // the message names its file
    EXPECT_GE(countFrom(r, "present "), 10u);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), "exit 1");
}
}  // namespace
