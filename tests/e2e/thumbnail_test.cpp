// zmx thumbnail: which frame is chosen, how it is scaled, the atomic write, and refusals.
#include "mini_json.h"
#include "paths.h"
#include "png_read.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Builds small ZMX files with known greys, runs the zmx program on them as a separate process, and
// reads the PNG back to compare single pixels, exit codes and stderr. A test fills a ZmxWriter,
// the fixture saves it in its directory, and made() runs the command and returns the decoded
// picture as an Image. Tests of failing runs call thumbnail() directly instead, because made()
// expects success. Input and output share one directory, so listing it shows whatever a run left
// behind.
struct Image : PngPicture {
    // Reads only the red byte, which stands for the whole pixel because the test palette has equal
    // red, green and blue. Pixel (15, 7) of a picture 16 wide starts at byte (7 * 16 + 15) * 3 =
    // 381.
    uint8_t grey(uint32_t x, uint32_t y) const { return rgb[(size_t(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Image& image) { return test_ReadPng(path, image); }

// Standard deviation of brightness, as the root of the mean square less the squared mean. Half the
// pixels at 20 and half at 220 give 100; a flat picture gives 0.
double lumaDeviation(const Image& image) {
    double sum = 0, squares = 0;
    size_t n = size_t(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.rgb[i * 3];
        double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        sum += luma, squares += luma * luma;
    }
    double mean = sum / n;
    // Rounding can make the difference slightly negative for a flat picture, and the square root
    // would then be NaN; the clamp keeps it at 0.
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// Returns a set because directory order is unspecified; comparing whole sets also catches a
// leftover file.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// 16x8 pictures (4x2 blocks) on the grey palette, where entry i is (i, i, i)
constexpr uint8_t kDark = 20, kLight = 220, kMid = 100;

// Eight blocks fill exactly one 16x8 picture, so the writer's header must already have that size.
void solid(ZmxWriter& w, uint8_t c) {
    w.frame8({zmxw_Solid8(c), zmxw_Solid8(c), zmxw_Solid8(c), zmxw_Solid8(c), zmxw_Solid8(c), zmxw_Solid8(c),
              zmxw_Solid8(c), zmxw_Solid8(c)});
}
// left half dark, right half light
void halves(ZmxWriter& w) {
    w.frame8({zmxw_Solid8(kDark), zmxw_Solid8(kDark), zmxw_Solid8(kLight), zmxw_Solid8(kLight), zmxw_Solid8(kDark),
              zmxw_Solid8(kDark), zmxw_Solid8(kLight), zmxw_Solid8(kLight)});
}

struct ThumbnailTest : testing::Test {
    std::string dir = test_TempDir();

    std::string save(const ZmxWriter& w, const std::string& name = "video.zmx") {
        std::string path = dir + "/" + name;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(w.save(path));
        return path;
    }
    // Takes the list by value, so putting the subcommand in front leaves the caller's list alone.
    // An empty list runs the subcommand with no arguments.
    CommandResult thumbnail(std::vector<std::string> args) {
        args.insert(args.begin(), "thumbnail");
        return test_Run(test_ZmxBin(), args);
    }
    // runs the command and reads the picture it wrote
    Image made(const std::string& file, std::vector<std::string> options) {
        // Repeated calls in one test share this path, so the exit code check is what tells a
        // failed run from a picture left by an earlier call.
        std::string out = dir + "/thumb.png";
        std::vector<std::string> args = {file, out};
        args.insert(args.end(), options.begin(), options.end());
        CommandResult r = thumbnail(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Image image;
        EXPECT_TRUE(readPng(out, image));
        return image;
    }
};

// ten frames of 8 units: a tenth of the duration is the start of frame 1
ZmxWriter tenFrames(bool contentAtThree) {
    ZmxWriter w;
    w.header(16, 8, 8).palette(zmxw_GreyPalette());
    halves(w);                           // 0: before the tenth
    solid(w, kMid);                      // 1, 2: nearly uniform
    solid(w, kMid);
    if (contentAtThree) {
        halves(w);                       // 3
    } else {
        // 3: a faint checker, uniform by the measure but less so than a solid frame
        w.frame8({zmxw_Two8(kMid, kMid + 4, 0x5A5A), zmxw_Two8(kMid, kMid + 4, 0x5A5A), zmxw_Two8(kMid, kMid + 4, 0x5A5A),
                  zmxw_Two8(kMid, kMid + 4, 0x5A5A), zmxw_Two8(kMid, kMid + 4, 0x5A5A), zmxw_Two8(kMid, kMid + 4, 0x5A5A),
                  zmxw_Two8(kMid, kMid + 4, 0x5A5A), zmxw_Two8(kMid, kMid + 4, 0x5A5A)});
        solid(w, kMid);
    }
    // Starts at 4 or 5 because the other branch has already added frame 4; both ways frame 9 is
    // the tenth, for 80 units in all.
    for (int i = contentAtThree ? 4 : 5; i < 9; ++i) solid(w, kMid);
    // A grey used by no other frame, so one pixel is enough to recognise the last frame.
    solid(w, 150);                       // 9: the last frame
    return w;
}

TEST_F(ThumbnailTest, TakesTheFirstFrameAfterATenthThatIsNotNearlyUniform) {
    // Size 16 equals the longer side, so nothing is scaled and the greys can be compared exactly.
    Image image = made(save(tenFrames(true)), {"--size", "16"});
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    EXPECT_EQ(image.grey(0, 0), kDark);      // frame 3, not the uniform frames 1 and 2
    EXPECT_EQ(image.grey(15, 7), kLight);
}

TEST_F(ThumbnailTest, WhenEveryCandidateIsNearlyUniformTakesTheLeastUniform) {
    Image image = made(save(tenFrames(false)), {"--size", "16"});
    std::set<uint8_t> greys;
    for (uint32_t i = 0; i < image.width * image.height; ++i) greys.insert(image.rgb[i * 3]);
    // Half the pixels are 100 and half 104, a deviation of 2 against 0 for the solid frames.
    EXPECT_EQ(greys, (std::set<uint8_t>{kMid, kMid + 4})) << "the faint checker of frame 3";
}

TEST_F(ThumbnailTest, TimeChoosesTheFrameThereWhateverItShows) {
    std::string file = save(tenFrames(true));
    struct Case {
        const char* time;
        uint8_t topLeft;
    } cases[] = {
        {"0", kDark},          // frame 0
        {"0.07", kMid},        // 8.4 units: frame 2, uniform but asked for
        {"30%", kDark},        // 24 units: frame 3
        {"0.2", kDark},        // 24 units exactly: frame 3 starts there
        {"100", 150},          // past the end: the last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Image image = made(file, {"--time", c.time, "-s", "16"});
        // At 0.2 s the frame starts exactly: 0.2 * 120 = 24 = 3 * 8. Rounding to just below 24
        // would show frame 2, whose corner is 100 instead of 20.
        EXPECT_EQ(image.grey(0, 0), c.topLeft);
    }
}

TEST_F(ThumbnailTest, ShrinksByAveragingTheAreaUnderEachPixel) {
    // one light column in every four: a 4x4 square holds 12 dark and 4 light pixels
    ZmxWriter w;
    w.header(16, 8, 8).palette(zmxw_GreyPalette());
    // The mask sets one bit in each group of four, so each row of the block has one light pixel.
    // Each output pixel covers one block: (3 * 20 + 220) / 4 = 70, a grey that picking a single
    // source pixel could never give.
    Block8 b = zmxw_Two8(kDark, kLight, 0x8888);
    w.frame8({b, b, b, b, b, b, b, b});
    Image image = made(save(w), {"--size", "4"});
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(image.grey(x, y), (3 * kDark + kLight) / 4) << x << "," << y;
}

TEST_F(ThumbnailTest, GrowsByInterpolatingBetweenNeighbours) {
    // 8x4: the left block dark, the right block light, grown four times
    ZmxWriter w;
    w.header(8, 4, 8).palette(zmxw_GreyPalette()).frame8({zmxw_Solid8(kDark), zmxw_Solid8(kLight)});
    Image image = made(save(w), {"--size", "32"});
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 16u);
    // Pixel centres map back as (x + 0.5) / 4 - 0.5. Column 14 falls at 3.125, an eighth of the
    // way from dark column 3 to light column 4: 20 + 200 / 8 = 45. Column 13 falls at 2.875,
    // between two dark pixels, and stays 20.
    const uint8_t expected[] = {kDark, 45, 95, 145, 195, kLight};   // columns 13 to 18
    for (uint32_t y : {0u, 9u, 15u})
        for (uint32_t x = 13; x <= 18; ++x) EXPECT_EQ(image.grey(x, y), expected[x - 13]) << x << "," << y;
    // The corners map to points outside the outermost pixel centres, where the edge colour must
    // hold.
    EXPECT_EQ(image.grey(0, 0), kDark);
    EXPECT_EQ(image.grey(31, 15), kLight);
}

TEST_F(ThumbnailTest, EverySampleGivesAPictureThatFitsAndIsNotFlat) {
    JsonValue manifest;
    std::string error;
    ASSERT_TRUE(test_ReadJsonFile(test_DataPath("samples/manifest.json"), manifest, &error)) << error;
    // An empty list would let the loop below pass without testing anything.
    ASSERT_GT(manifest["samples"].size(), 0u);
    for (const JsonValue& s : manifest["samples"].items) {
        SCOPED_TRACE(s["file"].text);
        for (uint32_t size : {256u, 48u}) {
            Image image = made(test_DataPath("samples/" + s["file"].text), {"--size", std::to_string(size)});
            EXPECT_EQ(std::max(image.width, image.height), size);
            // the shape of one of the file's pictures, to within the rounding of the shorter side
            bool shapeFound = false;
            for (const auto& [name, depth] : s["depths"].members)
                for (const JsonValue& wh : depth["sizes"].items) {
                    double w = wh[0].number, h = wh[1].number;
                    // A 320x240 picture at size 256 gives 240 * 256 / 320 = 192.
                    double shorter = std::round(std::min(w, h) * size / std::max(w, h));
                    // The longer side was checked above, so only the other one is compared. The
                    // floor of 1 covers very thin pictures, whose shorter side would round to 0.
                    shapeFound |= (w >= h ? image.height : image.width) == std::max(1.0, shorter);
                }
            EXPECT_TRUE(shapeFound) << image.width << "x" << image.height;
            EXPECT_GE(lumaDeviation(image), 4.0) << "a flat picture";
        }
    }
}

TEST_F(ThumbnailTest, WritesThroughATemporaryFileAndLeavesOnlyThePicture) {
    std::string file = save(tenFrames(true));
    std::string out = dir + "/thumb.png";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the command runs.
    std::ofstream(out) << "old";
    CommandResult r = thumbnail({file, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"video.zmx", "thumb.png"}));
    Image image;
    EXPECT_TRUE(readPng(out, image)) << "the old file replaced";
    // umask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0644; a temporary file created as 0600 and renamed would fail here.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0666 & ~mask)) << "the modes of a file made as usual";
}

TEST_F(ThumbnailTest, MalformedOrMissingFilesAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        ZmxWriter file;
        const char* message;
    } cases[] = {
        {"cut chunk", ZmxWriter().header(8, 4, 8).frame8({zmxw_Solid8(1), zmxw_Solid8(2)}).chunkWithLength("ZMXi", 99, {0}),
         "ANIMMGR: [BRE] Invalid ZMX File"},
        {"unknown token late", ZmxWriter().header(8, 4, 8).frame8({zmxw_Solid8(1), zmxw_Solid8(2)}).chunk("ZMXq", {}),
         "ANIMMGR: \"ZMXq\" Invalid Digital Video Token"},
        {"version 35", ZmxWriter().header(8, 4, 8, ZmxDepth::Bits8, 35), "ANIMMGR: Mismatched Player and ZMX file"},
        {"not a ZMX file", ZmxWriter().raw({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}),
         "ANIMMGR: Invalid ZMX File"},
        {"no frame", ZmxWriter().header(8, 4, 8).palette(zmxw_GreyPalette()), "has no frame"},
        {"trailing bytes", ZmxWriter().header(8, 4, 8).frame8({zmxw_Solid8(1), zmxw_Solid8(2)}).raw({1, 2, 3}),
         "ANIMMGR:"},
    };
    // Several cases hold a good frame before the fault, so a refusal shows that the file is
    // checked beyond the frame that could have been used. Each case overwrites the same video.zmx,
    // which keeps the expected listing constant.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = save(c.file);
        CommandResult r = thumbnail({file, dir + "/thumb.png"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(filesIn(dir), (std::set<std::string>{"video.zmx"}));
    }
    CommandResult missing = thumbnail({dir + "/none.zmx", dir + "/thumb.png"});
    EXPECT_EQ(missing.exitCode, 1);
    // The input is a good sample, so the missing output folder is what makes the run fail.
    CommandResult noFolder = thumbnail({test_DataPath("samples/sample02.zmx"), dir + "/no/such/folder/thumb.png"});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.err.find("cannot write"), std::string::npos) << noFolder.err;
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"video.zmx"}));
}

TEST_F(ThumbnailTest, WrongUseGivesExitCodeTwo) {
    std::string file = test_DataPath("samples/sample02.zmx");
    std::string out = dir + "/thumb.png";
    // Exit code 2 means a wrong command line, while 1 is for files that cannot be read or written.
    // The file named here is a real sample, so the arguments alone are at fault.
    const std::vector<std::vector<std::string>> uses = {
        {},
        {file},
        {file, out, "extra"},
        {file, out, "--size"},
        {file, out, "--size", "0"},
        {file, out, "--size", "4097"},
        {file, out, "--size", "12x"},
        {file, out, "--time", "-1"},
        {file, out, "--time", "101%"},
        {file, out, "--frames"},
    };
    for (const auto& args : uses) {
        CommandResult r = thumbnail(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    }
    EXPECT_FALSE(fs::exists(out));
    CommandResult help = thumbnail({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(help.out.rfind("usage: zmx thumbnail FILE OUT.png", 0), 0u) << help.out;
}
}
