// The files the player refuses are refused by zmx info and zmx export too, with the player's own
// message and exit code 1, before anything large is allocated.
#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr unsigned kRunLimitSeconds = 30;

struct Case {
    const char* name;
    ZmxWriter file;
    uint64_t holeTo;        // made this long with a hole when not 0
    std::string message;    // what the player, info and export all say
};

TEST(RefusalTest, InfoAndExportRefuseWhatThePlayerRefuses) {
    Bytes unsigned8(100, 128);
    Bytes noSignature = zmxw_SoundRecord(unsigned8);
    std::copy_n("XXXX", 4, noSignature.begin());
    ZmxWriter growing;
    growing.header(16, 16, 8);
    for (uint32_t i = 1; i <= 40; ++i) growing.audioMono(zmxw_SoundRecord(Bytes(1000 * i * i, 128))).frame8({zmxw_Solid8(1)});
    const Case cases[] = {
        {"0x0", ZmxWriter().header(0, 0, 8).frame8(Bytes{}), 0, "ANIMMGR: Invalid Picture Size"},
        {"0 wide", ZmxWriter().header(0, 16, 8).frame8(Bytes{}), 0, "ANIMMGR: Invalid Picture Size"},
        {"65532x65532", ZmxWriter().header(65532, 65532, 8).frame8(Bytes{}), 0, "ANIMMGR: Picture Too Large"},
        {"4096x6144", ZmxWriter().header(4096, 6144, 8).frame8(Bytes{}), 0, "ANIMMGR: Picture Too Large"},
        {"30 MB chunk", ZmxWriter().header(16, 16, 8).raw({'i', 'X', 'M', 'Z', 0x80, 0xc3, 0xc9, 0x01}), 30000036,
         "ANIMMGR: Chunk Too Large"},
        {"4 GiB + 28 bytes", ZmxWriter().header(16, 16, 8), (uint64_t(4) << 30) + 28, "ANIMMGR: Invalid ZMX File"},
        {"record without its signature", ZmxWriter().header(16, 16, 8).audioMono(noSignature).frame8({zmxw_Solid8(1)}), 0,
         "AUDIOMGR: Invalid Sound Pointer"},
        {"payload growing every frame", growing, 0, "MEMMGR: Unmovable Chunk blocking resize"},
    };
    std::string dir = test_TempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/refused.zmx";
        ASSERT_TRUE(c.file.save(path));
        if (c.holeTo) {
            ASSERT_EQ(truncate(path.c_str(), off_t(c.holeTo)), 0);
        }
        std::string expected = "ZMX Player: " + c.message;
        ZmxplayRun player = test_RunZmxplay(dir, "dialog cancel\n", path, "device.wav", kRunLimitSeconds);
        EXPECT_EQ(player.exitCode, 1);
        EXPECT_NE(player.err.find(expected), std::string::npos) << player.err;
        const std::vector<std::vector<std::string>> tools = {
            {"info", path},
            {"export", path, "--frames-raw", dir + "/frames.raw"},
            {"export", path, "--y4m", dir + "/frames.y4m"},
            {"export", path, "--png-dir", dir + "/png"},
        };
        for (const auto& args : tools) {
            SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : ""));
            CommandResult r = test_Run(test_ZmxBin(), args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("frames:"), std::string::npos) << "no summary for a refused file";
        }
    }
}

// what is not a regular file is refused by name, at once, without an exception
TEST(RefusalTest, OnlyRegularFilesAreRead) {
    std::string dir = test_TempDir();
    std::string fifo = dir + "/pipe.zmx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string names[] = {dir, "/dev/zero", fifo};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CommandResult info = test_Run(test_ZmxBin(), {"info", name});
        EXPECT_EQ(info.exitCode, 1);
        const std::string why = name == dir ? ": is a folder, not a file" : ": not a regular file";
        EXPECT_NE(info.err.find("zmx: " + name + why), std::string::npos) << info.err;
        CommandResult exported = test_Run(test_ZmxBin(), {"export", name, "--frames-raw", dir + "/out.raw"});
        EXPECT_EQ(exported.exitCode, 1);
        if (name != dir) {
            EXPECT_NE(exported.err.find("Not a regular file, can not open\n" + name), std::string::npos) << exported.err;
        }
        // (the player adds .ZMX to a name without a dot, so only the FIFO reaches it as named)
        if (name == fifo) {
            ZmxplayRun player = test_RunZmxplay(dir, "dialog cancel\n", name, "device.wav", kRunLimitSeconds);
            EXPECT_EQ(player.exitCode, 1);
            // the player looks at its names before the first plays: the box names it and why
            EXPECT_NE(player.err.find("Can not play file\n" + name + "\nNot a regular file"), std::string::npos)
                << player.err;
        }
    }
}

// the setup file too: a FIFO does not block the player, a huge one is named as too large (and
// no memory dump is written for it)
TEST(RefusalTest, ASetupFileThatCannotBeReadIsNamed) {
    const struct {
        const char* name;
        bool fifo;
        const char* message;
    } cases[] = {
        {"FIFO", true, "file_FileSizeEx: Not a regular file, can not open\nWSETUP.CFG"},
        {"100 MB", false, "ZMX Player: FILEMGR: File too large to load\nWSETUP.CFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = test_TempDir();
        std::string setup = dir + "/WSETUP.CFG";
        if (c.fifo) {
            ASSERT_EQ(mkfifo(setup.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(ZmxWriter().save(setup));
            ASSERT_EQ(truncate(setup.c_str(), off_t(100) << 20), 0);
        }
        ZmxplayRun player = test_RunZmxplay(dir, "dialog cancel\n", "", "device.wav", kRunLimitSeconds);
        EXPECT_EQ(player.exitCode, 1);
        EXPECT_NE(player.err.find(c.message), std::string::npos) << player.err;
        EXPECT_NE(access((dir + "/SYSDUMP.TXT").c_str(), F_OK), 0);
    }
}
}
