// zmx info: the chunk list, the summary, and the player's message for a malformed file.
#include "paths.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct InfoTest : testing::Test {
    std::string dir = test_TempDir();
    CommandResult info(const ZmxWriter& w) {
        std::string path = dir + "/video.zmx";
        EXPECT_TRUE(w.save(path));
        return test_Run(test_ZmxBin(), {"info", path});
    }
};

TEST_F(InfoTest, ListsEveryChunkThenSumsUpTheVideo) {
    ZmxWriter w;
    w.header(16, 8, 8, ZmxDepth::Bits8, 34, 0, 4)            // 0, length 32
        .palette(zmxw_GreyPalette())                        // 32, length 776
        .audioMono(zmxw_SoundRecord(Bytes(441, 128), 1))    // 808, length 465
        .frame8({zmxw_Solid8(1), zmxw_Solid8(2)})           // 1273, length 11
        .audioStereo(zmxw_SoundRecord({1, 2}, 2), zmxw_SoundRecord({3}, 2))   // 1284, length 43
        .frame8({zmxw_Solid8(1)})                           // 1327, length 10
        .header(32, 4, 4, ZmxDepth::Bits24)                 // 1337
        .frame24({zmxw_Solid24(zmxw_Lit(2, 2, 2))});        // 1365
    CommandResult r = info(w);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const char* lines[] = {
        "         0  ZMXx          32  header 16x8, 8-bit, interval 8, version 34\n",
        "        32  ZMXp         776  palette\n",
        "       808  ZMXa         465  audio, one channel: 441 samples at 22050 Hz\n",
        "      1273  ZMXi          11  frame 0, 8-bit\n",
        "      1284  ZMXs          43  audio, two channels: left 2 samples at 11025 Hz, right 1 samples at 11025 Hz\n",
        "      1337  ZMXx          28  header 32x4, 24-bit, interval 4, version 34\n",
        "      1365  Z24i          12  frame 2, 24-bit\n",
        "picture sizes: 16x8, 32x4\n",
        "depth: 8-bit, 24-bit\n",
        "frame rate: 30.000 fps (interval 4), 15.000 fps (interval 8)\n",
        "frames: 3\n",
        "duration: 0.167 s\n",   // 8 + 8 + 4 units
        "sound: one and two channels, 8-bit unsigned, 11025 Hz, 22050 Hz, 2 chunks, 0.020 s\n",
    };
    for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
}

TEST_F(InfoTest, MalformedFileGetsThePlayersMessageAfterTheChunksBeforeIt) {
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
        CommandResult r = info(c.file);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("         0  ZMXx          28  header 8x4"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("frames:"), std::string::npos) << "no summary for a refused file";
    }
}
}
