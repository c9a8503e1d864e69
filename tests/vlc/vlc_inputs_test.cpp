// The VLC module inside this process through libvlc (so also under the sanitizers): two inputs at
// once, one paced by playing it as it converts and the other converted from start to end meanwhile,
// each giving exactly the pictures and the sound of zmx export; a start time that lands on a
// picture of another size; the length, and a position set while playing; a malformed file that
// gives its frames before the fault, and their sound, and ends with the engine's message in VLC's
// log; every kind of fault the engine names ends the input so, VLC going on.
#include "mini_json.h"
#include "paths.h"
#include "raw_frames.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <vlc/vlc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Under the leak checker: libraries that VLC's plugins load keep a block from their initialisers for
// the life of the process (found through the slow unwinder, as these libraries keep no frame
// pointers); VLC unloads its plugins at the end, so nothing else of them can be told apart.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }

namespace {
constexpr auto kWait = std::chrono::seconds(60);   // a conversion that takes longer is stuck
constexpr uint64_t kSoundRate = 22050;
constexpr uint64_t kClockRate = 120;
constexpr size_t kSoundFrameBytes = 4;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string s = test_ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- what zmx export gives ---------------------------------------------------------------------

struct Export {
    std::string pngDir;
    std::vector<uint8_t> sound;   // the WAV's samples
    std::string message;          // the player's message when the file is refused
};

Export ExportOf(const std::string& file, const std::string& dir) {
    Export e;
    e.pngDir = dir + "/png";
    CommandResult r = test_Run(test_ZmxBin(), {"export", file, "--png-dir", e.pngDir, "--wav", dir + "/export.wav", "--quiet"});
    std::vector<uint8_t> wav = ReadBytes(dir + "/export.wav");
    if (wav.size() >= 44) e.sound.assign(wav.begin() + 44, wav.end());
    // the first line of the player's message, without its line end
    const std::string prefix = "ZMX Player: ";
    if (r.exitCode != 0 && r.err.rfind(prefix, 0) == 0)
        e.message = r.err.substr(prefix.size(), r.err.find_first_of("\r\n") - prefix.size());
    return e;
}

// when each frame starts (the intervals before it added up, 1/120 s) and when the last one ends,
// from the file's sections; the first picture's size
struct Timeline {
    std::vector<uint64_t> starts;
    uint64_t end = 0;
    uint32_t width = 0, height = 0;
};

Timeline TimelineOf(const std::string& file) {
    JsonValue info;
    EXPECT_TRUE(test_ParseJson(test_Run(test_ZmxBin(), {"info", file, "--json"}).out, info));
    Timeline t;
    t.width = uint32_t(info["width"].number);
    t.height = uint32_t(info["height"].number);
    for (const JsonValue& section : info["sections"].items)
        for (int i = 0; i < int(section["frames"].number); ++i, t.end += uint64_t(section["interval"].number))
            t.starts.push_back(t.end);
    return t;
}

// ---- VLC ---------------------------------------------------------------------------------------

// one libvlc instance with this build's module; its errors kept as "module: text"
class Vlc {
public:
    Vlc() {
        setenv("VLC_PLUGIN_PATH", ZMX_VLC_PLUGIN_DIR, 1);
        // no font renderer: nothing of the test needs one, and its font library leaks at the end
        const char* args[] = {"--vout=dummy", "--aout=dummy", "--text-renderer=tdummy", "--no-video-title-show", "--no-stats"};
        instance_ = libvlc_new(int(std::size(args)), args);
        if (instance_ != nullptr) libvlc_log_set(instance_, Vlc::Log, this);
    }
    ~Vlc() {
        if (instance_ != nullptr) libvlc_release(instance_);
    }
    libvlc_instance_t* get() const { return instance_; }
    // the errors that a module logged
    std::vector<std::string> Errors(const std::string& module) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> of;
        for (const std::string& e : errors_)
            if (e.rfind(module + ": ", 0) == 0) of.push_back(e.substr(module.size() + 2));
        return of;
    }

private:
    static void Log(void* self, int level, const libvlc_log_t* context, const char* format, va_list args) {
        if (level < LIBVLC_ERROR) return;
        const char *module = nullptr, *file = nullptr;
        unsigned line = 0;
        libvlc_log_get_context(context, &module, &file, &line);
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        Vlc* vlc = static_cast<Vlc*>(self);
        std::lock_guard<std::mutex> guard(vlc->lock_);
        vlc->errors_.push_back(std::string(module ? module : "?") + ": " + text);
    }
    libvlc_instance_t* instance_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> errors_;
};

// one input converted to raw RV32 pictures (out.rv32) and raw sound (out.s16); when paced, also
// played (on VLC's dummy outputs), so that it takes as long as the video lasts
class Conversion {
public:
    Conversion(Vlc& vlc, const std::string& file, const std::string& out, const std::vector<std::string>& options = {},
               bool paced = false)
        : video_(out + ".rv32"), sound_(out + ".s16") {
        libvlc_media_t* media = libvlc_media_new_path(vlc.get(), file.c_str());
        const std::string sout = std::string(":sout=#duplicate{") + (paced ? "dst=display," : "") +
                                 "dst=\"transcode{vcodec=RV32}:std{access=file,mux=raw,dst=" + video_ +
                                 "}\",select=video,dst=\"transcode{acodec=s16l}:std{access=file,mux=raw,dst=" + sound_ +
                                 "}\",select=audio}";
        libvlc_media_add_option(media, sout.c_str());
        for (const std::string& o : options) libvlc_media_add_option(media, o.c_str());
        player_ = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player_);
        libvlc_event_attach(events, libvlc_MediaPlayerEndReached, Conversion::Ended, this);
        libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, Conversion::Ended, this);
        libvlc_event_attach(events, libvlc_MediaPlayerPlaying, Conversion::Playing, this);
    }
    ~Conversion() { Release(); }
    void Start() { libvlc_media_player_play(player_); }
    // true once the input has ended (within kWait); its outputs are complete then, VLC's stream
    // output (which writes the last blocks as it closes) released with the player
    bool Wait() {
        bool ended;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ended = ended_.wait_for(guard, kWait, [this] { return done_; });
        }
        Release();
        return ended;
    }
    // true once the input plays (within kWait)
    bool WaitPlaying() {
        std::unique_lock<std::mutex> guard(lock_);
        return ended_.wait_for(guard, kWait, [this] { return playing_ || done_; }) && !done_;
    }
    libvlc_media_player_t* player() const { return player_; }
    bool Done() {
        std::lock_guard<std::mutex> guard(lock_);
        return done_;
    }
    bool Failed() {
        std::lock_guard<std::mutex> guard(lock_);
        return failed_;
    }
    std::vector<uint8_t> Video() const { return ReadBytes(video_); }
    std::vector<uint8_t> Sound() const { return ReadBytes(sound_); }

private:
    void Release() {
        if (player_ != nullptr) libvlc_media_player_release(player_);
        player_ = nullptr;
    }
    static void Playing(const libvlc_event_t*, void* self) {
        Conversion* c = static_cast<Conversion*>(self);
        std::lock_guard<std::mutex> guard(c->lock_);
        c->playing_ = true;
        c->ended_.notify_all();
    }
    static void Ended(const libvlc_event_t* event, void* self) {
        Conversion* c = static_cast<Conversion*>(self);
        std::lock_guard<std::mutex> guard(c->lock_);
        c->done_ = true;
        c->failed_ = event->type == libvlc_MediaPlayerEncounteredError;
        c->ended_.notify_all();
    }
    std::string video_, sound_;
    libvlc_media_player_t* player_ = nullptr;
    std::mutex lock_;
    std::condition_variable ended_;
    bool playing_ = false, done_ = false, failed_ = false;
};

// the conversion's pictures from frame first on, and its sound from the start of that frame up to
// the time end, against zmx export
void ExpectAsExport(Conversion& c, const Export& e, const Timeline& t, size_t first, uint64_t end) {
    std::string report;
    EXPECT_TRUE(vlc_CompareFrames(e.pngDir, c.Video(), first, report)) << report;
    const size_t from = size_t(t.starts[first] * kSoundRate / kClockRate) * kSoundFrameBytes;
    const size_t to = size_t(end * kSoundRate / kClockRate) * kSoundFrameBytes;
    ASSERT_LE(to, e.sound.size());
    std::vector<uint8_t> sound = c.Sound();
    EXPECT_EQ(sound.size(), to - from) << "the sound from frame " << first;
    EXPECT_TRUE(sound == std::vector<uint8_t>(e.sound.begin() + from, e.sound.begin() + to));
}

// ---- tests -------------------------------------------------------------------------------------

TEST(VlcInputs, TwoAtOnceEachGiveWhatExportGives) {
    // a clip of 8-bit and 24-bit sections with stereo sound, played as it converts (four seconds),
    // and meanwhile, from start to end, a sample whose picture changes size
    const std::string dir = test_TempDir();
    const std::string clip = dir + "/clip.zmx";
    ASSERT_EQ(test_Run(test_ZmxBin(), {"encode", "demo:160x120:4", "-o", clip, "--quiet"}).exitCode, 0);
    const std::string sample = test_DataPath("samples/sample04.zmx");
    std::filesystem::create_directories(dir + "/clip");
    std::filesystem::create_directories(dir + "/sample");
    const Export clipExport = ExportOf(clip, dir + "/clip");
    const Export sampleExport = ExportOf(sample, dir + "/sample");

    Vlc vlc;
    ASSERT_NE(vlc.get(), nullptr);
    {
        Conversion played(vlc, clip, dir + "/played", {}, true);
        Conversion converted(vlc, sample, dir + "/converted");
        played.Start();
        converted.Start();
        EXPECT_TRUE(converted.Wait());
        // the played clip's input is still going: its demuxer was open all the while
        EXPECT_FALSE(played.Done());
        EXPECT_TRUE(played.Wait());

        const Timeline clipTimeline = TimelineOf(clip), sampleTimeline = TimelineOf(sample);
        ExpectAsExport(played, clipExport, clipTimeline, 0, clipTimeline.end);
        ExpectAsExport(converted, sampleExport, sampleTimeline, 0, sampleTimeline.end);
    }
    EXPECT_EQ(vlc.Errors("zmx"), std::vector<std::string>{});
}

TEST(VlcInputs, StartTimeLandsOnTheFrameShownThen) {
    // the last frame of sample04 has a picture of another size than the one declared at the start
    const std::string dir = test_TempDir();
    const std::string sample = test_DataPath("samples/sample04.zmx");
    const Export e = ExportOf(sample, dir);
    const Timeline t = TimelineOf(sample);
    Vlc vlc;
    ASSERT_NE(vlc.get(), nullptr);
    for (const char* time : {"0.8", "0.3"}) {
        SCOPED_TRACE(time);
        const uint64_t us = uint64_t(std::stod(time) * 1e6 + 0.5);
        size_t first = 0;
        while (first + 1 < t.starts.size() && t.starts[first + 1] * 1000000 / kClockRate <= us) ++first;
        Conversion c(vlc, sample, dir + "/at-" + time, {std::string(":start-time=") + time});
        c.Start();
        ASSERT_TRUE(c.Wait());
        ExpectAsExport(c, e, t, first, t.end);
    }
}

TEST(VlcInputs, LengthAndThePositionBar) {
    // played as it converts, so that it is still playing when the position is set: what comes out
    // is the frames from the start up to some frame, then those from the frame shown at the place
    // set, with the sound likewise
    const std::string dir = test_TempDir();
    const std::string clip = dir + "/clip.zmx";
    ASSERT_EQ(test_Run(test_ZmxBin(), {"encode", "demo:160x120:4", "-o", clip, "--quiet"}).exitCode, 0);
    const Export e = ExportOf(clip, dir);
    const Timeline t = TimelineOf(clip);
    const double place = 0.71;   // in the middle of a frame
    const int64_t lengthUs = int64_t(t.end * 1000000 / kClockRate);
    size_t to = 0;
    while (to + 1 < t.starts.size() && int64_t(t.starts[to + 1] * 1000000 / kClockRate) <= int64_t(place * double(lengthUs)))
        ++to;

    Vlc vlc;
    ASSERT_NE(vlc.get(), nullptr);
    Conversion c(vlc, clip, dir + "/vlc", {}, true);
    c.Start();
    ASSERT_TRUE(c.WaitPlaying());
    EXPECT_EQ(libvlc_media_player_get_length(c.player()), lengthUs / 1000);
    libvlc_media_player_set_position(c.player(), float(place));
    ASSERT_TRUE(c.Wait());

    // the pictures: a run of frames from 0, then frame `to` onwards
    const std::vector<uint8_t> video = c.Video();
    const size_t frameBytes = size_t(t.width) * t.height * 4;   // the first section's pictures
    size_t run = 0;
    std::string report;
    for (; run * frameBytes < video.size(); ++run) {
        const std::vector<uint8_t> head(video.begin(), video.begin() + run * frameBytes);
        const std::vector<uint8_t> rest(video.begin() + run * frameBytes, video.end());
        if ((run == 0 || vlc_CompareFrames(e.pngDir, head, 0, report, run)) && vlc_CompareFrames(e.pngDir, rest, to, report))
            break;
    }
    EXPECT_LT(run * frameBytes, video.size()) << "no run of frames from 0 followed by frames " << to << " on: " << report;
    // the sound: the start of the file's, then its sound from the start of frame `to`
    const std::vector<uint8_t> sound = c.Sound();
    const size_t from = size_t(t.starts[to] * kSoundRate / kClockRate) * kSoundFrameBytes;
    const size_t tail = e.sound.size() - from;
    ASSERT_GE(sound.size(), tail);
    EXPECT_TRUE(std::equal(sound.end() - tail, sound.end(), e.sound.begin() + from));
    EXPECT_TRUE(std::equal(sound.begin(), sound.end() - tail, e.sound.begin()));
}

TEST(VlcInputs, MalformedFileEndsWithItsMessage) {
    // cut in the middle of a chunk: the frames before it, their sound, then the engine's message
    const std::string dir = test_TempDir();
    const std::string whole = test_DataPath("samples/sample10.zmx");
    const std::vector<uint8_t> bytes = ReadBytes(whole);
    const std::string cut = dir + "/cut.zmx";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60000);
    std::filesystem::create_directories(dir + "/cut");
    std::filesystem::create_directories(dir + "/whole");
    const Export cutExport = ExportOf(cut, dir + "/cut");
    ASSERT_FALSE(cutExport.message.empty());
    const Export wholeExport = ExportOf(whole, dir + "/whole");
    const Timeline t = TimelineOf(whole);
    const size_t made = size_t(std::distance(std::filesystem::directory_iterator(cutExport.pngDir),
                                             std::filesystem::directory_iterator()));
    ASSERT_GT(made, 0u);
    ASSERT_LT(made, t.starts.size());

    Vlc vlc;
    ASSERT_NE(vlc.get(), nullptr);
    {
        Conversion c(vlc, cut, dir + "/vlc");
        c.Start();
        ASSERT_TRUE(c.Wait());
        EXPECT_FALSE(c.Failed());
        // the cut file's own export writes no sound: the whole file's up to the fault is the same
        ExpectAsExport(c, Export{cutExport.pngDir, wholeExport.sound, ""}, t, 0, t.starts[made]);
    }
    std::vector<std::string> errors = vlc.Errors("zmx");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(cutExport.message, 0), 0u) << errors[0];
}

TEST(VlcInputs, EveryKindOfFaultEndsWithTheEnginesMessage) {
    // files that begin as ZMX files (so the module takes them), refused at their header or
    // part-way: the pictures before the fault as zmx export writes them, then the message
    const Bytes frame8 = zmxw_FrameStream({zmxw_Solid8(7), zmxw_Solid8(9)});
    auto good = [] {
        ZmxWriter w;
        w.header(8, 4, 6).palette(zmxw_GreyPalette()).frame8({zmxw_Solid8(7), zmxw_Solid8(9)});
        return w;
    };
    struct Case {
        const char* name;
        ZmxWriter file;
    };
    std::vector<Case> cases;
    cases.push_back({"version 33", ZmxWriter().header(8, 4, 6, ZmxDepth::Bits8, 33)});
    cases.push_back({"picture not in blocks", ZmxWriter().header(6, 4, 6)});
    cases.push_back({"a picture of no pixels", ZmxWriter().header(0, 0, 6, ZmxDepth::Bits24).frame24(Bytes{})});
    cases.push_back({"a picture larger than the player holds", ZmxWriter().header(4096, 2048, 6, ZmxDepth::Bits24)});
    cases.push_back({"short header", ZmxWriter().chunkWithLength("ZMXx", 20, Bytes(12, 0))});
    cases.push_back({"short palette", good().chunk("ZMXp", Bytes(100, 0)).frame8(frame8)});
    cases.push_back({"unknown token", good().chunk("ZMXq", Bytes(4, 0)).frame8(frame8)});
    cases.push_back({"24-bit frame in 8-bit video", good().frame24({zmxw_Solid24(zmxw_Lit(2, 3, 4)), zmxw_Solid24(zmxw_Lit(2, 3, 4))})});
    cases.push_back({"length below the envelope", good().chunkWithLength("ZMXi", 4, {})});
    cases.push_back({"last chunk cut short", good().chunkWithLength("ZMXi", 400, frame8)});
    cases.push_back({"no chunk token", good().raw({'q', 'q', 'q', 'q', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    {
        Bytes record = zmxw_SoundRecord(Bytes(50, 140));
        record[0] = 'X';
        cases.push_back({"sound record without its tag", good().audioMono(record).frame8(frame8)});
    }

    const std::string dir = test_TempDir();
    Vlc vlc;
    ASSERT_NE(vlc.get(), nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string at = dir + "/" + std::to_string(i);
        std::filesystem::create_directories(at);
        ASSERT_TRUE(cases[i].file.save(at + "/file.zmx"));
        const Export e = ExportOf(at + "/file.zmx", at);
        ASSERT_FALSE(e.message.empty());
        const size_t before = vlc.Errors("zmx").size();
        Conversion c(vlc, at + "/file.zmx", at + "/vlc");
        c.Start();
        ASSERT_TRUE(c.Wait());
        EXPECT_FALSE(c.Failed());
        const std::vector<std::string> errors = vlc.Errors("zmx");
        ASSERT_EQ(errors.size(), before + 1);
        EXPECT_EQ(errors.back().rfind(e.message + ": ", 0), 0u) << errors.back();
        std::string report;
        if (std::filesystem::exists(e.pngDir + "/frame-000000.png"))
            EXPECT_TRUE(vlc_CompareFrames(e.pngDir, c.Video(), 0, report)) << report;
        else
            EXPECT_TRUE(c.Video().empty());
    }
}
}  // namespace
