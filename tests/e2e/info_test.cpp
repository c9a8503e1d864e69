// zmx info: the summary, the chunk list with --chunks, the same as JSON, and the player's message
// for a malformed file.
#include "mini_json.h"
#include "paths.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Runs the zmx binary's info command as a child process on small videos built in memory, then
// checks its exit code, standard output and standard error. TwoSections supplies the well-formed
// input for the text test and most of the JSON test, so both rest on the same byte offsets and
// counts. The last test builds its own broken files. Files are saved to the fixture's directory
// before the command is run on them, and later saves within a test reuse the same path.
struct InfoTest : testing::Test {
    std::string dir = test_TempDir();
};

// a file of two sections: 8-bit 16x8 with a palette, one- and two-channel sound, then 24-bit 32x4
ZmxWriter TwoSections() {
    // The offsets in the trailing comments are running sums, e.g. 808 + 465 = 1273, and the tests
    // repeat them literally. Adding, resizing or reordering a chunk shifts each later offset and
    // the total of 1365 + 12 = 1377 bytes. The first header takes 32 bytes, while the second, left
    // at its default arguments, takes 28.
    ZmxWriter w;
    w.header(16, 8, 8, ZmxDepth::Bits8, 34, 0, 4)            // 0, length 32
        .palette(zmxw_GreyPalette())                        // 32, length 776
        .audioMono(zmxw_SoundRecord(Bytes(441, 128), 1))    // 808, length 465
        .frame8({zmxw_Solid8(1), zmxw_Solid8(2)})           // 1273, length 11
        .audioStereo(zmxw_SoundRecord({1, 2}, 2), zmxw_SoundRecord({3}, 2))   // 1284, length 43
        .frame8({zmxw_Solid8(1)})                           // 1327, length 10
        .header(32, 4, 4, ZmxDepth::Bits24)                 // 1337
        .frame24({zmxw_Solid24(zmxw_Lit(2, 2, 2))});        // 1365
    return w;
}

TEST_F(InfoTest, SummaryFirstAndTheChunksOnlyWhenAsked) {
    // Each entry is searched for separately, so their relative order is not checked. Intervals and
    // sound rates are expected in ascending order, although the file has interval 8 and 22050 Hz
    // first.
    const char* summary[] = {
        "size: 16x8, 32x4\n",
        "depth: 8-bit, 24-bit\n",
        "frames: 3\n",
        "duration: 0.167 s (20/120 s)\n",   // 8 + 8 + 4 units
        "frame rate: 30.000 fps (interval 4), 15.000 fps (interval 8)\n",
        "sound: one and two channels, 8-bit unsigned, 11025 Hz, 22050 Hz, 2 chunks, 441 samples heard, 0.020 s\n",
        "palettes: 1\n",
        "sections: 2\n",
        "  1: offset 0, 16x8, 8-bit, 15.000 fps (interval 8), 2 frames, 0.133 s, 1 palette\n",
        "  2: offset 1337, 32x4, 24-bit, 30.000 fps (interval 4), 1 frames, 0.033 s, 0 palettes\n",
    };
    // The frame chunk at 1327 is left out, so this list alone does not prove the listing complete;
    // the JSON test counts all eight chunks. Frame numbers run on across sections, which is why
    // the only frame of the second section is frame 2.
    const char* chunks[] = {
        "         0  ZMXx          32  header 16x8, 8-bit, interval 8, version 34\n",
        "        32  ZMXp         776  palette\n",
        "       808  ZMXa         465  audio, one channel: 441 samples at 22050 Hz\n",
        "      1273  ZMXi          11  frame 0, 8-bit\n",
        "      1284  ZMXs          43  audio, two channels: left 2 samples at 11025 Hz, right 1 samples at 11025 Hz\n",
        "      1337  ZMXx          28  header 32x4, 24-bit, interval 4, version 34\n",
        "      1365  Z24i          12  frame 2, 24-bit\n",
    };
    std::string path = dir + "/video.zmx";
    ASSERT_TRUE(TwoSections().save(path));
    CommandResult plain = test_Run(test_ZmxBin(), {"info", path});
    CommandResult listed = test_Run(test_ZmxBin(), {"info", path, "--chunks"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: the file line must come first.
    EXPECT_EQ(plain.out.rfind("file: " + path + ", 1377 bytes\n", 0), 0u) << plain.out;
    for (const char* line : summary) {
        EXPECT_NE(plain.out.find(line), std::string::npos) << line << "\nin\n" << plain.out;
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\nin\n" << listed.out;
    }
    // Start of the last summary line. If it were missing, this would be npos and the greater-than
    // check below would fail for each chunk line.
    size_t summaryEnd = listed.out.find("  2: offset 1337");
    for (const char* line : chunks) {
        EXPECT_EQ(plain.out.find(line), std::string::npos) << "no chunk list without --chunks: " << line;
        size_t at = listed.out.find(line);
        // Needed beside the order check, because a missing line gives npos, which would pass as
        // lying after the summary.
        EXPECT_NE(at, std::string::npos) << line << "\nin\n" << listed.out;
        EXPECT_GT(at, summaryEnd) << "the chunks follow the summary";
    }
}

TEST_F(InfoTest, JsonHoldsTheSummaryAndWithChunksTheChunks) {
    std::string path = dir + "/video.zmx";
    ASSERT_TRUE(TwoSections().save(path));
    for (bool withChunks : {false, true}) {
        SCOPED_TRACE(withChunks ? "--chunks" : "summary");
        std::vector<std::string> args = {"info", path, "--json"};
        if (withChunks) args.push_back("--chunks");
        CommandResult r = test_Run(test_ZmxBin(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        JsonValue j;
        std::string error;
        ASSERT_TRUE(test_ParseJson(r.out, j, &error)) << error << "\n" << r.out;
        EXPECT_EQ(j["file"].text, path);
        EXPECT_EQ(j["bytes"].number, 1377);
        // The top-level size and depth are those of the first section; the second section's 32 and
        // 24 appear only under sections.
        EXPECT_EQ(j["width"].number, 16);
        EXPECT_EQ(j["height"].number, 8);
        EXPECT_EQ(j["depth"].number, 8);
        EXPECT_EQ(j["frames"].number, 3);
        EXPECT_EQ(j["duration_units"].number, 20);
        // 20/120 has no finite decimal form, so the printed value is compared within a tolerance.
        EXPECT_NEAR(j["duration_seconds"].number, 20.0 / 120, 1e-6);
        EXPECT_EQ(j["palettes"].number, 1);
        // The fatal size checks stop the test before an element that may not exist is indexed.
        ASSERT_EQ(j["intervals"].size(), 2u);
        EXPECT_EQ(j["intervals"][0].number, 4);
        EXPECT_EQ(j["intervals"][1].number, 8);
        const JsonValue& sound = j["sound"];
        ASSERT_EQ(sound["channels"].size(), 2u);   // both one- and two-channel chunks
        EXPECT_EQ(sound["channels"][0].number, 1);
        EXPECT_EQ(sound["channels"][1].number, 2);
        EXPECT_EQ(sound["chunks"].number, 2);
        // channel 0: 441 bytes at 22050 Hz, 2 at 11025 Hz; the mixer never plays a record's first byte
        EXPECT_EQ(sound["samples"].number, 440 + 1);
        // Each record's duration uses its own rate: 440/22050 + 1/11025 is about 0.020045 s, which
        // the text summary shows as 0.020 s.
        EXPECT_NEAR(sound["seconds"].number, 440.0 / 22050 + 1.0 / 11025, 1e-6);
        ASSERT_EQ(sound["rates"].size(), 2u);
        const JsonValue& sections = j["sections"];
        ASSERT_EQ(sections.size(), 2u);
        EXPECT_EQ(sections[0]["frames"].number, 2);
        // Two frames at interval 8 give 16 units; the remaining 4 of the total 20 belong to the
        // second section.
        EXPECT_EQ(sections[0]["duration_units"].number, 16);
        EXPECT_EQ(sections[1]["offset"].number, 1337);
        EXPECT_EQ(sections[1]["depth"].number, 24);
        EXPECT_EQ(sections[1]["width"].number, 32);
        // Without the option the key must be absent, not merely an empty array.
        EXPECT_EQ(j.has("chunks"), withChunks);
        if (withChunks) {
            ASSERT_EQ(j["chunks"].size(), 8u);
            // Index 4 is the two-channel sound: header, palette, one-channel sound and the first
            // frame chunk come before it.
            EXPECT_EQ(j["chunks"][4]["token"].text, "ZMXs");
            EXPECT_EQ(j["chunks"][4]["offset"].number, 1284);
            EXPECT_EQ(j["chunks"][4]["length"].number, 43);
        }
    }
    // a file without sound says so with a null
    ASSERT_TRUE(ZmxWriter().header(8, 4, 8).frame8({zmxw_Solid8(1)}).save(path));
    CommandResult r = test_Run(test_ZmxBin(), {"info", path, "--json"});
    JsonValue j;
    ASSERT_TRUE(test_ParseJson(r.out, j));
    EXPECT_EQ(j["sound"].kind, JsonValue::Kind::Null);
}

TEST_F(InfoTest, MalformedFileGetsThePlayersMessageAndNoSummary) {
    // Each file opens with a readable 8x4 header, so there is one chunk to list before the
    // failure. The cases then break different things: a token the player does not know, version 35
    // instead of 34, and a chunk that declares length 99 but carries a single payload byte.
    struct Case {
        const char* name;
        ZmxWriter file;
        const char* message;
    } cases[] = {
        {"unknown token", ZmxWriter().header(8, 4, 8).chunk("ZMXq", {}), "ZMX Player: ANIMMGR: \"ZMXq\" Invalid Digital Video Token"},
        {"version 35", ZmxWriter().header(8, 4, 8, ZmxDepth::Bits8, 35), "ZMX Player: ANIMMGR: Mismatched Player and ZMX file"},
        {"cut chunk", ZmxWriter().header(8, 4, 8).chunkWithLength("ZMXi", 99, {0}), "ZMX Player: ANIMMGR: [BRE] Invalid ZMX File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/video.zmx";
        ASSERT_TRUE(c.file.save(path));
        for (const char* option : {"", "--chunks", "--json"}) {
            SCOPED_TRACE(option);
            std::vector<std::string> args = {"info", path};
            // An empty option stands for the plain call; pushing it would hand the command an
            // extra empty argument.
            if (*option) args.push_back(option);
            CommandResult r = test_Run(test_ZmxBin(), args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("frames:"), std::string::npos) << "no summary for a refused file";
            EXPECT_EQ(r.out.find("{"), std::string::npos) << "no JSON for a refused file";
            // the chunks that made sense, with --chunks, show where the file went wrong
            bool listed = r.out.find("         0  ZMXx          28  header 8x4") != std::string::npos;
            // Comparing two booleans checks both directions: the header line must appear with
            // --chunks and must not appear otherwise. The searched text stops after the size, so
            // it also fits the version 35 file.
            EXPECT_EQ(listed, std::string(option) == "--chunks") << r.out;
        }
    }
}
}
