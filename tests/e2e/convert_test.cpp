// zmx convert end to end: every sample into each container, read back by ffprobe (streams, frame
// count, duration) and by ffmpeg (the lossless Matroska's pixels and samples against zmx export's);
// PNG frames, scaling, one file per section, many files at once, and the failures.
#include "mini_json.h"
#include "paths.h"
#include "png_read.h"
#include "run_command.h"
#include "wav_read.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr double kUnit = 1.0 / 120;          // the playback clock's unit
constexpr double kGifStep = 0.01;            // a GIF's delays are hundredths
constexpr double kSoundSlack = 0.002;        // a lossy codec's sound may end this much off
constexpr int kSampleCount = 12;

std::string SampleName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "samples/sample%02d.zmx", n);
    return test_DataPath(name);
}

struct ConvertTest : testing::Test {
    std::string dir = test_TempDir();

    void SetUp() override {
#ifndef ZMX_HAVE_LIBAV
        GTEST_SKIP() << "zmx is built without libavformat";
#endif
        if (!fs::exists(kFfprobe) || !fs::exists(kFfmpeg)) GTEST_SKIP() << "ffmpeg is not installed";
    }
    CommandResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), "convert");
        return test_Run(test_ZmxBin(), args);
    }
    JsonValue Json(const std::string& text) {
        JsonValue v;
        std::string error;
        EXPECT_TRUE(test_ParseJson(text, v, &error)) << error << "\n" << text;
        return v;
    }
    JsonValue Info(const std::string& file) {
        CommandResult r = test_Run(test_ZmxBin(), {"info", file, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Json(r.out);
    }
    // ffprobe's view: every stream with its decoded frames, and the container's duration
    JsonValue Probe(const std::string& file) {
        CommandResult r = test_Run(kFfprobe, {"-v", "error", "-count_frames", "-show_entries",
                                              "stream=codec_type,codec_name,width,height,nb_read_frames,duration:format=duration",
                                              "-of", "json", file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Json(r.out);
    }
    // what ffmpeg decodes of one kind of stream: raw RGB pictures, or 16-bit stereo at 22050 Hz
    std::string Decoded(const std::string& file, bool pictures) {
        const std::string out = dir + "/decoded.raw";
        std::vector<std::string> args = {"-v", "error", "-y", "-i", file};
        // every picture once, as the file has it (not repeated to a constant rate)
        if (pictures) args.insert(args.end(), {"-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", out});
        else args.insert(args.end(), {"-map", "0:a", "-f", "s16le", "-ar", "22050", "-ac", "2", out});
        CommandResult r = test_Run(kFfmpeg, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return test_ReadFile(out);
    }
    // the frames zmx export writes as PNG, in order
    std::vector<PngPicture> Exported(const std::string& file, std::string* sound = nullptr) {
        const std::string frames = dir + "/export", wav = dir + "/export.wav";
        fs::remove_all(frames);
        std::vector<std::string> args = {"export", file, "--png-dir", frames};
        if (sound) args.insert(args.end(), {"--wav", wav});
        CommandResult r = test_Run(test_ZmxBin(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(frames)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<PngPicture> out(names.size());
        for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(test_ReadPng(names[i], out[i])) << names[i];
        if (sound) {
            TestWav w = test_ParseWav(test_ReadFile(wav));
            *sound = std::string(w.data.begin(), w.data.end());
        }
        return out;
    }
    // no temporary file of an output is left in the folder
    void ExpectNoTemporaryFiles(const std::string& folder) {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
};

// a picture on a canvas of width x height, centred on black, as one output size holds it
std::string OnCanvas(const PngPicture& p, uint32_t width, uint32_t height) {
    std::string out(size_t(width) * height * 3, '\0');
    const uint32_t x0 = (width - p.width) / 2, y0 = (height - p.height) / 2;
    for (uint32_t y = 0; y < p.height; ++y)
        std::memcpy(&out[(size_t(y0 + y) * width + x0) * 3], &p.rgb[size_t(y) * p.width * 3], size_t(p.width) * 3);
    return out;
}

const JsonValue* Stream(const JsonValue& probe, const char* type) {
    for (const JsonValue& s : probe["streams"].items)
        if (s["codec_type"].text == type) return &s;
    return nullptr;
}

struct Container {
    const char* extension;
    const char* video;
    const char* audio;   // null: no sound
};
constexpr Container kContainers[] = {
    {"mp4", "h264", "aac"},
    {"webm", "vp9", "opus"},
    {"mkv", "ffv1", "flac"},
    {"gif", "gif", nullptr},
};

struct SampleTest : ConvertTest, testing::WithParamInterface<int> {};

// every sample in every container: the streams, each frame, and the duration of zmx info
TEST_P(SampleTest, IntoEachContainerWithItsFramesAndDuration) {
    const std::string file = SampleName(GetParam());
    const JsonValue info = Info(file);
    const double frames = info["frames"].number, seconds = info["duration_seconds"].number;
    uint32_t width = 0, height = 0, longest = 0, shortest = 1u << 30;
    for (const JsonValue& s : info["sections"].items) {
        width = std::max(width, uint32_t(s["width"].number));
        height = std::max(height, uint32_t(s["height"].number));
    }
    for (const JsonValue& i : info["intervals"].items) {
        longest = std::max(longest, uint32_t(i.number));
        shortest = std::min(shortest, uint32_t(i.number));
    }
    const bool sound = info["sound"].kind != JsonValue::Kind::Null;
    std::string mixed;
    if (sound) Exported(file, &mixed);
    for (const Container& c : kContainers) {
        SCOPED_TRACE(c.extension);
        const std::string out = dir + "/out." + c.extension;
        CommandResult r = convert({file, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const JsonValue probe = Probe(out);
        const JsonValue* video = Stream(probe, "video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ((*video)["codec_name"].text, c.video);
        EXPECT_EQ((*video)["width"].number, width);
        EXPECT_EQ((*video)["height"].number, height);
        const double decoded = std::stod((*video)["nb_read_frames"].text);
        const double duration = std::stod(probe["format"]["duration"].text);
        const bool gif = c.audio == nullptr;
        if (shortest == 0) {
            // unpaced frames last a millisecond each (a GIF: its least, two hundredths, in all)
            EXPECT_NEAR(duration, gif ? 2 * kGifStep * 2 : frames / 1000.0, 0.0015);
        } else {
            // within a frame (a GIF: and its last frame's two hundredths at the least)
            EXPECT_NEAR(duration, seconds, longest * kUnit + (gif ? 2 * kGifStep : 0.0) + 1e-6);
        }
        if (!gif || shortest >= 3) {
            EXPECT_EQ(decoded, frames);
        } else {
            // a GIF cannot show a frame for less than two hundredths: the next one takes its place
            EXPECT_GE(decoded, 1);
            EXPECT_LE(decoded, frames);
        }
        const JsonValue* audio = Stream(probe, "audio");
        ASSERT_EQ(audio != nullptr, sound && !gif);
        if (!audio) continue;
        EXPECT_EQ((*audio)["codec_name"].text, c.audio);
        // the sound is the player's mix, neither cut nor padded: as long as the stream says (an
        // MP4's edit list), or as what its decoder gives (Matroska's codec delay and discard padding)
        const std::string length = (*audio)["duration"].text;
        const double heard = !length.empty() && length != "N/A" ? std::stod(length) : double(Decoded(out, false).size()) / 4 / 22050;
        const double mix = double(mixed.size()) / 4 / 22050;
        EXPECT_NEAR(heard, mix, kSoundSlack);
    }
}

// the lossless Matroska holds every pixel and sample of zmx export: FFV1 through RGB, FLAC
TEST_P(SampleTest, MatroskaHoldsThePixelsAndSamplesOfTheExport) {
    const std::string file = SampleName(GetParam());
    const std::string out = dir + "/out.mkv";
    CommandResult r = convert({file, out, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string mixed;
    const bool sound = Info(file)["sound"].kind != JsonValue::Kind::Null;
    const std::vector<PngPicture> frames = Exported(file, sound ? &mixed : nullptr);
    uint32_t width = 0, height = 0;
    for (const PngPicture& p : frames) width = std::max(width, p.width), height = std::max(height, p.height);
    std::string expected;
    for (const PngPicture& p : frames) expected += OnCanvas(p, width, height);
    const std::string pixels = Decoded(out, true);
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_TRUE(pixels == expected) << "the pictures differ";
    if (sound) {
        const std::string samples = Decoded(out, false);
        ASSERT_EQ(samples.size(), mixed.size());
        EXPECT_TRUE(samples == mixed) << "the sound differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, testing::Range(1, kSampleCount + 1),
                         [](const testing::TestParamInfo<int>& p) { return "sample" + std::to_string(p.param); });

// PNG frames are zmx export's, in a folder or after a pattern; --scale makes each pixel a square
TEST_F(ConvertTest, PngFramesAndWholeStepScaling) {
    const std::string file = SampleName(4);   // three sections, two picture sizes, 8 bits
    const std::vector<PngPicture> frames = Exported(file);
    struct Case {
        std::string out;
        std::string frameName;   // where frame N goes, as a format of N
        uint32_t scale;
    } cases[] = {
        {dir + "/folder/", dir + "/folder/frame-%06zu.png", 1},
        {dir + "/f%03d.png", dir + "/f%03zu.png", 1},
        {dir + "/big-%d.png", dir + "/big-%zu.png", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        CommandResult r = convert({file, c.out, "--scale", std::to_string(c.scale)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("a PNG frame holds no sound"), std::string::npos) << r.err;
        for (size_t i = 0; i < frames.size(); ++i) {
            char name[4096];
            std::snprintf(name, sizeof name, c.frameName.c_str(), i);
            PngPicture got;
            ASSERT_TRUE(test_ReadPng(name, got)) << name;
            const PngPicture& want = frames[i];
            ASSERT_EQ(got.width, want.width * c.scale);
            ASSERT_EQ(got.height, want.height * c.scale);
            for (uint32_t y = 0; y < got.height; ++y)
                for (uint32_t x = 0; x < got.width; ++x)
                    ASSERT_EQ(std::memcmp(&got.rgb[(size_t(y) * got.width + x) * 3],
                                          &want.rgb[(size_t(y / c.scale) * want.width + x / c.scale) * 3], 3),
                              0)
                        << name << " at " << x << "," << y;
        }
        EXPECT_FALSE(fs::exists(dir + "/f" + std::to_string(frames.size()) + ".png"));
    }
    ExpectNoTemporaryFiles(dir);
}

// --split: one file per section, each at its own size, with its frames and its duration
TEST_F(ConvertTest, SplitGivesEachSectionItsOwnFile) {
    const std::string file = SampleName(4);
    const JsonValue info = Info(file);
    CommandResult r = convert({file, dir + "/part.mkv", "--split"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<JsonValue>& sections = info["sections"].items;
    ASSERT_EQ(sections.size(), 3u);
    for (size_t s = 0; s < sections.size(); ++s) {
        SCOPED_TRACE(s + 1);
        const JsonValue probe = Probe(dir + "/part-" + std::to_string(s + 1) + ".mkv");
        const JsonValue* video = Stream(probe, "video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ((*video)["width"].number, sections[s]["width"].number);
        EXPECT_EQ((*video)["height"].number, sections[s]["height"].number);
        EXPECT_EQ(std::stod((*video)["nb_read_frames"].text), sections[s]["frames"].number);
        EXPECT_NEAR(std::stod(probe["format"]["duration"].text), sections[s]["duration_units"].number * kUnit, 0.001);
        EXPECT_NE(Stream(probe, "audio"), nullptr);
    }
    EXPECT_FALSE(fs::exists(dir + "/part.mkv"));
}

// many files at once: the good ones converted, each failure named with its reason, exit code 1
TEST_F(ConvertTest, ManyFilesAtOnceNameEachFailure) {
    const std::string in = dir + "/in", out = dir + "/out";
    fs::create_directories(in);
    for (int n : {1, 8, 10}) fs::copy_file(SampleName(n), in + "/s" + std::to_string(n) + ".zmx");
    const std::string whole = test_ReadFile(SampleName(10));
    std::ofstream(in + "/cut.zmx", std::ios::binary) << whole.substr(0, whole.size() / 2);
    CommandResult r = convert({in + "/s1.zmx", in + "/s8.zmx", in + "/cut.zmx", in + "/s10.zmx", in + "/missing.zmx",
                               "--to", "webm", "-o", out, "--jobs", "2"});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* name : {"s1", "s8", "s10"}) {
        SCOPED_TRACE(name);
        const JsonValue probe = Probe(out + "/" + name + ".webm");
        EXPECT_NE(Stream(probe, "video"), nullptr);
    }
    EXPECT_FALSE(fs::exists(out + "/cut.webm"));
    EXPECT_FALSE(fs::exists(out + "/missing.webm"));
    EXPECT_NE(r.err.find("2 of 5 files failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cut.zmx: ZMX Player: ANIMMGR: [BRE] Invalid ZMX File"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.zmx: zmx: " + in + "/missing.zmx: no such file"), std::string::npos) << r.err;
    ExpectNoTemporaryFiles(out);
    // two inputs of one name would write one output: the second is refused, the first written
    fs::create_directories(in + "/again");
    fs::copy_file(SampleName(1), in + "/again/s1.zmx");
    r = convert({in + "/s1.zmx", in + "/again/s1.zmx", "--to", "mkv", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::exists(out + "/s1.mkv"));
    EXPECT_NE(r.err.find("again/s1.zmx: its output " + out + "/s1.mkv is also"), std::string::npos) << r.err;
    // an output that is another job's input is refused, and that input kept
    const std::string named = in + "/s8.mkv";   // a ZMX file under a video file's name
    fs::copy_file(SampleName(1), named);
    r = convert({in + "/s8.zmx", named, "--to", "mkv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the output " + named + " is the input " + named), std::string::npos) << r.err;
    EXPECT_TRUE(test_ReadFile(named) == test_ReadFile(SampleName(1))) << "the input changed";
}

// a failure leaves any earlier output as it was and no temporary file; a folder is never
// replaced, nor an input; a device is written into and stays a device
TEST_F(ConvertTest, AFailedConversionLeavesTheEarlierOutput) {
    const std::string whole = test_ReadFile(SampleName(10));
    const std::string cut = dir + "/cut.zmx", out = dir + "/out.mp4";
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(out) << "earlier";
    fs::create_directories(dir + "/folder.mp4");
    fs::copy_file(SampleName(10), dir + "/in.zmx");
    fs::create_symlink(dir + "/in.zmx", dir + "/in.mkv");
    fs::create_symlink("/dev/null", dir + "/device.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{cut, out}, "ZMX Player: ANIMMGR: [BRE] Invalid ZMX File"},
        {{SampleName(10), dir + "/folder.mp4"}, "cannot write " + dir + "/folder.mp4: Is a directory"},
        {{dir + "/in.zmx", dir + "/in.mkv"}, "is the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CommandResult r = convert(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    CommandResult intoDevice = convert({SampleName(10), dir + "/device.mp4"});
    EXPECT_EQ(intoDevice.exitCode, 0) << intoDevice.err;
    EXPECT_EQ(test_ReadFile(out), "earlier");
    EXPECT_TRUE(fs::is_directory(dir + "/folder.mp4"));
    EXPECT_TRUE(fs::is_character_file(dir + "/device.mp4"));
    EXPECT_TRUE(test_ReadFile(dir + "/in.zmx") == whole) << "the input changed";
    ExpectNoTemporaryFiles(dir);
    // a file refused part-way leaves no frames of it, however many it gave before the fault
    EXPECT_EQ(convert({cut, dir + "/frames/"}).exitCode, 1);
    EXPECT_TRUE(fs::is_empty(dir + "/frames"));
    EXPECT_EQ(convert({cut, dir + "/part.mkv", "--split"}).exitCode, 1);
    EXPECT_FALSE(fs::exists(dir + "/part-1.mkv"));
    ExpectNoTemporaryFiles(dir);
    // the replaced file keeps its mode
    fs::permissions(out, fs::perms(0640));
    ASSERT_EQ(convert({SampleName(10), out}).exitCode, 0);
    struct stat st{};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// whether the process has completed the output whose temporary file starts so: the file is there
// and the process holds it open no more
bool Completed(pid_t pid, const std::string& dir, const std::string& start) {
    std::string temp;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(start, 0) == 0) temp = e.path().string();
    if (temp.empty()) return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).string() == temp) return false;
    return !ec;
}

// a conversion ended by a signal leaves nothing, not even an output already complete: it is held
// where it opens the second section's output, a FIFO nobody reads, the first one complete
TEST_F(ConvertTest, AnInterruptedConversionLeavesNothing) {
    const std::string first = dir + "/part-1.mkv", fifo = dir + "/part-2.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        std::ofstream(first) << "earlier";
        const std::string file = SampleName(4);   // three sections
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(test_ZmxBin(), test_ZmxBin(), "convert", file.c_str(), (dir + "/part.mkv").c_str(), "--split", "--quiet",
                  (char*)nullptr);
            _exit(127);
        }
        bool completed = false;
        for (int i = 0; i < 2000 && !completed; ++i)
            if (!(completed = Completed(pid, dir, ".part-1.mkv.part"))) usleep(5000);
        EXPECT_TRUE(completed);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(test_ReadFile(first), "earlier");
        ExpectNoTemporaryFiles(dir);
    }
}

TEST_F(ConvertTest, WrongUseSaysWhatIsWrong) {
    const std::string in = SampleName(1);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{in}, "give IN.zmx and OUT.EXT"},
        {{in, dir + "/out.xyz"}, "cannot tell what to write for \".xyz\""},
        {{in, dir + "/back.zmx"}, "ZMX files are made by zmx encode"},
        {{in, "--to", "zmx"}, "ZMX files are made by zmx encode"},
        {{in, dir + "/out.png"}, "a .png output names its frames"},
        {{in, dir + "/f%d%d.png"}, "a .png output names its frames"},
        {{in, dir + "/f%d.png", "--split"}, "--split is for video files"},
        {{in, dir + "/out.mkv", "--crf", "20"}, "ffv1 has no constant-quality setting"},
        {{in, dir + "/out.webm", "--crf", "80"}, "libvpx-vp9 does not take"},
        {{in, dir + "/out.mp4", "--preset", "sluggish"}, "no preset \"sluggish\""},
        {{in, dir + "/out.webm", "--video-codec", "libx264"}, "WebM does not take libx264"},
        {{in, dir + "/out.mp4", "--video-codec", "nothing"}, "no picture encoder \"nothing\""},
        {{in, dir + "/out.mp4", "--audio-codec", "ffv1"}, "no sound encoder \"ffv1\""},
        {{in, dir + "/out.mp4", "--scale", "0"}, "--scale takes a whole number"},
        {{in, dir + "/out.mp4", "--audio-bitrate", "lots"}, "--audio-bitrate takes"},
        {{in, dir + "/out.mp4", "--jobs", "2"}, "--jobs is for many files"},
        {{in, "--to", "flv"}, "cannot tell what to write for \".flv\""},
        {{"--to", "mp4"}, "no input files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CommandResult r = convert(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: zmx convert"), std::string::npos);
    }
    for (const auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left " << e.path();
}

// another codec and its settings: an H.264 MP4 at a CRF and preset of one's own, VP9 by its
// codec's name and no sound, MPEG-4 with MP3 (libx265 is left out: it leaks a block of its own,
// which the sanitizer build would count)
TEST_F(ConvertTest, CodecsAndTheirSettings) {
    const std::string in = SampleName(10);
    struct Case {
        std::vector<std::string> options;
        const char* video;
        const char* audio;
    } cases[] = {
        {{"--crf", "30", "--preset", "veryfast", "--audio-bitrate", "96k"}, "h264", "aac"},
        {{"--video-codec", "vp9", "--audio-codec", "none"}, "vp9", nullptr},
        {{"--video-codec", "mpeg4", "--audio-codec", "mp3"}, "mpeg4", "mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        std::vector<std::string> args = {in, dir + "/out.mp4", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = convert(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const JsonValue probe = Probe(dir + "/out.mp4");
        ASSERT_NE(Stream(probe, "video"), nullptr);
        EXPECT_EQ((*Stream(probe, "video"))["codec_name"].text, c.video);
        EXPECT_EQ(std::stod((*Stream(probe, "video"))["nb_read_frames"].text), 17);
        const JsonValue* audio = Stream(probe, "audio");
        ASSERT_EQ(audio != nullptr, c.audio != nullptr);
        if (audio) {
            EXPECT_EQ((*audio)["codec_name"].text, c.audio);
        }
    }
}

// a clip from an MP4 and back: MP4 -> ZMX -> MKV keeps the frames and the duration
TEST_F(ConvertTest, RoundTripFromMp4ThroughZmxToMatroska) {
    const std::string mp4 = dir + "/clip.mp4", zmx = dir + "/clip.zmx", mkv = dir + "/clip.mkv";
    CommandResult r = test_Run(kFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi",
                                         "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", mp4});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = test_Run(test_ZmxBin(), {"encode", mp4, "-o", zmx, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const JsonValue info = Info(zmx);
    EXPECT_EQ(info["frames"].number, 60);   // 25 a second kept at 30 a second
    EXPECT_NEAR(info["duration_seconds"].number, 2.0, 1.0 / 30);
    ASSERT_NE(info["sound"].kind, JsonValue::Kind::Null);
    r = convert({zmx, mkv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const JsonValue probe = Probe(mkv);
    ASSERT_NE(Stream(probe, "video"), nullptr);
    ASSERT_NE(Stream(probe, "audio"), nullptr);
    EXPECT_EQ(std::stod((*Stream(probe, "video"))["nb_read_frames"].text), 60);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].text), 2.0, 1.0 / 30);
    EXPECT_NEAR(double(Decoded(mkv, false).size()) / 4 / 22050, 2.0, 1.0 / 30);
}
}  // namespace
