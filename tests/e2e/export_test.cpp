// zmx export: the frame buffer after every frame in each output form, PNG and Y4M views, exit
// codes, and the conformance samples' recorded digests of frames and sound.
#include "format/bytes.h"
#include "mini_json.h"
#include "paths.h"
#include "png_read.h"
#include "run_command.h"
#include "sha256.h"
#include "video/decode.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using Pixel = std::vector<uint8_t>;

// Each test writes its ZMX files into its own dir, runs the zmx program's export command on them
// as a separate process, and compares what lands on disk with pictures worked out by hand.
// GoogleTest builds a new fixture object for each test, so dir is fetched once per test.
struct ExportTest : testing::Test {
    std::string dir = test_TempDir();

    // A failed write is recorded but the path is still returned, because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    std::string save(const ZmxWriter& w, const std::string& name) {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(w.save(path));
        return path;
    }
    // The arguments are taken by value, so putting the subcommand in front leaves the caller's
    // list, such as a row of a case table, unchanged.
    CommandResult zmx(std::vector<std::string> args) {
        args.insert(args.begin(), "export");
        return test_Run(test_ZmxBin(), args);
    }
    // The output name depends on the depth alone, so a second call at the same depth within a test
    // reuses the path. The bytes are read back before returning, so earlier results stay valid.
    Bytes exportRaw(const std::string& file, const std::string& depth) {
        std::string out = dir + "/frames-" + depth + ".raw";
        CommandResult r = zmx({file, "--depth", depth, "--frames-raw", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = test_ReadFile(out);
        return Bytes(bytes.begin(), bytes.end());
    }
};

// A frame of w x h pixels of one byte size, filled in by hand.
struct Picture {
    uint32_t width, height;
    // Bytes per pixel in the output form: 1 for palette indices, 2 for 15 and 16 bits, 3 for 24
    // and 4 for 32.
    size_t pixelSize;
    Bytes bytes;
    // Everything starts at zero, which is also what a cleared frame buffer is expected to hold, so
    // pixels that are never set need no call.
    Picture(uint32_t w, uint32_t h, size_t ps) : width(w), height(h), pixelSize(ps), bytes(size_t(w) * h * ps, 0) {}
    // Rows run from the top with no padding: in an 8 pixel wide picture of 2-byte pixels, (4, 1)
    // starts at byte (8 + 4) * 2 = 24. Nothing is checked here, so p must hold exactly pixelSize
    // bytes and the position must lie inside the picture.
    void set(uint32_t x, uint32_t y, const Pixel& p) {
        std::copy(p.begin(), p.end(), bytes.begin() + (size_t(y) * width + x) * pixelSize);
    }
};

// The raw output is expected to be the frames back to back with no header or separator, and they
// may differ in size: three 8x4 frames and one 4x4 frame of indices make 3 * 32 + 16 = 112 bytes.
Bytes joined(std::initializer_list<const Picture*> frames) {
    Bytes all;
    for (const Picture* f : frames) all.insert(all.end(), f->bytes.begin(), f->bytes.end());
    return all;
}

// ---- an 8-bit file ---------------------------------------------------------------------------

// 8x4: a frame before the palette (255 kept), the palette (255 nearest entry 37), two frames,
// then a header with a new size and a frame that leaves everything transparent
ZmxWriter eightBitFile() {
    Palette pal = zmxw_GreyPalette();
    zmxw_SetEntry(pal, 0, 99, 99, 99);   // shown black all the same
    zmxw_SetEntry(pal, 5, 10, 20, 30);
    // In the frames after the palette, index 255 is expected to come out as 37, the entry with
    // this same colour.
    zmxw_SetEntry(pal, 255, 37, 37, 37);
    std::array<uint8_t, 16> raw{};
    raw.fill(9);
    // These two pixels test the special indices inside a raw block: 255 is still replaced by 37,
    // but 0 is written as 0 and does not keep the old pixel as a solid block of 0 does.
    raw[0] = 255;
    raw[1] = 0;
    ZmxWriter w;
    // Frames list their 4x4 blocks from left to right, two for 8x4 and one for 4x4. The selectors
    // take two bits per pixel from the low end: 0xE4 is 11 10 01 00, so every row of the
    // four-colour block picks colours 0, 1, 2, 3 in turn.
    w.header(8, 4, 8)
        .frame8({zmxw_Solid8(255), zmxw_Solid8(0)})
        .audioMono(zmxw_SoundRecord({128, 140, 116}))
        .palette(pal)
        .frame8({zmxw_Solid8(5), zmxw_Four8(0, 255, 7, 5, 0xE4E4E4E4)})
        .frame8({zmxw_Solid8(0), zmxw_Raw8(raw)})
        .header(4, 4, 8)
        .frame8({zmxw_Solid8(0)});
    return w;
}

TEST_F(ExportTest, EightBitFramesAreOneIndexPerPixelWhateverTheDepth) {
    Picture f0(8, 4, 1), f1(8, 4, 1), f2(8, 4, 1), f3(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            f0.set(x, y, {uint8_t(x < 4 ? 255 : 0)});   // no palette yet: 255 stays
            // four-colour row: c0 0 (kept), c1 255 -> 37, c2 7, c3 5
            const uint8_t four[4] = {0, 37, 7, 5};
            // The cast keeps the whole conditional a uint8_t. A plain 5 would make it an int,
            // which braces refuse to narrow.
            f1.set(x, y, {x < 4 ? uint8_t(5) : four[x - 4]});
            const uint8_t rawRow0[4] = {37, 0, 9, 9};
            // The left half still shows 5 from the frame before, since its block is solid 0. At
            // (5, 0) the raw 0 replaces the 37 that the frame before left there.
            f2.set(x, y, {x < 4 ? uint8_t(5) : y == 0 ? rawRow0[x - 4] : uint8_t(9)});
        }
    std::string file = save(eightBitFile(), "eight.zmx");
    // The last frame paints nothing, so its 16 zeros can only come from a buffer cleared at the
    // second header.
    Bytes expected = joined({&f0, &f1, &f2, &f3});   // the new size starts cleared
    for (const char* depth : {"8", "24", "32", "16"}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(exportRaw(file, depth), expected);
    }
    // Without --depth an 8-bit file must be accepted too. Comparing the size is enough to show one
    // byte per pixel.
    CommandResult r = zmx({file, "--frames-raw", dir + "/default.raw"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(test_ReadFile(dir + "/default.raw").size(), expected.size());
}

// reads a PNG as 8-bit RGB rows
bool readPng(const std::string& path, uint32_t& width, uint32_t& height, Bytes& rgb) {
    PngPicture picture;
    // On failure the outputs keep their old values, so callers check the result before using them.
    if (!test_ReadPng(path, picture)) return false;
    width = picture.width, height = picture.height;
    rgb = std::move(picture.rgb);
    return true;
}

// The position is not checked. With width 8, pixel (5, 1) starts at byte (8 + 5) * 3 = 39.
Pixel rgbAt(const Bytes& rgb, uint32_t width, uint32_t x, uint32_t y) {
    size_t at = (size_t(y) * width + x) * 3;
    return Pixel(rgb.begin() + at, rgb.begin() + at + 3);
}

// Indices 0 and 255 are shown as black and white whatever the palette says about them, while the
// others go through their entries. Files are numbered from 000000 across the size change.
TEST_F(ExportTest, PngFramesShowEightBitThroughThePaletteWithBlackAndWhiteEnds) {
    std::string file = save(eightBitFile(), "eight.zmx");
    CommandResult r = zmx({file, "--png-dir", dir + "/png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    uint32_t w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(readPng(dir + "/png/frame-000000.png", w, h, rgb));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(rgbAt(rgb, w, 0, 0), (Pixel{255, 255, 255}));   // index 255: white
    EXPECT_EQ(rgbAt(rgb, w, 4, 3), (Pixel{0, 0, 0}));         // index 0: black
    ASSERT_TRUE(readPng(dir + "/png/frame-000001.png", w, h, rgb));
    EXPECT_EQ(rgbAt(rgb, w, 0, 0), (Pixel{10, 20, 30}));      // index 5
    EXPECT_EQ(rgbAt(rgb, w, 4, 0), (Pixel{0, 0, 0}));         // index 0, although its entry is grey 99
    EXPECT_EQ(rgbAt(rgb, w, 5, 1), (Pixel{37, 37, 37}));      // the substitute, entry 37
    EXPECT_EQ(rgbAt(rgb, w, 6, 2), (Pixel{7, 7, 7}));
    ASSERT_TRUE(readPng(dir + "/png/frame-000003.png", w, h, rgb));
    EXPECT_EQ(w, 4u);
    // The file has four frames, numbered 0 to 3, so a fifth picture must not exist.
    EXPECT_FALSE(readPng(dir + "/png/frame-000004.png", w, h, rgb));
}

TEST_F(ExportTest, Y4mStreamCarriesStudioRangeYuvAndEndsAtASizeChange) {
    std::string file = save(eightBitFile(), "eight.zmx");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* headerLine;
        // For 8x4 this is 8 * 4 = 32 in 4:4:4, and 4 * 2 = 8 in 4:2:0, where both directions are
        // halved.
        size_t chroma;   // bytes of each chroma plane
    } cases[] = {
        {"444", {}, "YUV4MPEG2 W8 H4 F120:8 Ip A1:1 C444 XCOLORRANGE=LIMITED\n", 32},
        {"420", {"--y4m-420"}, "YUV4MPEG2 W8 H4 F120:8 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir + "/" + c.name + ".y4m";
        std::vector<std::string> args{file, "--y4m", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandResult r = zmx(args);
        // The early end of the stream is reported on stderr but does not count as a failure.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("changes from 8x4 to 4x4 at frame 3; the Y4M stream ends there"), std::string::npos) << r.err;
        std::string y4m = test_ReadFile(out);
        std::string header = c.headerLine;
        // The "FRAME\n" marker, 32 bytes of Y, then the U and V planes: 102 bytes for 4:4:4 and 54
        // for 4:2:0.
        size_t frameSize = 6 + 32 + 2 * c.chroma;
        ASSERT_EQ(y4m.size(), header.size() + 3 * frameSize);   // frames 0-2; frame 3 has the new size
        EXPECT_EQ(y4m.substr(0, header.size()), header);
        std::string f0 = y4m.substr(header.size(), frameSize);
        EXPECT_EQ(f0.substr(0, 6), "FRAME\n");
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(uint8_t(f0[6 + y * 8 + x]), x < 4 ? 235 : 16);   // white, black
        // White and black have no colour, so both chroma planes sit at the neutral 128 throughout.
        EXPECT_EQ(f0.substr(6 + 32), std::string(2 * c.chroma, char(128)));
        // The offsets used below for U and V hold only when each plane is 32 bytes long.
        if (c.chroma == 32) {
            // (10, 20, 30): Y 16 + 4118 / 256, U 128 + 1628 / 256, V 128 + floor(-1172 / 256)
            std::string f1 = y4m.substr(header.size() + frameSize, frameSize);
            // The sum is 66 * 10 + 129 * 20 + 25 * 30 + 128 = 4118, where the 128 rounds to
            // nearest; 4118 / 256 is 16 after dropping the fraction.
            EXPECT_EQ(uint8_t(f1[6]), 32);
            EXPECT_EQ(uint8_t(f1[6 + 32]), 134);
            // -1172 / 256 is about -4.58. Rounding down gives -5 and so 123, where division that
            // truncates towards zero would give 124.
            EXPECT_EQ(uint8_t(f1[6 + 64]), 123);
        }
    }
}

// ---- a 24-bit file ---------------------------------------------------------------------------

// 8x4: frame 1 a solid literal (60, 62, 124 as R, G, B) beside a raw block; frame 2 a reference
// to an unfilled cache entry (transparent) beside a raw block of zeros; frame 3 the same literal
// four times in a four-colour block (not cached), beside a reference to entry 0 (still empty)
ZmxWriter trueColourFile() {
    // Components are stored blue, green, red, so {255, 128, 1} is red 1, green 128, blue 255.
    std::array<Bgr, 16> raw;
    raw.fill({255, 128, 1});
    raw[0] = {8, 4, 16};
    raw[1] = {0, 0, 0};
    // A raw zero is a real black pixel, not a transparent one: in frame 2 it must overwrite the
    // colours that frame 1 left in the right half.
    std::array<Bgr, 16> zeros{};
    // The components fall between the steps of the 16-bit forms, so rounding shows: 60 / 8 = 7.5
    // becomes 7 or 8, and 62 / 4 = 15.5 becomes 15 or 16.
    Colour24 c = zmxw_Lit(124, 62, 60);
    ZmxWriter w;
    w.header(8, 4, 10, ZmxDepth::Bits24)
        .frame24({zmxw_Solid24(c), zmxw_Raw24(raw)})
        .frame24({zmxw_Solid24(zmxw_Ref(5)), zmxw_Raw24(zeros)})
        .frame24({zmxw_Four24(c, c, c, c, 0), zmxw_Solid24(zmxw_Ref(0))});
    return w;
}

TEST_F(ExportTest, TrueColourFramesInEveryOutputForm) {
    struct Form {
        const char* depth;
        size_t pixelSize;
        Pixel rounded, truncated;   // the literal in the solid block: rounded up on even x + y
        // Raw pixels are cut down without rounding at any position: green 4 becomes 0 in 5-5-5
        // even at (4, 0), where x + y is even. Two-byte pixels are written low byte first, and a
        // zero pixel stays 0 with bit 0 clear.
        Pixel raw0, rawRest, zero;
    } forms[] = {
        {"32", 4, {124, 62, 60, 0}, {124, 62, 60, 0}, {8, 4, 16, 0}, {255, 128, 1, 0}, {0, 0, 0, 0}},
        {"24", 3, {124, 62, 60}, {124, 62, 60}, {8, 4, 16}, {255, 128, 1}, {0, 0, 0}},
        // 5-6-5, bit 0 set: U = 8<<11 | 16<<5 | 16 | 1 = 0x4211, T = 7<<11 | 15<<5 | 15 = 0x39EF,
        // raw (16, 4, 8) = 2<<11 | 1<<5 | 1 = 0x1021, raw (1, 128, 255) = 32<<5 | 31 = 0x041F
        {"16", 2, {0x11, 0x42}, {0xEF, 0x39}, {0x21, 0x10}, {0x1F, 0x04}, {0, 0}},
        // 5-5-5: U = 8<<10 | 8<<5 | 16 | 1 = 0x2111, T = 7<<10 | 7<<5 | 15 = 0x1CEF,
        // raw (16, 4, 8) = 2<<10 | 1 = 0x0801, raw (1, 128, 255) = 16<<5 | 31 = 0x021F
        {"15", 2, {0x11, 0x21}, {0xEF, 0x1C}, {0x01, 0x08}, {0x1F, 0x02}, {0, 0}},
    };
    std::string file = save(trueColourFile(), "true.zmx");
    for (const Form& f : forms) {
        SCOPED_TRACE(f.depth);
        Picture f1(8, 4, f.pixelSize), f2(8, 4, f.pixelSize), f3(8, 4, f.pixelSize);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const Pixel& solid = (x + y) % 2 == 0 ? f.rounded : f.truncated;
                const Pixel& raw = y == 0 && x == 4 ? f.raw0 : y == 0 && x == 5 ? f.zero : f.rawRest;
                f1.set(x, y, x < 4 ? solid : raw);
                // The left half keeps frame 1's checkerboard, because a reference to an unfilled
                // cache entry paints nothing.
                f2.set(x, y, x < 4 ? solid : f.zero);
                // A four-colour block is truncated at every pixel, with no checkerboard. The right
                // half keeps frame 2's zeros; had the literal been stored in entry 0, it would
                // show here.
                f3.set(x, y, x < 4 ? f.truncated : f.zero);
            }
        EXPECT_EQ(exportRaw(file, f.depth), joined({&f1, &f2, &f3}));
    }
}

TEST_F(ExportTest, TrueColourPngIsTheColourOfTheOutputForm) {
    std::string file = save(trueColourFile(), "true.zmx");
    for (const char* depth : {"32", "16"}) {
        // Each depth gets its own folder, so a picture from the first run cannot stand in for one
        // the second failed to write.
        std::string png = dir + "/png" + depth;
        ASSERT_EQ(zmx({file, "--depth", depth, "--png-dir", png}).exitCode, 0);
        uint32_t w = 0, h = 0;
        Bytes rgb;
        ASSERT_TRUE(readPng(png + "/frame-000000.png", w, h, rgb));
        if (std::string(depth) == "32") {
            EXPECT_EQ(rgbAt(rgb, w, 0, 0), (Pixel{60, 62, 124}));
            EXPECT_EQ(rgbAt(rgb, w, 4, 0), (Pixel{16, 4, 8}));
        } else {
            // 5-6-5 fields widened by repeating their top bits; bit 0 (set) is the low bit of blue:
            // U = (8, 16, 17) -> (66, 65, 140), T = (7, 15, 15) -> (57, 60, 123)
            EXPECT_EQ(rgbAt(rgb, w, 0, 0), (Pixel{66, 65, 140}));
            // Five bits widen as v << 3 | v >> 2 and six as v << 2 | v >> 4: 7 gives 56 + 1 = 57,
            // green 15 gives 60 + 0 = 60, and blue 15 gives 120 + 3 = 123.
            EXPECT_EQ(rgbAt(rgb, w, 1, 0), (Pixel{57, 60, 123}));
        }
    }
}

// Exit code 1 means the input or output failed, 2 that the command line asks for something wrong.
// A 24-bit file at depth 8 counts as the latter, since the file itself is well formed.
TEST_F(ExportTest, ExitCodesTellMalformedFilesFromWrongUse) {
    std::string good = save(trueColourFile(), "true.zmx");
    // The header is valid, so the export fails only on reaching the chunk with the unknown tag.
    std::string bad = save(ZmxWriter().header(8, 4, 8).chunk("ZMXq", {}), "bad.zmx");
    const std::string raw = dir + "/out.raw";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        // Text that must occur somewhere in stderr, so a message may have more around it.
        std::string err;
    } cases[] = {
        {"malformed file", {bad, "--frames-raw", raw}, 1, "ZMX Player: ANIMMGR: \"ZMXq\" Invalid Digital Video Token"},
        {"missing file", {dir + "/none.zmx", "--png-dir", dir + "/png"}, 1, "none.zmx: no such file"},
        {"a folder for a file", {dir, "--frames-raw", raw}, 1, ": is a folder, not a file"},
        {"no file", {}, 2, "no FILE"},
        {"unknown depth", {good, "--depth", "12"}, 2, "--depth takes 8, 15, 16, 24 or 32"},
        {"unknown option", {good, "--fast"}, 2, "unknown option --fast"},
        {"option without its value", {good, "--frames-raw"}, 2, "--frames-raw needs a value"},
        {"mono8 without wav", {good, "--mono8"}, 2, "need --wav"},
        {"24-bit frames at depth 8", {good, "--depth", "8", "--frames-raw", raw}, 2, "has 24-bit frames"},
        {"unwritable output", {good, "--frames-raw", dir + "/no/such/dir/x.raw"}, 1, "cannot write " + dir + "/no/such/dir/x.raw: No such file or directory"},
        {"no output asked for", {good}, 2, "no output: give --frames-raw, --png-dir, --y4m or --wav"},
        {"y4m form without y4m", {good, "--wav", dir + "/a.wav", "--y4m-full"}, 2, "need --y4m"},
        {"an output", {good, "--frames-raw", raw}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = zmx(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// ---- conformance samples ---------------------------------------------------------------------

size_t pixelSizeOf(const std::string& depth) { return depth == "32" ? 4 : depth == "24" ? 3 : depth == "8" ? 1 : 2; }

struct Sample {
    std::string name;
    // The sample's whole manifest entry; the frame test reads "depths" from it and the sound test
    // reads "sound".
    JsonValue expected;
};

std::vector<Sample> loadManifest() {
    JsonValue manifest;
    std::string error;
    EXPECT_TRUE(test_ReadJsonFile(test_DataPath("samples/manifest.json"), manifest, &error)) << error;
    std::vector<Sample> samples;
    for (const JsonValue& s : manifest["samples"].items) samples.push_back({s["file"].text, s});
    return samples;
}

// the settings that put the decoders on each paint form this processor has: none (the fastest),
// then the SSE2 one and the plain C++ one where they are not that
std::vector<const char*> paintSettings() {
    // The null entry means that no environment variable is set. An AVX2 processor gets three
    // rounds, one whose best form is SSE2 gets two, and one with only the plain form gets one.
    std::vector<const char*> settings{nullptr};
    if (anim_DecodePaint() == AnimPaint::Avx2) settings.push_back("ZMX_PLAIN_SSE2");
    if (anim_DecodePaint() != AnimPaint::Plain) settings.push_back("ZMX_PLAIN_KERNELS");
    return settings;
}

// in every paint form of the decoders
TEST_F(ExportTest, SampleFramesMatchTheirRecordedDigestsAtEveryDepth) {
    std::vector<Sample> samples = loadManifest();
    // A fixed count keeps a manifest that failed to load or lost entries from passing with fewer
    // checks.
    ASSERT_EQ(samples.size(), 12u);
    // The list is built once, before the loop sets any variable, so the settings cannot influence
    // which forms are chosen.
    for (const char* setting : paintSettings()) {
        if (setting) setenv(setting, "1", 1);
        for (const Sample& s : samples) {
            for (const auto& [depth, expected] : s.expected["depths"].members) {
                SCOPED_TRACE(s.name + " at depth " + depth + (setting ? std::string(" with ") + setting : ""));
                Bytes raw = exportRaw(test_DataPath("samples/" + s.name), depth);
                const JsonValue& sizes = expected["sizes"];
                const JsonValue& digests = expected["frame_sha256"];
                ASSERT_EQ(sizes.size(), digests.size());
                // The raw file does not mark where frames begin, so this offset moves on by each
                // recorded frame size.
                size_t at = 0;
                for (size_t i = 0; i < sizes.size(); ++i) {
                    size_t n = size_t(sizes[i][0].number) * size_t(sizes[i][1].number) * pixelSizeOf(depth);
                    // This has to stop the test, because the digest below would otherwise read
                    // past the end of raw.
                    ASSERT_LE(at + n, raw.size()) << "frame " << i;
                    EXPECT_EQ(test_Sha256Hex(std::span<const uint8_t>(raw.data() + at, n)), digests[i].text)
                        << "frame " << i;
                    at += n;
                }
                EXPECT_EQ(at, raw.size()) << "more frames than recorded";
                EXPECT_EQ(test_Sha256Hex(raw), expected["all_sha256"].text);
            }
        }
        // Cleared before the next round, which would otherwise run with both variables set.
        if (setting) unsetenv(setting);
    }
}

// the PCM data of a WAV file (its "data" chunk)
Bytes wavData(const std::string& wav) {
    // Chunks start after the 12-byte RIFF header, each with a 4-byte tag and a 4-byte size. The
    // condition guarantees a whole chunk header, so the subtraction below cannot wrap.
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = bytes_Read32(reinterpret_cast<const uint8_t*>(wav.data()) + at + 4);
        // A size that reaches beyond the file is cut to the bytes present.
        size_t body = std::min<size_t>(size, wav.size() - at - 8);
        if (wav.compare(at, 4, "data") == 0) return Bytes(wav.begin() + at + 8, wav.begin() + at + 8 + body);
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14. The sum
        // is done in size_t so that a huge size does not wrap at 32 bits on a 64-bit build.
        at += 8 + size_t(size) + (size & 1);
    }
    return {};
}

TEST_F(ExportTest, SampleSoundMatchesItsRecordedDigests) {
    std::vector<Sample> samples = loadManifest();
    for (const Sample& s : samples) {
        for (const char* form : {"stereo16", "mono8"}) {
            SCOPED_TRACE(s.name + " " + form);
            std::string out = dir + "/" + form + ".wav";
            std::vector<std::string> args{test_DataPath("samples/" + s.name), "--wav", out};
            // Stereo16 is what --wav gives by itself, so only the other form needs an option.
            if (std::string(form) == "mono8") args.push_back("--mono8");
            CommandResult r = zmx(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const JsonValue& expected = s.expected["sound"][form];
            // Only the samples are hashed, so the digests do not depend on the WAV header or other
            // chunks.
            Bytes pcm = wavData(test_ReadFile(out));
            EXPECT_EQ(pcm.size(), size_t(expected["bytes"].number));
            EXPECT_EQ(test_Sha256Hex(pcm), expected["sha256"].text);
        }
    }
}
}
