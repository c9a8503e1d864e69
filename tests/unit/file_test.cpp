// File manager: one current file, case-insensitive names, the error box and whole-file loads.
#include "engine_reset.h"
#include "display/display.h"
#include "files/file.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "shell/cmdline.h"
#include "sys/system.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every test gets a freshly reset engine, with the arena that file_Load takes its chunks from, and
// a directory for its files. The current file, the error flag and the fatal setting are global to
// the file manager, so TearDown resets them for the next test. Errors start as not fatal; a test
// that expects the error box must first call file_SetErrorsFatal(1).
struct FileTest : testing::Test {
    std::string dir;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine({.arena = true}));
        dir = test_TempDir();
    }
    void TearDown() override {
        file_ResetForTest();
        mem_ResetForTest();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are on
        // file and the handle is closed before the path is returned. A file of the same name is
        // overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(FileTest, ReadSeekAndSizeOfTheCurrentFile) {
    std::string path = write("data.bin", "0123456789");
    EXPECT_EQ(file_FileSize(path.c_str()), 10);
    ASSERT_GE(file_Open(path.c_str()), 0);
    char buf[8] = {};
    EXPECT_EQ(file_ReadBlock(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // The second argument picks the base: 0 the start, 1 the current position, 2 the end. The
    // result is the new position from the start, here 4 + 2 = 6; further down, -3 from the end of
    // 10 bytes gives 7.
    EXPECT_EQ(file_Seek(2, 1), 6);
    EXPECT_EQ(file_Read(buf, 8), 4u);   // short at the end of the file
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(file_Read(buf, 8), 0u);
    EXPECT_EQ(file_Seek(-3, 2), 7);
    EXPECT_EQ(file_Seek(1, 0), 1);
    file_Close();
    EXPECT_EQ(file_Read(buf, 1), 0u);   // nothing is open any more
}

TEST_F(FileTest, ExistsUsesItsOwnHandleAndNeverReports) {
    std::string a = write("a.bin", "AAAA");
    // With fatal errors on, a file_Exists that reported the missing file would end the test
    // program.
    file_SetErrorsFatal(1);
    ASSERT_GE(file_Open(a.c_str()), 0);
    EXPECT_FALSE(file_Exists((dir + "/missing.zmx").c_str()));
    // Each file_Exists call sets the flag anew: 1 for a missing file, back to 0 for one that is
    // found.
    EXPECT_EQ(file_ErrorFlag(), 1);
    EXPECT_TRUE(file_Exists(a.c_str()));
    EXPECT_EQ(file_ErrorFlag(), 0);
    char buf[4];
    EXPECT_EQ(file_Read(buf, 4), 4u);   // the current file was left alone
    EXPECT_EQ(std::string(buf, 4), "AAAA");
}

TEST_F(FileTest, NamesAreMatchedWithoutRegardToCaseOnlyWhenTheExactNameIsMissing) {
    write("clip.zmx", "lower");
    write("Other.ZMX", "upper");
    // The contents tell which file was opened, and both are five bytes long to fit the one buffer.
    // The last two cases show that the whole name must match: no extension is added and none is
    // dropped.
    struct Case {
        const char* asked;
        const char* content;   // nullptr: not found
    } cases[] = {
        {"clip.zmx", "lower"}, {"clip.ZMX", "lower"}, {"CLIP.Zmx", "lower"},
        {"other.zmx", "upper"}, {"Other.ZMX", "upper"}, {"clip", nullptr}, {"clip.zmx.bak", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::string path = dir + "/" + c.asked;
        EXPECT_EQ(file_Exists(path.c_str()), c.content != nullptr);
        if (!c.content) continue;
        ASSERT_GE(file_RawOpen(path.c_str()), 0);
        char buf[5];
        ASSERT_EQ(file_Read(buf, 5), 5u);
        EXPECT_EQ(std::string(buf, 5), c.content);
        file_Close();
    }
}

TEST_F(FileTest, AnExactNameWinsOverOthersThatDifferInCase) {
    // Three separate files, which needs a file system that tells case apart.
    write("x.zmx", "small");
    write("X.ZMX", "LARGE");
    write("X.zmx", "mixed");
    // In byte order capitals come before small letters, so the entries sort as X.ZMX, X.zmx,
    // x.zmx, and a request for x.ZMX gets the first of them, "LARGE".
    const std::pair<const char*, const char*> cases[] = {
        {"x.zmx", "small"}, {"X.ZMX", "LARGE"}, {"X.zmx", "mixed"},
        {"x.ZMX", "LARGE"},   // no exact entry: the first matching one in byte order
    };
    for (const auto& [asked, content] : cases) {
        SCOPED_TRACE(asked);
        ASSERT_GE(file_RawOpen((dir + "/" + asked).c_str()), 0);
        char buf[5];
        ASSERT_EQ(file_Read(buf, 5), 5u);
        EXPECT_EQ(std::string(buf, 5), content);
        file_Close();
    }
}

TEST_F(FileTest, RelativeNamesAreOpenedFromTheCurrentDirectory) {
    write("Rel.Zmx", "rel");
    // The current directory belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECTs, which do not leave the test early and skip that.
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_TRUE(file_Exists("Rel.Zmx"));
    EXPECT_TRUE(file_Exists("rel.zmx"));
    EXPECT_EQ(file_FileSize("REL.ZMX"), 3);
    std::filesystem::current_path(old);
}

TEST_F(FileTest, ADirectoryIsNotAFile) {
    std::filesystem::create_directory(dir + "/Folder.zmx");
    EXPECT_FALSE(file_Exists((dir + "/Folder.zmx").c_str()));
    // The search without regard to case must pass over directories as well, not only the lookup of
    // the exact name.
    EXPECT_FALSE(file_Exists((dir + "/folder.zmx").c_str()));
    EXPECT_EQ(file_RawOpen((dir + "/Folder.zmx").c_str()), -1);
}

// A FIFO is opened without waiting for a writer and, like a device, refused by name: it exists,
// so the open that follows reports it, instead of blocking for ever or being read as a video.
TEST_F(FileTest, OnlyRegularFilesAreOpenedAndTheOthersAreNamedAsSuch) {
    std::string fifo = dir + "/pipe.zmx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string names[] = {fifo, "/dev/zero", "/dev/null"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        alarm(20);   // a blocking open would hang the test
        EXPECT_TRUE(file_Exists(name.c_str()));
        EXPECT_EQ(file_RawOpen(name.c_str()), -1);
        EXPECT_EQ(file_FileSize(name.c_str()), -1);
        // Up to here the calls return their result; from here the same names must end the program.
        // Each EXPECT_EXIT runs its statement in a child process, so the test itself goes on with
        // its state unchanged.
        file_SetErrorsFatal(1);
        EXPECT_EXIT(file_Size(name.c_str()), testing::ExitedWithCode(1),
                    "file_FileSizeEx: Not a regular file, can not open\n" + name + "\n");
        EXPECT_EXIT(file_Open(name.c_str()), testing::ExitedWithCode(1),
                    "file_RawOpenEx: Not a regular file, can not open\n" + name + "\n");
        MemPtr chunk = nullptr;
        // file_Load asks for the size before it opens the file, so its error carries the name of
        // the size function, as that of file_Size does.
        EXPECT_EXIT(file_Load(&chunk, name.c_str(), mem_Tag("TEST")), testing::ExitedWithCode(1),
                    "file_FileSizeEx: Not a regular file, can not open\n" + name + "\n");
        file_SetErrorsFatal(0);
        alarm(0);
    }
}

// sizes are 64-bit; a file the arena cannot hold is named as too large, not as missing memory
TEST_F(FileTest, SizesBeyond32BitsAndFilesTooLargeToLoad) {
    std::string path = write("huge.cfg", "");
    // truncate extends the file without writing data, so these sizes cost next to no disk space. 3
    // GB is beyond a signed 32-bit number, and 4 GB + 28 would come out as 28 if it were cut to 32
    // bits.
    ASSERT_EQ(truncate(path.c_str(), off_t(3) << 30), 0);
    EXPECT_EQ(file_FileSize(path.c_str()), int64_t(3) << 30);
    ASSERT_EQ(truncate(path.c_str(), (off_t(4) << 30) + 28), 0);
    EXPECT_EQ(file_FileSize(path.c_str()), (int64_t(4) << 30) + 28);
    file_SetErrorsFatal(1);
    // One size well below 32 bits, one a single byte more than the arena, and one that would look
    // like a loadable file of 28 bytes if its upper half were lost.
    const off_t sizes[] = {off_t(100) << 20, off_t(kArenaSize) + 1, (off_t(4) << 30) + 28};
    for (off_t size : sizes) {
        SCOPED_TRACE(size);
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        MemPtr chunk = nullptr;
        EXPECT_EXIT(file_Load(&chunk, path.c_str(), mem_Tag("TEST")), testing::ExitedWithCode(1),
                    "ZMX Player: FILEMGR: File too large to load\n" + path + "\r\n\r\n\n");
    }
}

TEST_F(FileTest, FailuresReturnMinusOneWhileErrorsAreNotFatal) {
    std::string missing = dir + "/none.zmx";
    EXPECT_EQ(file_RawOpenEx(missing.c_str()), -1);
    EXPECT_EQ(file_ErrorFlag(), 1);
    EXPECT_EQ(file_FileSizeEx(missing.c_str()), -1);
    EXPECT_EQ(file_ErrorFlag(), 1);
}

TEST_F(FileTest, AMissingFileEndsTheProgramWithTheCaptionedBox) {
    file_SetErrorsFatal(1);
    std::string missing = dir + "/none.zmx";
    EXPECT_EXIT(file_Size(missing.c_str()), testing::ExitedWithCode(1),
                "file_FileSizeEx: Can not locate or open file\n" + missing + "\n");
    EXPECT_EXIT(file_Open(missing.c_str()), testing::ExitedWithCode(1),
                "file_RawOpenEx: Can not locate or open file\n" + missing + "\n");
}

TEST_F(FileTest, AFailureEndsWithCodeOneEvenWhenACloseArrivesWhileTheScreenIsGivenBack) {
    file_SetErrorsFatal(1);
    std::string missing = dir + "/none.zmx";
    // The order matters: the mode is set first so that there is a full screen to leave, and the
    // Close is posted last so that it is still waiting when the failed open shuts the display
    // down. The exit code must remain 1, that of the failure.
    EXPECT_EXIT(
        {
            hl_ResetForTest();
            disp_SetMode(320, 240, 8, 0, 0);
            plat().messages->post({PlatMsgType::Close, 0, 0});   // met by the pump of leaving full-screen
            file_Open(missing.c_str());
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(FileTest, TheBoxHoldsAVeryLongNameInFull) {
    file_SetErrorsFatal(1);
    // A name this long is beyond what common file systems accept, so the open fails. The expected
    // text is a regular expression, hence the escaped $ there.
    std::string name = dir + "/" + std::string(3000, 'n') + "$<end";
    EXPECT_EXIT(file_RawOpenEx(name.c_str()), testing::ExitedWithCode(1),
                "file_RawOpenEx: Can not locate or open file\n" + dir + "/" + std::string(3000, 'n') + "\\$<end\n");
}

TEST_F(FileTest, LoadReadsTheWholeFileIntoAnAlignedChunk) {
    // An empty file must still give a chunk, of size 0 and not null. The "end" after 100000 bytes
    // shows that the tail of a large file arrives too.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.bin", ""},
        {"small.bin", "abc"},
        {"large.bin", std::string(100000, 'x') + "end"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string path = write(name, bytes);
        MemPtr chunk = nullptr;
        EXPECT_EQ(file_Load(&chunk, path.c_str(), mem_Tag("TEST")), bytes.size());
        EXPECT_EQ(file_LastLoadSize(), bytes.size());
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 16, 0u);
        EXPECT_EQ(mem_GetSize(&chunk), bytes.size());
        EXPECT_EQ(std::string(static_cast<const char*>(chunk), bytes.size()), bytes);
        char probe;
        EXPECT_EQ(file_Read(&probe, 1), 0u);   // the file was closed after the load
        mem_Free(&chunk);
    }
}

TEST_F(FileTest, LoadOfAMissingFileIsFatal) {
    file_SetErrorsFatal(1);
    MemPtr chunk = nullptr;
    std::string missing = dir + "/WSETUP.CFG";
    EXPECT_EXIT(file_Load(&chunk, missing.c_str(), mem_Tag("TEST")), testing::ExitedWithCode(1),
                "file_FileSizeEx: Can not locate or open file\n" + missing);
}

TEST_F(FileTest, ANameFromTheCommandLineFindsTheFileInAnyCase) {
    write("clip.zmx", "video");
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // argv points into these strings, so they must outlive the calls below; the closing nullptr
    // follows the convention of main.
    std::string words[] = {"zmxplay", "clip"};
    char* argv[] = {words[0].data(), words[1].data(), nullptr};
    cmd_ResetForTest();
    // "clip" has no extension and gets this one as it is written, giving clip.ZMX. The file on
    // disk is clip.zmx, so only the search without regard to case can find it.
    cmd_SetDefaultExtension(0, ".ZMX");
    cmd_BuildText(2, argv);
    cmd_Parse();
    EXPECT_STREQ(cmd_FileName(0), "clip.ZMX");
    EXPECT_TRUE(file_Exists(cmd_FileName(0)));
    EXPECT_EQ(file_Size(cmd_FileName(0)), 5);
    std::filesystem::current_path(old);
}
}
