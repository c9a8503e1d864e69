// zmxdemux, run inside this process: every conformance sample gives the pictures and the sound
// of `zmx export`, pulled from filesrc and pushed through a queue; two files demuxed at once do not
// disturb each other; a seek shows the frame (and the sound) that playing shows at that time;
// playbin plays every sample to its end; every malformed file that the engine refuses is refused
// with the engine's message and words naming what is wrong and where, and every file it takes
// gives its output.
#include "paths.h"
#include "png_read.h"
#include "run_command.h"
#include "wav_read.h"
#include "zmx_writer.h"

#include "format/bytes.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Under the leak checker: the registry is built in this process, and a library that GStreamer's
// scan loads keeps a block from its initialiser for the life of the process. GLib has no frame
// pointers: the slow unwinder finds the initialiser on the stack.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }

namespace {
constexpr uint32_t kSoundRate = 22050;
constexpr GstClockTime kWait = 60 * GST_SECOND;

// the plugin of this build, found through a registry of this build's own
struct GstEnvironment : testing::Environment {
    void SetUp() override {
        setenv("GST_PLUGIN_PATH", ZMX_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", ZMX_GST_REGISTRY, 1);
        // the plugin is loaded in this process (which may be built with the sanitizers), not in a helper
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    }
    void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] testing::Environment* const s_gst = testing::AddGlobalTestEnvironment(new GstEnvironment);

uint32_t Read32(const Bytes& b, size_t at) { return bytes_Read32(b.data() + at); }

Bytes ReadBytes(const std::string& path) {
    std::string s = test_ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// ---- what zmx export gives ---------------------------------------------------------------------

// a frame as the file's headers describe it, walked here independently of the plugin
struct FrameShape {
    uint32_t width, height, depth;   // depth of the section: 8 or 24
    uint64_t startUnits;             // 1/120 s
    uint32_t interval;
};

std::vector<FrameShape> WalkFrames(const Bytes& file) {
    std::vector<FrameShape> frames;
    uint32_t width = 0, height = 0, depth = 8, interval = 0;
    uint64_t units = 0;
    for (size_t at = 0; at + 8 <= file.size();) {
        uint32_t length = Read32(file, at + 4);
        if (length < 8 || at + length > file.size()) break;
        std::string token(reinterpret_cast<const char*>(&file[at]), 4);
        if (token == "xXMZ" && length >= 28) {
            width = Read32(file, at + 8);
            height = Read32(file, at + 12);
            interval = Read32(file, at + 20);
            depth = (Read32(file, at + 24) & 0x80000000u) ? 24 : 8;
        } else if (token == "iXMZ" || token == "i42Z") {
            frames.push_back({width, height, depth, units, interval});
            units += interval;
        }
        at += length;
    }
    return frames;
}

// B, G, R, x of every pixel of every frame (x not compared) and the WAV's data
struct Reference {
    bool accepted = false;
    std::string err;
    std::vector<Bytes> frames;
    Bytes sound;
};

// a PNG as B, G, R, x (x not compared)
bool ReadPngBgrx(const std::string& path, Bytes& out) {
    PngPicture picture;
    if (!test_ReadPng(path, picture)) return false;
    size_t pixels = size_t(picture.width) * picture.height;
    out.assign(pixels * 4, 0);
    for (size_t i = 0; i < pixels; ++i) {
        out[4 * i] = picture.rgb[3 * i + 2];
        out[4 * i + 1] = picture.rgb[3 * i + 1];
        out[4 * i + 2] = picture.rgb[3 * i];
    }
    return true;
}

Reference Export(const std::string& file, const std::string& dir) {
    Reference r;
    std::string raw = dir + "/frames.raw", png = dir + "/png", wav = dir + "/sound.wav";
    fs::remove_all(png);
    std::vector<FrameShape> shapes = WalkFrames(ReadBytes(file));
    std::vector<std::string> args = {"export", file, "--depth", "32", "--frames-raw", raw, "--wav", wav};
    // 8-bit frames are compared with the PNGs (which need pixels)
    if (std::any_of(shapes.begin(), shapes.end(), [](const FrameShape& f) { return f.depth == 8; }))
        args.insert(args.end(), {"--png-dir", png});
    CommandResult c = test_Run(test_ZmxBin(), args);
    r.accepted = c.exitCode == 0;
    r.err = c.err;
    if (!r.accepted) return r;
    Bytes bytes = ReadBytes(raw);
    size_t at = 0;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const FrameShape& f = shapes[i];
        size_t pixels = size_t(f.width) * f.height;
        Bytes frame;
        if (f.depth == 24) {
            // the 32-bit form is B, G, R, x already
            frame.assign(bytes.begin() + long(at), bytes.begin() + long(at + pixels * 4));
            at += pixels * 4;
        } else {
            // 8-bit sections hold palette indexes: the picture as shown is the PNG
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06zu.png", i);
            EXPECT_TRUE(ReadPngBgrx(png + name, frame)) << png + name;
            at += pixels;
        }
        r.frames.push_back(frame);
    }
    EXPECT_EQ(at, bytes.size()) << file << ": the frames do not add up to the export's output";
    TestWav w = test_ParseWav(test_ReadFile(wav));
    EXPECT_EQ(w.rate, kSoundRate);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    r.sound = w.data;
    return r;
}

// ---- what the demuxer gives --------------------------------------------------------------------

struct Picture {
    uint32_t width = 0, height = 0;
    GstClockTime pts = 0, duration = 0;
    Bytes bytes;
};

struct Collected {
    std::mutex lock;
    std::vector<Picture> pictures;
    Bytes sound;
    GstClockTime firstSoundPts = GST_CLOCK_TIME_NONE;
    uint64_t firstSoundOffset = 0;
    bool eos = false;
    std::string error;
};

void OnVideo(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
    auto* c = static_cast<Collected*>(data);
    Picture p;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps)) {
        p.width = GST_VIDEO_INFO_WIDTH(&info);
        p.height = GST_VIDEO_INFO_HEIGHT(&info);
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGRx);
    }
    if (caps) gst_caps_unref(caps);
    p.pts = GST_BUFFER_PTS(buffer);
    p.duration = GST_BUFFER_DURATION(buffer);
    p.bytes.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, p.bytes.data(), p.bytes.size());
    std::lock_guard<std::mutex> guard(c->lock);
    c->pictures.push_back(std::move(p));
}

void OnSound(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* c = static_cast<Collected*>(data);
    std::lock_guard<std::mutex> guard(c->lock);
    if (c->sound.empty()) {
        c->firstSoundPts = GST_BUFFER_PTS(buffer);
        c->firstSoundOffset = GST_BUFFER_OFFSET(buffer);
    }
    size_t at = c->sound.size();
    c->sound.resize(at + gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, c->sound.data() + at, gst_buffer_get_size(buffer));
}

// filesrc ! [queue !] zmxdemux with a fake sink on each pad, every buffer collected
struct Pipeline {
    GstElement* pipeline = nullptr;
    Collected got;

    Pipeline(const std::string& file, bool push, const std::string& demuxOptions = "") {
        std::string desc = "filesrc name=src ! " + std::string(push ? "queue ! " : "") + "zmxdemux name=d " +
                           demuxOptions + " d.video_0 ! queue ! fakesink name=v sync=false signal-handoffs=true "
                           "d.audio_0 ! queue ! fakesink name=a sync=false signal-handoffs=true";
        GError* error = nullptr;
        pipeline = gst_parse_launch(desc.c_str(), &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error) g_error_free(error);
        GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        g_object_set(src, "location", file.c_str(), nullptr);
        gst_object_unref(src);
        using Handoff = void (*)(GstElement*, GstBuffer*, GstPad*, gpointer);
        for (auto [name, callback] : {std::pair<const char*, Handoff>{"v", OnVideo}, {"a", OnSound}}) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
            g_signal_connect(sink, "handoff", G_CALLBACK(callback), &got);
            gst_object_unref(sink);
        }
    }
    ~Pipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // plays to the end of stream or the first error
    void finish() {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        WaitEnd(pipeline, got);
    }

    static void WaitEnd(GstElement* pipeline, Collected& got) {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* m = gst_bus_timed_pop_filtered(bus, kWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(m, nullptr) << "neither an end of stream nor an error";
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            got.error = e->message;
            g_error_free(e);
        } else {
            got.eos = true;
        }
        gst_message_unref(m);
        gst_object_unref(bus);
    }
};

std::vector<std::string> Samples() {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(test_DataPath("samples")))
        if (e.path().extension() == ".zmx") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// the demuxer's output against the export's
void ExpectSameAsExport(const std::string& file, const Collected& got, const Reference& ref) {
    ASSERT_TRUE(got.eos) << file << ": " << got.error;
    std::vector<FrameShape> shapes = WalkFrames(ReadBytes(file));
    // a picture of no pixels is a gap, not a buffer
    std::vector<size_t> shown;
    for (size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].width != 0 && shapes[i].height != 0) shown.push_back(i);
    ASSERT_EQ(got.pictures.size(), shown.size()) << file;
    for (size_t n = 0; n < shown.size(); ++n) {
        size_t i = shown[n];
        const Picture& p = got.pictures[n];
        const FrameShape& f = shapes[i];
        EXPECT_EQ(p.width, f.width) << file << " frame " << i;
        EXPECT_EQ(p.height, f.height) << file << " frame " << i;
        EXPECT_EQ(p.pts, gst_util_uint64_scale(f.startUnits, GST_SECOND, 120)) << file << " frame " << i;
        EXPECT_EQ(p.pts + p.duration, gst_util_uint64_scale(f.startUnits + f.interval, GST_SECOND, 120))
            << file << " frame " << i;
        ASSERT_EQ(p.bytes.size(), ref.frames[i].size()) << file << " frame " << i;
        size_t differ = 0;
        for (size_t b = 0; b < p.bytes.size(); ++b)
            if (b % 4 != 3 && p.bytes[b] != ref.frames[i][b]) ++differ;
        EXPECT_EQ(differ, 0u) << file << " frame " << i << ": bytes of B, G, R that differ";
    }
    EXPECT_EQ(got.sound.size(), ref.sound.size()) << file;
    EXPECT_TRUE(got.sound == ref.sound) << file << ": the sound differs from zmx export --wav";
}

struct ZmxDemuxTest : testing::Test {
    std::string dir = test_TempDir();
};

TEST_F(ZmxDemuxTest, EverySampleGivesThePicturesAndTheSoundOfTheExportPulledOrPushed) {
    for (const std::string& file : Samples()) {
        Reference ref = Export(file, dir);
        ASSERT_TRUE(ref.accepted) << file << ": " << ref.err;
        for (bool push : {false, true}) {
            SCOPED_TRACE(push ? "push mode" : "pull mode");
            Pipeline p(file, push);
            p.finish();
            ExpectSameAsExport(file, p.got, ref);
        }
    }
}

TEST_F(ZmxDemuxTest, TwoFilesDemuxedAtOnceEachGiveTheirOwnOutput) {
    // an 8-bit and a 24-bit sample, both with sound: the engine's decoders and mixer are shared
    const std::string a = test_DataPath("samples/sample07.zmx"), b = test_DataPath("samples/sample08.zmx");
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    Reference refA = Export(a, dir + "/a"), refB = Export(b, dir + "/b");
    Pipeline pa(a, false), pb(b, true);
    gst_element_set_state(pa.pipeline, GST_STATE_PLAYING);
    gst_element_set_state(pb.pipeline, GST_STATE_PLAYING);
    Pipeline::WaitEnd(pa.pipeline, pa.got);
    Pipeline::WaitEnd(pb.pipeline, pb.got);
    ExpectSameAsExport(a, pa.got, refA);
    ExpectSameAsExport(b, pb.got, refB);
}

TEST_F(ZmxDemuxTest, ASeekShowsTheFrameAndTheSoundThatPlayingShowsAtThatTime) {
    struct Case {
        const char* sample;
        GstClockTime at;
        GstSeekFlags flags;
    };
    const GstSeekFlags accurate = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const GstSeekFlags key = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
    const Case cases[] = {
        {"sample07.zmx", 100 * GST_MSECOND, accurate},   // 8-bit, an interval of 1/120 s
        {"sample07.zmx", 5 * GST_MSECOND, key},
        {"sample04.zmx", 450 * GST_MSECOND, accurate},   // past the change of interval
        {"sample04.zmx", 800 * GST_MSECOND, key},        // in the last frame
        {"sample04.zmx", 900 * GST_MSECOND, accurate},   // past the end (875 ms): nothing shows
        {"sample08.zmx", 330 * GST_MSECOND, key},        // 24-bit with sound
        {"sample10.zmx", 1 * GST_SECOND, accurate},
        {"sample10.zmx", 0, accurate},                   // back to the start
    };
    // seeks decode forward from the start of the file, from one of a few kept states, from a state
    // kept after every frame
    const char* memories[] = {"seek-memory=0", "seek-memory=100000", ""};
    for (const char* memory : memories) {
        for (const Case& c : cases) {
            std::string file = test_DataPath(std::string("samples/") + c.sample);
            SCOPED_TRACE(std::string(c.sample) + " at " + std::to_string(c.at / GST_MSECOND) + " ms, " + memory);
            Pipeline whole(file, false);
            whole.finish();
            ASSERT_TRUE(whole.got.eos) << whole.got.error;
            // the frame that shows at the time: the last one starting at or before it
            size_t k = 0;
            for (size_t i = 0; i < whole.got.pictures.size(); ++i)
                if (whole.got.pictures[i].pts <= c.at) k = i;
            const Picture& last = whole.got.pictures.back();
            if (c.at >= last.pts + last.duration) k = whole.got.pictures.size();

            Pipeline p(file, false, memory);
            gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
            ASSERT_EQ(gst_element_get_state(p.pipeline, nullptr, nullptr, kWait), GST_STATE_CHANGE_SUCCESS);
            // a first seek forward, so that the second one has to go back as well
            gint64 lastFrame = gint64(whole.got.pictures.back().pts);
            ASSERT_TRUE(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, accurate, lastFrame));
            ASSERT_EQ(gst_element_get_state(p.pipeline, nullptr, nullptr, kWait), GST_STATE_CHANGE_SUCCESS);
            ASSERT_TRUE(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, c.flags, gint64(c.at)));
            ASSERT_EQ(gst_element_get_state(p.pipeline, nullptr, nullptr, kWait), GST_STATE_CHANGE_SUCCESS);
            {
                std::lock_guard<std::mutex> guard(p.got.lock);
                p.got.pictures.clear();
                p.got.sound.clear();
            }
            p.finish();
            ASSERT_TRUE(p.got.eos) << p.got.error;
            ASSERT_EQ(p.got.pictures.size(), whole.got.pictures.size() - k);
            for (size_t i = 0; i < p.got.pictures.size(); ++i) {
                EXPECT_EQ(p.got.pictures[i].pts, whole.got.pictures[k + i].pts) << "frame " << k + i;
                EXPECT_TRUE(p.got.pictures[i].bytes == whole.got.pictures[k + i].bytes) << "frame " << k + i;
            }
            // the sound from the shown frame on is the sound of the whole play from there
            if (!p.got.sound.empty()) {
                EXPECT_LE(p.got.firstSoundPts, c.at);
                EXPECT_EQ(p.got.firstSoundPts, gst_util_uint64_scale(p.got.firstSoundOffset, GST_SECOND, kSoundRate));
                size_t from = size_t(p.got.firstSoundOffset) * 4;
                ASSERT_EQ(from + p.got.sound.size(), whole.got.sound.size());
                EXPECT_TRUE(std::equal(p.got.sound.begin(), p.got.sound.end(), whole.got.sound.begin() + long(from)));
            }
        }
    }
}

TEST_F(ZmxDemuxTest, PlaybinFindsTheDemuxerAndPlaysEverySampleToItsEnd) {
    for (const std::string& file : Samples()) {
        GstElement* play = gst_element_factory_make("playbin", nullptr);
        ASSERT_NE(play, nullptr);
        gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
        g_object_set(play, "uri", uri, "video-sink", gst_element_factory_make("fakesink", nullptr), "audio-sink",
                     gst_element_factory_make("fakesink", nullptr), nullptr);
        g_free(uri);
        Collected got;
        gst_element_set_state(play, GST_STATE_PLAYING);
        Pipeline::WaitEnd(play, got);
        EXPECT_TRUE(got.eos) << file << ": " << got.error;
        gst_element_set_state(play, GST_STATE_NULL);
        gst_object_unref(play);
    }
}

// ---- refusals ----------------------------------------------------------------------------------

Bytes Record(size_t samples, uint8_t level = 140) { return zmxw_SoundRecord(Bytes(samples, level)); }

struct Malformed {
    const char* name;
    Bytes file;
    const char* says;   // part of the demuxer's message
};

std::vector<Malformed> MalformedFiles() {
    const Bytes frame8 = zmxw_FrameStream({zmxw_Solid8(7), zmxw_Solid8(9)});
    auto ok = [&] {
        ZmxWriter w;
        w.header(8, 4, 6).palette(zmxw_GreyPalette()).frame8({zmxw_Solid8(7), zmxw_Solid8(9)});
        return w;
    };
    std::vector<Malformed> m;
    m.push_back({"empty", {}, "does not begin with a ZMX header"});
    {
        ZmxWriter w;
        w.palette(zmxw_GreyPalette()).header(8, 4, 6);
        m.push_back({"palette first", w.bytes(), "does not begin with a ZMX header"});
    }
    {
        ZmxWriter w;
        w.header(8, 4, 6, ZmxDepth::Bits8, 33);
        m.push_back({"version 33", w.bytes(), "version 33"});
    }
    {
        ZmxWriter w;
        w.header(6, 4, 6);
        m.push_back({"picture not in blocks", w.bytes(), "whole 4x4 blocks"});
    }
    {
        ZmxWriter w;
        w.header(0, 0, 6, ZmxDepth::Bits24).frame24(Bytes{});
        m.push_back({"a picture of no pixels", w.bytes(), "has no pixels"});
    }
    {
        // 2048 x 2048 true colour needs 16 MiB, 4096 x 2048 more than the player holds
        ZmxWriter w;
        w.header(4096, 2048, 6, ZmxDepth::Bits24);
        m.push_back({"a picture larger than the player holds", w.bytes(), "more than the player can hold"});
    }
    {
        ZmxWriter w;
        w.chunkWithLength("ZMXx", 20, Bytes(12, 0));
        m.push_back({"short header", w.bytes(), "shorter than 28"});
    }
    {
        ZmxWriter w = ok();
        w.chunk("ZMXp", Bytes(100, 0));
        m.push_back({"short palette", w.bytes(), "palette chunk"});
    }
    {
        ZmxWriter w = ok();
        w.chunk("ZMXq", Bytes(4, 0));
        m.push_back({"unknown token", w.bytes(), "unknown token \"ZMXq\""});
    }
    {
        ZmxWriter w = ok();
        w.frame24({zmxw_Solid24(zmxw_Lit(2, 3, 4)), zmxw_Solid24(zmxw_Lit(2, 3, 4))});
        m.push_back({"24-bit frame in 8-bit video", w.bytes(), "24-bit frame"});
    }
    {
        ZmxWriter w = ok();
        w.chunkWithLength("ZMXi", 4, {});
        m.push_back({"length below the envelope", w.bytes(), "less than its 8-byte envelope"});
    }
    {
        ZmxWriter w = ok();
        w.chunkWithLength("ZMXi", 400, frame8);
        m.push_back({"last chunk cut short", w.bytes(), "the chunk at byte"});
    }
    {
        ZmxWriter w = ok();
        w.raw({1, 2, 3});
        m.push_back({"three bytes after the last chunk", w.bytes(), "byte"});
    }
    {
        ZmxWriter w = ok();
        w.raw({'q', 'q', 'q', 'q', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        m.push_back({"no chunk token", w.bytes(), "does not begin with a chunk token"});
    }
    {
        ZmxWriter w = ok();
        Bytes record = Record(50);
        record[0] = 'X';
        w.audioMono(record).frame8(frame8);
        m.push_back({"sound record without its tag", w.bytes(), "SAMP"});
    }
    {
        // eight payloads fill the ring; the ninth, longer, goes to slot 0 while slot 1 still plays
        ZmxWriter w = ok();
        for (int i = 0; i < 8; ++i) w.audioMono(Record(3000)).frame8(frame8);
        w.audioMono(Record(6000)).frame8(frame8);
        m.push_back({"a payload that outgrows a pinned slot", w.bytes(), "does not fit its slot"});
    }
    return m;
}

// runs the file through the demuxer in both modes: an error naming what is wrong when the engine
// refuses it, else the export's output
void ExpectLikeTheEngine(const std::string& file, const std::string& dir, const char* says) {
    Reference ref = Export(file, dir);
    for (bool push : {false, true}) {
        SCOPED_TRACE(push ? "push mode" : "pull mode");
        Pipeline p(file, push);
        p.finish();
        if (!ref.accepted) {
            EXPECT_FALSE(p.got.eos) << file << ": refused by zmx export (" << ref.err << ") but played to its end";
            // the engine's message as the export gives it, then what is wrong and where
            std::string message = ref.err.substr(0, ref.err.find_first_of("\r\n"));
            const std::string title = "ZMX Player: ";
            if (message.rfind(title, 0) == 0) message = message.substr(title.size());
            EXPECT_EQ(p.got.error.rfind("Malformed ZMX file: " + message + ": ", 0), 0u) << p.got.error << " / " << ref.err;
            if (says) {
                EXPECT_NE(p.got.error.find(says), std::string::npos) << p.got.error;
            }
        } else {
            ExpectSameAsExport(file, p.got, ref);
        }
    }
}

TEST_F(ZmxDemuxTest, FilesAtTheEdgesOfWhatTheEngineTakesGiveWhatTheExportGives) {
    const Bytes frame8 = zmxw_FrameStream({zmxw_Solid8(7), zmxw_Solid8(9)});
    const Bytes frame24 = zmxw_FrameStream({zmxw_Solid24(zmxw_Lit(20, 30, 40)), zmxw_Solid24(zmxw_Lit(2, 3, 4))});
    struct Case {
        const char* name;
        ZmxWriter file;
    };
    std::vector<Case> cases;
    {
        // 10 s of one frame: the sound comes in pieces
        ZmxWriter w;
        w.header(8, 4, 1200).palette(zmxw_GreyPalette()).audioMono(Record(40000)).frame8(frame8).frame8(frame8);
        cases.push_back({"an interval of 10 s", w});
    }
    {
        ZmxWriter w;
        w.header(8, 4, 0).palette(zmxw_GreyPalette()).audioMono(Record(400)).frame8(frame8).frame8(frame8);
        cases.push_back({"an interval of 0", w});
    }
    {
        // 8-bit, then true colour at the same size, then 8-bit at another size, with sound throughout
        ZmxWriter w;
        w.header(8, 4, 6).palette(zmxw_GreyPalette()).audioStereo(Record(900), Record(700)).frame8(frame8);
        w.header(8, 4, 6, ZmxDepth::Bits24).audioMono(Record(500)).frame24(frame24).frame24(frame24);
        w.header(4, 8, 9).audioStereo(Record(300), Record(300)).frame8(frame8);
        cases.push_back({"depth and size changes", w});
    }
    {
        ZmxWriter w;
        w.header(8, 4, 6, ZmxDepth::Bits24).frame24(frame24).frame8(frame8);
        cases.push_back({"an 8-bit frame in a true-colour section", w});
    }
    {
        // more payloads than the ring holds between two frames, and records longer than a frame
        ZmxWriter w;
        w.header(8, 4, 3).palette(zmxw_GreyPalette());
        // (each payload sounds its own level, so that one played in the place of another is heard)
        for (int i = 0; i < 10; ++i) w.audioMono(Record(3000, uint8_t(130 + 10 * i)));
        w.frame8(frame8);
        for (int i = 0; i < 12; ++i) w.audioMono(Record(3000, uint8_t(120 - 5 * i))).frame8(frame8);
        cases.push_back({"a full ring", w});
    }
    {
        // stereo records longer than the frames, so that the ring comes round to slots whose records
        // still play (a shorter payload keeps the slot's size) or still wait (a payload whose right
        // record would move is dropped)
        ZmxWriter w;
        w.header(8, 4, 1).palette(zmxw_GreyPalette());
        for (int i = 0; i < 20; ++i) {
            size_t left = i == 8 || i == 9 ? 1000 : 3000, right = i == 8 ? 1000 : i == 9 ? 5000 : 3000;
            w.audioStereo(Record(left, uint8_t(100 + 5 * i)), Record(right, uint8_t(200 - 5 * i))).frame8(frame8);
        }
        cases.push_back({"slots rewritten while their records play or wait", w});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir + "/edge.zmx";
        ASSERT_TRUE(c.file.save(file));
        Reference ref = Export(file, dir);
        ASSERT_TRUE(ref.accepted) << ref.err;
        ExpectLikeTheEngine(file, dir, nullptr);
    }
}

TEST_F(ZmxDemuxTest, EveryFileTheEngineRefusesIsRefusedWithAMessageNamingWhatIsWrong) {
    for (const Malformed& m : MalformedFiles()) {
        SCOPED_TRACE(m.name);
        std::string file = dir + "/malformed.zmx";
        ZmxWriter w;
        w.raw(m.file);
        ASSERT_TRUE(w.save(file));
        Reference ref = Export(file, dir);
        EXPECT_FALSE(ref.accepted) << "zmx export takes the file";
        ExpectLikeTheEngine(file, dir, m.says);
    }
}

TEST_F(ZmxDemuxTest, ASampleCutAnywhereIsPlayedUpToTheCutThenRefused) {
    const Bytes whole = ReadBytes(test_DataPath("samples/sample07.zmx"));
    for (size_t cut = 1; cut < whole.size(); cut += 61) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ZmxWriter w;
        w.raw(Bytes(whole.begin(), whole.begin() + long(cut)));
        std::string file = dir + "/cut.zmx";
        ASSERT_TRUE(w.save(file));
        ExpectLikeTheEngine(file, dir, nullptr);
    }
}

TEST_F(ZmxDemuxTest, TheWholeFileFuzzCorpusIsRefusedOrPlayedAsTheEngineDoes) {
    size_t files = 0;
    // each seed is three option bytes of the player's fuzz target, then the file
    constexpr size_t kOptionBytes = 3;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(ZMX_SOURCE_DIR) / "fuzz/corpus/zmx")) {
        SCOPED_TRACE(e.path().string());
        Bytes seed = ReadBytes(e.path().string());
        ASSERT_GE(seed.size(), kOptionBytes);
        ZmxWriter w;
        w.raw(Bytes(seed.begin() + kOptionBytes, seed.end()));
        std::string file = dir + "/seed.zmx";
        ASSERT_TRUE(w.save(file));
        ExpectLikeTheEngine(file, dir, nullptr);
        ++files;
    }
    EXPECT_GT(files, 0u);
}
}  // namespace
