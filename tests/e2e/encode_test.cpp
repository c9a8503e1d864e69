// zmx encode end to end: files made from PNG folders, Y4M streams and the test pattern, decoded
// again by zmx export and compared with what went in; sound placement; errors that leave no file.
#include "encode/encode_pattern.h"
#include "encode/encode_run.h"
#include "encode/encode_source.h"
#include "mini_json.h"
#include "paths.h"
#include "run_command.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <fcntl.h>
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

struct EncodeTest : testing::Test {
    std::string dir = test_TempDir();

    CommandResult encode(std::vector<std::string> args) {
        args.insert(args.begin(), "encode");
        return test_Run(test_ZmxBin(), args);
    }
    // every frame of a ZMX file as RGB pictures, decoded by zmx export at a 32-bit display
    std::vector<Picture> exported(const std::string& file) {
        std::string out = dir + "/export-" + fs::path(file).stem().string();
        fs::remove_all(out);
        CommandResult r = test_Run(test_ZmxBin(), {"export", file, "--depth", "32", "--png-dir", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<Picture> frames(names.size());
        std::string error;
        for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(source_ReadPng(names[i], frames[i], error)) << error;
        return frames;
    }
    JsonValue json(const CommandResult& r) {
        JsonValue v;
        std::string error;
        EXPECT_TRUE(test_ParseJson(r.out, v, &error)) << error << "\n" << r.out;
        return v;
    }
};

void WritePng(const std::string& path, const Picture& p) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr)) << image.message;
}

Picture Filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        p.rgb[i * 3] = r;
        p.rgb[i * 3 + 1] = g;
        p.rgb[i * 3 + 2] = b;
    }
    return p;
}

Picture PatternFrame(uint32_t w, uint32_t h, uint32_t frame, uint32_t count, uint32_t interval) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    pattern_Draw(p.rgb.data(), w, h, frame, count, interval);
    return p;
}

double Psnr(const std::vector<Picture>& a, const std::vector<Picture>& b) {
    uint64_t error = 0, samples = 0;
    for (size_t f = 0; f < std::min(a.size(), b.size()); ++f)
        for (size_t i = 0; i < a[f].rgb.size(); ++i) {
            int d = int(a[f].rgb[i]) - b[f].rgb[i];
            error += uint64_t(d * d);
            ++samples;
        }
    return encode_Psnr(error, samples);
}

struct Chunk {
    std::string token;   // as its characters read, most significant first: "ZMXx"
    std::string payload;
};

std::vector<Chunk> Chunks(const std::string& path) {
    std::string file = test_ReadFile(path);
    std::vector<Chunk> chunks;
    for (size_t at = 0; at + 8 <= file.size();) {
        uint32_t length = 0;
        std::memcpy(&length, file.data() + at + 4, 4);
        if (length < 8 || at + length > file.size()) break;
        chunks.push_back({std::string{file[at + 3], file[at + 2], file[at + 1], file[at]}, file.substr(at + 8, length - 8)});
        at += length;
    }
    return chunks;
}
}

// few colours in PNG frames come back exactly in 8 bits; in 24 bits only the literal colours'
// rounding (7 bits of blue, red at least 1) is lost
TEST_F(EncodeTest, FewColourPngFramesComeBackUnchanged) {
    fs::create_directories(dir + "/frames");
    std::vector<Picture> frames;
    const uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {200, 30, 40}, {10, 220, 61}, {30, 40, 250}, {128, 128, 0}};
    for (uint32_t f = 0; f < 12; ++f) {
        Picture p = Filled(40, 24, 30, 40, 250);
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                if ((x + f * 3) % 13 < 5 || (y + f) % 7 == 0) {
                    const uint8_t* c = colours[(x / 5 + y / 3 + f) % 6];
                    std::copy(c, c + 3, p.rgb.begin() + (y * 40 + x) * 3);
                }
        frames.push_back(p);
        WritePng(dir + "/frames/f" + std::to_string(f) + ".png", p);   // f10 sorts after f9
    }
    for (const char* depth : {"8", "24"}) {
        SCOPED_TRACE(depth);
        std::string out = dir + "/few" + depth + ".zmx";
        CommandResult r = encode({dir + "/frames", "-o", out, "--depth", depth, "--quality", "100", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        JsonValue j = json(r);
        EXPECT_EQ(j["lossless"].boolean, depth[0] == '8');
        EXPECT_EQ(j["decoder_mismatched_frames"].number, 0);
        EXPECT_EQ(j["frames"].number, 12);
        EXPECT_EQ(test_Run(test_ZmxBin(), {"info", out}).exitCode, 0);
        std::vector<Picture> back = exported(out);
        ASSERT_EQ(back.size(), frames.size());
        for (size_t f = 0; f < frames.size(); ++f) {
            int worst = 0;
            for (size_t i = 0; i < frames[f].rgb.size(); ++i)
                worst = std::max(worst, std::abs(int(back[f].rgb[i]) - frames[f].rgb[i]));
            EXPECT_EQ(worst, depth[0] == '8' ? 0 : 1) << "frame " << f;
        }
    }
    // at the default quality the 8-bit file loses nothing either: every colour is in the palette
    CommandResult r = encode({dir + "/frames", "-o", dir + "/default.zmx", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(json(r)["lossless"].boolean);
    EXPECT_EQ(Psnr(exported(dir + "/default.zmx"), frames), encode_Psnr(0, 1));
}

// the pattern against its own pictures, through zmx export, at the qualities the encoder promises
TEST_F(EncodeTest, PatternMeetsItsQualityThroughExport) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double psnr;
    } cases[] = {
        {"24-bit at the best quality", {"--depth", "24", "--quality", "100"}, 45},
        {"24-bit by default", {"--depth", "24"}, 35},
        {"8-bit by default", {}, 30},
        {"8-bit dithered at low quality", {"--dither", "--quality", "20"}, 24},
    };
    const uint32_t w = 96, h = 64, frames = 15, interval = 8;
    std::vector<Picture> pictures;
    for (uint32_t f = 0; f < frames; ++f) pictures.push_back(PatternFrame(w, h, f, frames, interval));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir + "/pattern.zmx";
        std::vector<std::string> args = {"pattern:96x64:1", "-o", out, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = encode(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        JsonValue j = json(r);
        EXPECT_EQ(j["decoder_mismatched_frames"].number, 0);
        std::vector<Picture> back = exported(out);
        ASSERT_EQ(back.size(), frames);
        double psnr = Psnr(back, pictures);
        EXPECT_GE(psnr, c.psnr);
        EXPECT_NEAR(j["psnr_db"].number, psnr, 0.01);   // the encoder's own figure is the same measurement
        EXPECT_GT(j["compression_ratio"].number, 1.0);
    }
}

// a size target: the frames take the bytes asked for on average, more bytes buy a better
// picture, and the player decodes every frame as the encoder expected
TEST_F(EncodeTest, SizeTargetGivesItsBytesPerFrame) {
    for (const char* depth : {"8", "24"}) {
        SCOPED_TRACE(std::string("depth ") + depth);
        double lastPsnr = 0;
        for (const char* size : {"300", "600", "1200"}) {
            SCOPED_TRACE(std::string("size ") + size);
            const std::string out = dir + "/sized.zmx";
            CommandResult r = encode({"pattern:96x64:2", "-o", out, "--fps", "15", "--depth", depth, "--size", size,
                                      "--json"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            JsonValue j = json(r);
            EXPECT_EQ(j["decoder_mismatched_frames"].number, 0);
            const double perFrame = j["frame_bytes"].number / j["frames"].number;
            EXPECT_NEAR(perFrame, std::stod(size), 0.05 * std::stod(size));
            EXPECT_GT(j["psnr_db"].number, lastPsnr + 1);
            lastPsnr = j["psnr_db"].number;
        }
    }
    // the same target as bits per second: 600 bytes a frame at 15 frames a second
    CommandResult r = encode({"pattern:96x64:2", "-o", dir + "/rate.zmx", "--fps", "15", "--bitrate", "72000", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    JsonValue j = json(r);
    EXPECT_NEAR(j["frame_bytes"].number / j["frames"].number, 600, 30);
    // one way of asking for the size at a time
    EXPECT_EQ(encode({"pattern:96x64:1", "-o", dir + "/both.zmx", "--size", "600", "--quality", "50"}).exitCode, 2);
    EXPECT_FALSE(fs::exists(dir + "/both.zmx"));
}

// a YUV4MPEG2 stream on standard input, 4:2:0, with a size that is padded to whole blocks
TEST_F(EncodeTest, Y4mFromStandardInputIsPaddedToWholeBlocks) {
    const uint32_t w = 10, h = 6, cw = 5, ch = 3;
    std::string y4m = "YUV4MPEG2 W10 H6 F30:1 Ip A1:1 C420jpeg\n";
    const uint8_t luma[2] = {16, 235};   // black, then white
    for (uint8_t y : luma) {
        y4m += "FRAME\n";
        y4m += std::string(w * h, char(y));
        y4m += std::string(cw * ch * 2, char(128));
    }
    std::ofstream(dir + "/in.y4m", std::ios::binary) << y4m;
    std::string out = dir + "/y4m.zmx";
    CommandResult r = test_Run("/bin/sh", {"-c", std::string(test_ZmxBin()) + " encode - -o " + out + " --json < " + dir + "/in.y4m"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("padded to 12x8"), std::string::npos) << r.err;
    JsonValue j = json(r);
    EXPECT_EQ(j["interval"].number, 4);   // the stream's 30 frames a second
    EXPECT_TRUE(j["lossless"].boolean);
    std::vector<Picture> back = exported(out);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].width, 12u);
    EXPECT_EQ(back[0].height, 8u);
    EXPECT_EQ(back[0].rgb, Filled(12, 8, 0, 0, 0).rgb);
    EXPECT_EQ(back[1].rgb, Filled(12, 8, 255, 255, 255).rgb);
}

// one audio chunk per frame interval, before its frame: one record, or a left and a right record
// the sound runs a fifth of a second ahead: the first frame comes after the chunks of the frames
// up to the lead, every later frame after one chunk, and the last frames, whose sound came
// already, after none: the sound ends with the pictures
TEST_F(EncodeTest, SoundChunksRunAheadOfTheirFrames) {
    struct Case {
        std::vector<std::string> options;
        std::string token;
        uint32_t records, samples;
        size_t lead;   // 3 frames at 15 fps, 4 at 30
    } cases[] = {
        // each record is the frame's share and a pad byte, which the mixer does not play
        {{"--tone", "440"}, "ZMXa", 1, 1471, 3},
        {{"--tone", "440", "--stereo", "--rate", "44100", "--fps", "30"}, "ZMXs", 2, 1471, 4},
        {{"--tone", "300", "--rate", "11025", "--depth", "24"}, "ZMXa", 1, 736, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token + std::to_string(c.samples));
        std::string out = dir + "/sound.zmx";
        std::vector<std::string> args = {"pattern:16x16:1", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = encode(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<Chunk> chunks = Chunks(out);
        size_t frames = std::count_if(chunks.begin(), chunks.end(),
                                      [](const Chunk& k) { return k.token == "ZMXi" || k.token == "Z24i"; });
        ASSERT_GT(frames, c.lead + 1);
        size_t seen = 0, audio = 0, allAudio = 0;
        for (const Chunk& chunk : chunks) {
            if (chunk.token == c.token) {
                ++audio;
                ++allAudio;
                ASSERT_EQ(chunk.payload.size(), c.records * (16 + c.samples));
                for (uint32_t k = 0; k < c.records; ++k)
                    EXPECT_EQ(chunk.payload.substr(k * (16 + c.samples), 4), "SAMP");
                continue;
            }
            if (chunk.token != "ZMXi" && chunk.token != "Z24i") continue;
            ++seen;
            size_t expected = seen == 1 ? c.lead + 1 : seen - 1 + c.lead < frames ? 1 : 0;
            EXPECT_EQ(audio, expected) << "before frame " << seen;
            audio = 0;
        }
        EXPECT_EQ(audio, 0u) << "no sound after the last frame";
        EXPECT_EQ(allAudio, frames) << "one interval of sound for each frame";
    }
}

// sections appended one after the other: a new size and a new depth, in one file
TEST_F(EncodeTest, AppendAddsASection) {
    std::string out = dir + "/two.zmx";
    ASSERT_EQ(encode({"pattern:32x16:1", "-o", out}).exitCode, 0);
    CommandResult r = encode({"pattern:16x8:0.5", "-o", out, "--append", "--depth", "24"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Chunk> chunks = Chunks(out);
    ASSERT_GT(chunks.size(), 0u);
    EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.token == "ZMXx"; }), 2);
    std::vector<Picture> back = exported(out);
    ASSERT_EQ(back.size(), 15u + 8u);
    EXPECT_EQ(back[0].width, 32u);
    EXPECT_EQ(back[15].width, 16u);
    EXPECT_GE(Psnr({back.begin() + 15, back.end()}, [] {
                  std::vector<Picture> p;
                  for (uint32_t f = 0; f < 8; ++f) p.push_back(PatternFrame(16, 8, f, 8, 8));
                  return p;
              }()),
              35);
}

// bad input: a clear message, exit code 1 (2 for a bad command line), and no output file, not
// even a half-written one; a file that was there before stays as it was
TEST_F(EncodeTest, FailuresLeaveNoFileBehind) {
    fs::create_directories(dir + "/mixed");
    WritePng(dir + "/mixed/a1.png", Filled(8, 8, 1, 2, 3));
    WritePng(dir + "/mixed/a2.png", Filled(12, 8, 1, 2, 3));
    std::ofstream(dir + "/bad.y4m") << "YUV4MPEG2 W8 H8 C420p10\nFRAME\n";
    std::ofstream(dir + "/short.y4m") << "YUV4MPEG2 W8 H8 C444\nFRAME\nabc";
    std::ofstream(dir + "/notwav.wav") << "hello";
    ASSERT_EQ(mkfifo((dir + "/pipe.wav").c_str(), 0600), 0);   // read, it would wait for ever
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"pattern:30x20:1"}, 2, "multiples of 4"},   // a malformed pattern is wrong use
        {{"pattern:32x32"}, 2, "pattern:WIDTHxHEIGHT:SECONDS"},
        {{dir + "/missing.y4m"}, 1, "missing.y4m: no such file"},
        {{dir + "/mixed"}, 1, "the first frame is 8x8"},
        {{dir + "/bad.y4m"}, 1, "is not read"},
        {{dir + "/short.y4m"}, 1, "ends inside a frame"},
        {{"pattern:32x32:1", "--wav", dir + "/notwav.wav"}, 1, "not a WAV file"},
        {{"pattern:32x32:1", "--wav", "/dev/zero"}, 1, "/dev/zero is not a regular file"},
        {{"pattern:32x32:1", "--wav", dir + "/pipe.wav"}, 1, "pipe.wav is not a regular file"},
        {{"pattern:32x32:1", "--wav", dir}, 1, ": is a folder, not a file"},
        {{"pattern:32x32:1", "--depth", "16"}, 2, "--depth is 8 or 24"},
        {{"pattern:32x32:1", "--fps", "15", "--interval", "8"}, 2, "cannot both"},
        {{"pattern:32x32:1", "--append"}, 1, "to append to it"},
    };
    std::string out = dir + "/out.zmx";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.message);
        std::vector<std::string> args = c.args;
        args.push_back("-o");
        args.push_back(out);
        CommandResult r = encode(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    std::ofstream(out) << "previous";
    EXPECT_EQ(encode({dir + "/mixed", "-o", out}).exitCode, 1);
    EXPECT_EQ(test_ReadFile(out), "previous");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// the output is never one of the inputs, whatever the name leads to it: refused, input kept
TEST_F(EncodeTest, TheOutputIsNeverAnInput) {
    std::string y4m = dir + "/same.y4m";
    std::string frame(8 * 8 * 3, '\x80');
    std::ofstream(y4m, std::ios::binary) << "YUV4MPEG2 W8 H8 C444\nFRAME\n" << frame;
    std::string wav = dir + "/sound.wav";
    ASSERT_EQ(encode({"pattern:8x8:1", "--tone", "440", "-o", dir + "/tone.zmx"}).exitCode, 0);
    ASSERT_EQ(test_Run(test_ZmxBin(), {"export", dir + "/tone.zmx", "--wav", wav}).exitCode, 0);
    fs::create_symlink(y4m, dir + "/link.zmx");
    struct Case {
        std::vector<std::string> args;
        std::string kept;
    } cases[] = {
        {{y4m, "-o", y4m}, y4m},
        {{y4m, "-o", dir + "/./same.y4m"}, y4m},
        {{y4m, "-o", dir + "/link.zmx"}, y4m},
        {{"pattern:8x8:1", "--wav", wav, "-o", wav}, wav},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string before = test_ReadFile(c.kept);
        CommandResult r = encode(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
        EXPECT_EQ(test_ReadFile(c.kept), before);
    }
}

// a replaced file keeps its mode; a new one gets the mode the umask gives
TEST_F(EncodeTest, AReplacedFileKeepsItsMode) {
    std::string out = dir + "/private.zmx";
    std::ofstream(out) << "old";
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    ASSERT_EQ(encode({"pattern:8x8:1", "-o", out}).exitCode, 0);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    ASSERT_EQ(encode({"pattern:8x8:1", "-o", out, "--append"}).exitCode, 0);
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// an encoder ended by any signal that ends a process leaves neither its output nor its
// temporary file behind
TEST_F(EncodeTest, EveryEndingSignalRemovesTheTemporaryFile) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        std::string sub = dir + "/sig" + std::to_string(sig);
        fs::create_directories(sub);
        std::string out = sub + "/out.zmx";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(test_ZmxBin(), test_ZmxBin(), "encode", "pattern:640x480:600", "-o", out.c_str(), (char*)nullptr);
            _exit(127);
        }
        // waits for the temporary file, which exists from the start of the encoding
        bool started = false;
        for (int i = 0; i < 2000 && !started; ++i) {
            for (const auto& e : fs::directory_iterator(sub))
                if (e.path().string().find(".part") != std::string::npos) started = true;
            if (!started) usleep(5000);
        }
        EXPECT_TRUE(started);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
        EXPECT_TRUE(fs::is_empty(sub)) << fs::directory_iterator(sub)->path();
    }
}

// the player, run headless on an encoded file, shows the pictures that went in: 8-bit frames of
// few colours exactly, then, after a new header with a new size, the 24-bit pattern
TEST_F(EncodeTest, ThePlayerShowsTheEncodedPictures) {
    fs::create_directories(dir + "/frames");
    std::vector<Picture> frames;
    for (uint32_t f = 0; f < 6; ++f) {
        Picture p = Filled(32, 24, 20, 30, 200);
        for (uint32_t y = 4; y < 12; ++y)
            for (uint32_t x = f * 4; x < f * 4 + 8; ++x) {
                const uint8_t c[3] = {250, 240, uint8_t(10 * f)};
                std::copy(c, c + 3, p.rgb.begin() + (y * 32 + x) * 3);
            }
        frames.push_back(p);
        WritePng(dir + "/frames/" + std::to_string(f) + ".png", p);
    }
    std::string file = dir + "/play.zmx";
    ASSERT_EQ(encode({dir + "/frames", "-o", file, "--tone", "440"}).exitCode, 0);
    ASSERT_EQ(encode({"pattern:64x48:0.5", "-o", file, "--append", "--depth", "24", "--quality", "100"}).exitCode, 0);
    std::vector<Picture> exportedFrames = exported(file);
    ASSERT_EQ(exportedFrames.size(), 6u + 8u);

    std::string script = dir + "/script.txt", capture = dir + "/capture";
    fs::create_directories(capture);
    std::ofstream(script) << "frame 18 key 1\n";   // Esc after the last picture; the dialog is cancelled
    // the player takes short file names, as its command line always did: run it beside the file
    CommandResult r = test_Run("/bin/sh", {"-c", "cd '" + dir + "' && ZMX_PLATFORM=headless ZMX_SCRIPT=script.txt "
                                                 "ZMX_LOG=log.txt ZMX_CAPTURE_DIR=capture '" + test_ZmxplayBin() + "' play.zmx"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string text = test_ReadFile(dir + "/log.txt");
    // full-screen in the smallest mode that holds the picture, the picture centred in it
    EXPECT_NE(text.find("display fullscreen 320x240x8"), std::string::npos) << text;
    EXPECT_NE(text.find("display fullscreen 320x240x24"), std::string::npos) << text;
    // each display set-up presents a cleared screen first; the pictures follow in order
    auto captured = [&](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", n);
        return capture + name;
    };
    std::vector<Picture> shown;
    for (int n = 1; fs::exists(captured(n)); ++n) {
        Picture p;
        std::string error;
        ASSERT_TRUE(source_ReadPng(captured(n), p, error)) << error;
        if (std::any_of(p.rgb.begin(), p.rgb.end(), [](uint8_t v) { return v != 0; })) shown.push_back(p);
    }
    ASSERT_GE(shown.size(), exportedFrames.size());
    for (size_t i = 0; i < exportedFrames.size(); ++i) {
        const Picture& expected = i < 6 ? frames[i] : exportedFrames[i];
        ASSERT_GE(shown[i].width, expected.width);
        ASSERT_GE(shown[i].height, expected.height);
        uint32_t x0 = (shown[i].width - expected.width) / 2, y0 = (shown[i].height - expected.height) / 2;
        std::vector<uint8_t> centre;
        for (uint32_t y = 0; y < expected.height; ++y) {
            auto row = shown[i].rgb.begin() + (size_t(y0 + y) * shown[i].width + x0) * 3;
            centre.insert(centre.end(), row, row + expected.width * 3);
        }
        EXPECT_EQ(centre, expected.rgb) << "picture " << i + 1;
    }
}

// the demo: an 8-bit section with a change of palette, then a true-colour one of another size,
// moving pictures, and music of the length of the pictures in both
TEST_F(EncodeTest, DemoHasBothDepthsAPaletteChangeAndMusic) {
    std::string out = dir + "/demo.zmx";
    CommandResult r = encode({"demo:64x48:4", "-o", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    JsonValue e = json(r);
    EXPECT_EQ(e["sections"].number, 2);
    EXPECT_EQ(e["decoder_mismatched_frames"].number, 0);
    CommandResult i = test_Run(test_ZmxBin(), {"info", out, "--json"});
    ASSERT_EQ(i.exitCode, 0) << i.err;
    JsonValue j = json(i);
    const JsonValue& sections = j["sections"];
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]["depth"].number, 8);
    EXPECT_EQ(sections[1]["depth"].number, 24);
    EXPECT_EQ(sections[0]["width"].number, 64);
    EXPECT_EQ(sections[0]["height"].number, 40);   // a sixth lower: the true colour brings a new display set-up
    EXPECT_EQ(sections[1]["height"].number, 48);
    EXPECT_GE(sections[0]["palettes"].number, 2) << "the plasma brings a palette of its own";
    EXPECT_EQ(j["duration_units"].number, 4 * 120);
    ASSERT_EQ(j["sound"]["channels"].size(), 1u);
    EXPECT_EQ(j["sound"]["channels"][0].number, 2);
    EXPECT_EQ(j["sound"]["samples"].number, 4 * 22050);

    // the pictures move, and the music is loud enough to hear in each section
    std::vector<Picture> frames = exported(out);
    ASSERT_EQ(frames.size(), 60u);
    size_t changed = 0;
    for (size_t f = 1; f < frames.size(); ++f)
        if (frames[f].width == frames[f - 1].width && frames[f].rgb != frames[f - 1].rgb) ++changed;
    EXPECT_GE(changed, 55u);
    double energy[2] = {0, 0};
    size_t count[2] = {0, 0};
    int section = -1;
    for (const Chunk& c : Chunks(out)) {
        if (c.token == "ZMXx") ++section;
        if (c.token != "ZMXs" || section < 0) continue;
        for (size_t k = 16; k < c.payload.size() / 2; ++k) {
            double v = uint8_t(c.payload[k]) - 128.0;
            energy[section] += v * v;
            ++count[section];
        }
    }
    for (int s = 0; s < 2; ++s) {
        ASSERT_GT(count[s], 0u);
        EXPECT_GT(std::sqrt(energy[s] / count[s]), 8.0) << "section " << s;
    }
}

// a picture whose frame buffer the player cannot hold (23 MiB) is refused with the limit and the
// largest size of its shape that fits; --fit scales it to that size, --scale to any other
TEST_F(EncodeTest, APictureThePlayerCannotHoldIsRefusedOrScaled) {
    const std::string out = dir + "/big.zmx";
    struct Refused {
        std::vector<std::string> args;
        const char* needs;    // the frame buffer the picture asks for
        const char* largest;  // what fits instead
    } refused[] = {
        {{"pattern:3840x2160:0.1", "--depth", "24"}, "a 3840x2160 picture in 24 bits needs a frame buffer of 33177600 bytes", "3272x1840"},
        {{"pattern:64x48:0.1", "--scale", "5000x5000"}, "a 5000x5000 picture in 8 bits needs a frame buffer of 25000000 bytes", "4908x4908"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.needs);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        CommandResult r = encode(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.needs), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the player's holds at most 24117248 (23 MiB)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("the largest picture of its shape that fits is ") + c.largest), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    struct Scaled {
        std::vector<std::string> args;
        double width, height;
    } scaled[] = {
        {{"pattern:3840x2160:0.1", "--depth", "24", "--fit"}, 3272, 1840},
        {{"pattern:64x48:0.5", "--scale", "100x30"}, 100, 32},   // padded to whole blocks
        {{"pattern:64x48:0.5", "--fit"}, 64, 48},                 // what fits stays as it is
    };
    for (const Scaled& c : scaled) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, "--json"});
        CommandResult r = encode(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        JsonValue e = json(r);
        EXPECT_EQ(e["width"].number, c.width);
        EXPECT_EQ(e["height"].number, c.height);
        EXPECT_EQ(e["decoder_mismatched_frames"].number, 0);
        CommandResult i = test_Run(test_ZmxBin(), {"info", out, "--json"});
        ASSERT_EQ(i.exitCode, 0) << i.err;
        EXPECT_EQ(json(i)["width"].number, c.width);
    }
    // the scaled pictures are the source's: a picture of two halves keeps them
    fs::create_directories(dir + "/halves");
    Picture halves = Filled(16, 8, 250, 0, 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 8; x < 16; ++x) halves.rgb[(y * 16 + x) * 3] = 0, halves.rgb[(y * 16 + x) * 3 + 2] = 250;
    WritePng(dir + "/halves/a.png", halves);
    ASSERT_EQ(encode({dir + "/halves", "-o", out, "--scale", "64x16", "--depth", "24", "--quality", "100"}).exitCode, 0);
    std::vector<Picture> frames = exported(out);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].width, 64u);
    EXPECT_GE(frames[0].rgb[(8 * 64 + 10) * 3], 240);        // red on the left
    EXPECT_GE(frames[0].rgb[(8 * 64 + 50) * 3 + 2], 240);    // blue on the right
}

// a frame whose chunk the player's arena could not hold beside a frame buffer near the limit
// ("Chunk Too Large") is coded coarser until it fits, and the player plays the file
TEST_F(EncodeTest, AFrameTooLargeForThePlayersMemoryIsCodedToFit) {
    fs::create_directories(dir + "/noise");
    Picture noise = Filled(160, 90, 0, 0, 0);
    uint32_t seed = 12345;
    for (uint8_t& v : noise.rgb) v = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    WritePng(dir + "/noise/a.png", noise);
    const std::string out = dir + "/noise.zmx";
    CommandResult r = encode({dir + "/noise", "-o", out, "--depth", "24", "--scale", "3272x1840", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 of 1 frames were coded coarser to fit the player's memory"), std::string::npos) << r.err;
    CommandResult play =
        test_Run("/bin/sh", {"-c", "ZMX_PLATFORM=headless exec '" + std::string(test_ZmxplayBin()) + "' --no-loop '" + out + "'"});
    EXPECT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err.find("Chunk Too Large"), std::string::npos) << play.err;
}

// a size target no frame can reach is refused at once (the raw frame is the most); one that the
// coder cannot use is said as soon as a frame shows it, and the frames are coded at the least loss
TEST_F(EncodeTest, ASizeTargetBeyondReachIsSaidAtOnce) {
    const std::string out = dir + "/sized.zmx";
    struct Case {
        const char* depth;
        const char* size;
        const char* message;
    } cases[] = {
        {"8", "3505", "a size target of 3505 bytes a frame is more than a 64x48 frame can take: 3504 bytes, every block raw"},
        {"24", "10417", "more than a 64x48 frame can take: 10416 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CommandResult r = encode({"pattern:64x48:1", "-o", out, "--depth", c.depth, "--size", c.size});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    CommandResult best = encode({"pattern:64x48:2", "-o", out, "--quality", "100", "--json"});
    ASSERT_EQ(best.exitCode, 0) << best.err;
    CommandResult r = encode({"pattern:64x48:2", "-o", out, "--size", "3000", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("frame 0 takes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at the least loss 8-bit frames have"), std::string::npos) << r.err;
    EXPECT_EQ(json(r)["frame_bytes"].number, json(best)["frame_bytes"].number);
}
