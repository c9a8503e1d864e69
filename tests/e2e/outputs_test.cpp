// Every output of the zmx tool, through the real binary: an output that is one of the inputs is
// refused and the input kept; a device is written into and stays a device; a full disk is named
// as the reason, and the old file stays as it was with no temporary file beside it.
#include "paths.h"
#include "run_command.h"
#include "tmpfs.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// what the tool reads for one output option, and the command line that writes OUT from IN
struct OutputOption {
    const char* name;
    std::string input;   // "" when the command reads nothing
    std::function<std::vector<std::string>(const std::string& in, const std::string& out)> args;
};

bool isCharDevice(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool noTemporary(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".part") != std::string::npos) return false;
    return true;
}

struct OutputsTest : testing::Test {
    std::string dir, video, y4m, plainSetup, scrambledSetup;
    std::vector<OutputOption> options;

    void SetUp() override {
        dir = test_TempDir();
        video = dir + "/clip.zmx";
        ZmxWriter w;
        w.header(16, 16, 8).palette(zmxw_GreyPalette());
        for (int i = 0; i < 8; ++i) w.audioMono(zmxw_SoundRecord(Bytes(1500, uint8_t(100 + i)))).frame8({zmxw_Solid8(uint8_t(i * 20))});
        ASSERT_TRUE(w.save(video));
        y4m = dir + "/frames.y4m";
        std::ofstream(y4m, std::ios::binary) << "YUV4MPEG2 W8 H8 F15:1 C444\nFRAME\n" << std::string(8 * 8 * 3, '\x80');
        plainSetup = dir + "/plain.cfg";
        scrambledSetup = dir + "/scrambled.cfg";
        ASSERT_EQ(zmx({"setup", "write", plainSetup}).exitCode, 0);
        ASSERT_EQ(zmx({"setup", "scramble", plainSetup, scrambledSetup}).exitCode, 0);
        options = {
            {"export --wav", video, [](auto in, auto out) { return std::vector<std::string>{"export", in, "--wav", out, "--quiet"}; }},
            {"export --y4m", video, [](auto in, auto out) { return std::vector<std::string>{"export", in, "--y4m", out, "--quiet"}; }},
            {"export --frames-raw", video,
             [](auto in, auto out) { return std::vector<std::string>{"export", in, "--frames-raw", out, "--quiet"}; }},
            {"thumbnail", video, [](auto in, auto out) { return std::vector<std::string>{"thumbnail", in, out}; }},
            {"encode -o", y4m, [](auto in, auto out) { return std::vector<std::string>{"encode", in, "-o", out, "--quiet"}; }},
            {"setup write", "", [](auto, auto out) { return std::vector<std::string>{"setup", "write", out}; }},
            {"setup scramble", plainSetup,
             [](auto in, auto out) { return std::vector<std::string>{"setup", "scramble", in, out}; }},
            {"setup descramble", scrambledSetup,
             [](auto in, auto out) { return std::vector<std::string>{"setup", "descramble", in, out}; }},
        };
    }
    CommandResult zmx(const std::vector<std::string>& args) { return test_Run(test_ZmxBin(), args); }
};

TEST_F(OutputsTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    for (const OutputOption& o : options) {
        if (o.input.empty()) continue;
        const std::string link = dir + "/link-to-input";
        fs::remove(link);
        ASSERT_EQ(symlink(o.input.c_str(), link.c_str()), 0);
        // the tool inherits this descriptor: /dev/fd/N names the input too
        const int fd = open(o.input.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        for (const std::string& out : {o.input, link, "/dev/fd/" + std::to_string(fd)}) {
            SCOPED_TRACE(std::string(o.name) + " onto " + out);
            const std::string before = test_ReadFile(o.input);
            CommandResult r = zmx(o.args(o.input, out));
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("is the input " + o.input), std::string::npos) << r.err;
            EXPECT_EQ(test_ReadFile(o.input), before);
            EXPECT_TRUE(noTemporary(dir));
        }
        close(fd);
    }
}

// the frames of a folder are inputs too: neither encode's output nor export's PNG frames replace one
TEST_F(OutputsTest, AFrameOfAFolderIsAnInputToo) {
    fs::create_directories(dir + "/frames");
    ASSERT_EQ(zmx({"export", video, "--png-dir", dir + "/frames", "--quiet"}).exitCode, 0);
    const std::string frame5 = dir + "/frames/frame-000005.png";
    const std::string before = test_ReadFile(frame5);
    CommandResult encode = zmx({"encode", dir + "/frames", "-o", frame5, "--quiet"});
    EXPECT_EQ(encode.exitCode, 1);
    EXPECT_NE(encode.err.find("is the input " + frame5), std::string::npos) << encode.err;
    EXPECT_EQ(test_ReadFile(frame5), before);
    // a video named like a frame, exported into its own folder
    const std::string named = dir + "/frames/frame-000000.png";
    fs::copy_file(video, named, fs::copy_options::overwrite_existing);
    CommandResult exported = zmx({"export", named, "--png-dir", dir + "/frames", "--quiet"});
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_NE(exported.err.find("is the input " + named), std::string::npos) << exported.err;
    EXPECT_EQ(test_ReadFile(named), test_ReadFile(video));
    EXPECT_TRUE(noTemporary(dir + "/frames"));
}

// a device is written into, never replaced by a file: /dev/null takes it all, /dev/full says why
TEST_F(OutputsTest, ADeviceIsWrittenIntoAndStaysADevice) {
    const std::string null = dir + "/null", full = dir + "/full";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    for (const OutputOption& o : options) {
        SCOPED_TRACE(o.name);
        CommandResult intoNull = zmx(o.args(o.input, null));
        EXPECT_EQ(intoNull.exitCode, 0) << intoNull.err;
        CommandResult intoFull = zmx(o.args(o.input, full));
        EXPECT_EQ(intoFull.exitCode, 1);
        EXPECT_NE(intoFull.err.find("cannot write " + full + ": No space left on device"), std::string::npos)
            << intoFull.err;
        EXPECT_TRUE(isCharDevice(null) && isCharDevice(full));
    }
}

// a full disk: the old file stays, no temporary file is left, and the message says why
TEST_F(OutputsTest, AFullDiskLeavesTheOldFileAsItWas) {
    TestTmpfs small(dir, 1 << 20);
    TEST_NEEDS_TMPFS(small);
    const std::string out = small.dir() + "/out";
    std::ofstream(out) << "the old file";
    {
        // the rest of the disk taken
        std::ofstream filler(small.dir() + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    for (const OutputOption& o : options) {
        SCOPED_TRACE(o.name);
        CommandResult r = zmx(o.args(o.input, out));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + out + ": No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(test_ReadFile(out), "the old file");
        EXPECT_TRUE(noTemporary(small.dir()));
    }
}

// setup write replaces the file whole: a new file under the name, a link replaced and the file it
// pointed to left alone
TEST_F(OutputsTest, SetupWriteReplacesTheNameAndNeverWritesThroughALink) {
    const std::string cfg = dir + "/x.cfg", target = dir + "/elsewhere.cfg";
    std::ofstream(cfg) << "old";
    struct stat before {}, after {};
    ASSERT_EQ(stat(cfg.c_str(), &before), 0);
    ASSERT_EQ(zmx({"setup", "write", cfg, "--page-flip", "0"}).exitCode, 0);
    ASSERT_EQ(stat(cfg.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file, put in place whole";
    EXPECT_NE(test_ReadFile(cfg).find("[SYST]"), std::string::npos);
    std::ofstream(target) << "not a setup file";
    fs::remove(cfg);
    ASSERT_EQ(symlink("elsewhere.cfg", cfg.c_str()), 0);
    ASSERT_EQ(zmx({"setup", "write", cfg}).exitCode, 0);
    EXPECT_FALSE(fs::is_symlink(cfg));
    EXPECT_EQ(test_ReadFile(target), "not a setup file");
    CommandResult shown = zmx({"setup", "show", cfg});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
}

// an export ended by a signal leaves the file it would have replaced, and nothing beside it: the
// export is held where it opens a FIFO that nobody reads, its first output already under way
TEST_F(OutputsTest, AnInterruptedExportLeavesTheOldFile) {
    const std::string fifo = dir + "/nobody-reads.y4m";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string out = dir + "/out.raw";
        std::ofstream(out) << "the old frames";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(test_ZmxBin(), test_ZmxBin(), "export", video.c_str(), "--frames-raw", out.c_str(), "--y4m",
                  fifo.c_str(), "--quiet", (char*)nullptr);
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 2000 && !started; ++i) {
            started = !noTemporary(dir);
            if (!started) usleep(5000);
        }
        EXPECT_TRUE(started);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(test_ReadFile(out), "the old frames");
        EXPECT_TRUE(noTemporary(dir));
    }
}
}  // namespace
