// Outputs: what a name holds decides how it is written; inputs are never written; a failure or an
// ending signal leaves the old file as it was and no temporary file.
#include "files/output.h"

#include "paths.h"
#include "run_command.h"
#include "tmpfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;

// Writes real files through out_Open, out_Write and out_Finish, then looks at what the name holds
// afterwards, at the message and at the folder. The fixture's write() runs that sequence and
// returns an empty string for success, so a case can compare one string; tests that must act
// between the steps hold an Output themselves. The noted inputs outlive a single Output, which is
// why the fixture forgets them around a case. Full and read-only disks come from a small tmpfs,
// and ending signals are raised in forked children so that the test program survives them.
const std::string kNew = "the new content\n";

struct OutputTest : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = test_TempDir();
        out_ForgetInputs();
    }
    void TearDown() override { out_ForgetInputs(); }

    // writes text to name; "" when done, else the message
    std::string write(const std::string& name, const std::string& text, OutMode mode = OutMode::Replace) {
        // The result of out_Write is not looked at, so a failed write has to make out_Finish fail
        // as well, with its reason still in the message.
        Output out;
        if (!out_Open(out, name, mode)) return out.message;
        out_Write(out, text.data(), text.size());
        return out_Finish(out) ? "" : out.message;
    }
    // no temporary file is left in the folder
    bool noTemporary(const std::string& folder) {
        // Looks at the folder itself and not below it; ".part" anywhere in a file name counts as a
        // leftover.
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".part") != std::string::npos) return false;
        return true;
    }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the code under test opens the name.
    void put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
};

// The mask can be read only by setting it, so it is 0 for a moment and then put back. No other
// thread should be creating files between the two calls.
mode_t umaskNow() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

// One kind of name. make prepares it in dir and stores the path in name, then the test writes to
// it, then check looks at the result. When make returns false, errno must still hold the reason,
// because the test prints it.
struct NameCase {
    const char* name;
    std::function<bool(const std::string& dir, std::string& name)> make;   // false: not possible here
    std::function<void(const std::string& dir, const std::string& name)> check;
};

// a regular file, a missing name or a link is replaced by a new file; a device, a FIFO and the
// program's own open files are written into and stay what they are
TEST_F(OutputTest, WhatANameHoldsDecidesHowItIsWritten) {
    // The pipe, the strings and the thread are declared ahead of the table because its lambdas
    // hold references to them.
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string fromFifo, fromPipe;
    std::thread fifoReader;
    const NameCase cases[] = {
        {"missing",
         [&](const std::string& d, std::string& n) { return n = d + "/new.bin", true; },
         [&](const std::string&, const std::string& n) {
             struct stat st {};
             ASSERT_EQ(lstat(n.c_str(), &st), 0);
             EXPECT_TRUE(S_ISREG(st.st_mode));
             // A new file gets the usual mode for its creation: with a mask of 022, 0666 becomes
             // 0644.
             EXPECT_EQ(st.st_mode & 07777, 0666 & ~umaskNow());
             EXPECT_EQ(test_ReadFile(n), kNew);
         }},
        {"regular, its mode kept",
         [&](const std::string& d, std::string& n) {
             n = d + "/old.bin";
             put(n, "old");
             // chmod is not subject to the mask, so the old file has exactly 0640. Under a mask of
             // 022 a new file would have 0644, so finding 0640 later shows that the mode was
             // carried over.
             return chmod(n.c_str(), 0640) == 0;
         },
         [&](const std::string&, const std::string& n) {
             struct stat st {};
             ASSERT_EQ(stat(n.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(test_ReadFile(n), kNew);
         }},
        {"a link to a file: the link is replaced, the file kept",
         [&](const std::string& d, std::string& n) {
             put(d + "/target.bin", "old");
             n = d + "/link.bin";
             // The target is relative and is resolved from the link's own folder, so it means the
             // file just put beside it.
             return symlink("target.bin", n.c_str()) == 0;
         },
         [&](const std::string& d, const std::string& n) {
             struct stat st {};
             // lstat looks at the name itself. stat would follow a link and report a regular file
             // even if the link were still there.
             ASSERT_EQ(lstat(n.c_str(), &st), 0);
             EXPECT_TRUE(S_ISREG(st.st_mode));
             EXPECT_EQ(test_ReadFile(n), kNew);
             EXPECT_EQ(test_ReadFile(d + "/target.bin"), "old");
         }},
        {"a dangling link: nothing made where it points",
         [&](const std::string& d, std::string& n) {
             n = d + "/dangling.bin";
             return symlink("nowhere.bin", n.c_str()) == 0;
         },
         [&](const std::string& d, const std::string& n) {
             EXPECT_EQ(test_ReadFile(n), kNew);
             EXPECT_FALSE(fs::exists(d + "/nowhere.bin"));
         }},
        {"a character device (a copy of /dev/null)",
         [&](const std::string& d, std::string& n) {
             n = d + "/null";
             // Making a device node takes a privilege; without it make returns false and the case
             // is reported as not checked.
             return mknod(n.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         [&](const std::string&, const std::string& n) {
             struct stat st {};
             ASSERT_EQ(lstat(n.c_str(), &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        {"a link to a character device",
         [&](const std::string& d, std::string& n) {
             n = d + "/null-link";
             return mknod((d + "/null2").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && symlink("null2", n.c_str()) == 0;
         },
         [&](const std::string& d, const std::string& n) {
             struct stat st {};
             // Here the link has to survive: the write goes through it to the device, unlike a
             // link to a regular file, which is replaced.
             ASSERT_EQ(lstat(n.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             ASSERT_EQ(lstat((d + "/null2").c_str(), &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        {"a FIFO",
         [&](const std::string& d, std::string& n) {
             n = d + "/fifo";
             if (mkfifo(n.c_str(), 0644) != 0) return false;
             // Opening a FIFO waits for the other end, so the reader has to be running before the
             // write starts. The name is captured by value because the thread outlives this call;
             // fromFifo is a reference and must not be read before the join.
             fifoReader = std::thread([n, &fromFifo] { fromFifo = test_ReadFile(n); });
             return true;
         },
         [&](const std::string&, const std::string& n) {
             // The reader ends when the writer closes the FIFO, and after the join its text can be
             // read.
             fifoReader.join();
             EXPECT_EQ(fromFifo, kNew);
             struct stat st {};
             ASSERT_EQ(lstat(n.c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"one of the program's open files (/dev/fd/N)",
         [&](const std::string&, std::string& n) { return n = "/dev/fd/" + std::to_string(pipeFds[1]), true; },
         [&](const std::string&, const std::string&) {
             // The test's own write end is closed first. The 16 bytes of kNew fit in the pipe's
             // buffer, so the write could finish before anyone read them.
             close(pipeFds[1]);
             // Zero-filled and longer than the 16 bytes expected, so the text is terminated for
             // the comparison below.
             char text[64] = {};
             EXPECT_EQ(read(pipeFds[0], text, sizeof text), ssize_t(kNew.size()));
             EXPECT_EQ(std::string(text), kNew);
         }},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        if (!c.make(dir, name)) {
            std::printf("not checked here: %s (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        EXPECT_EQ(write(name, kNew), "");
        c.check(dir, name);
        EXPECT_TRUE(noTemporary(dir));
    }
    close(pipeFds[0]);
}

TEST_F(OutputTest, WhatCannotBeWrittenIsRefusedWithTheReason) {
    fs::create_directories(dir + "/folder");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = dir + "/socket";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketName.c_str());
    // Binding is enough to leave a socket node at the path; nothing has to listen on it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Where the node cannot be made, its case gets an empty name and the loop passes over it.
    const bool disk = mknod((dir + "/disk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    struct Case {
        std::string name, message;
    } cases[] = {
        {dir + "/folder", "cannot write " + dir + "/folder: Is a directory"},
        {dir + "/missing/x.png", "cannot write " + dir + "/missing/x.png: No such file or directory"},
        {socketName, "cannot write " + socketName + ": a socket is not written into"},
        {disk ? dir + "/disk" : "", "cannot write " + dir + "/disk: a disk device is not written into"},
    };
    for (const Case& c : cases) {
        if (c.name.empty()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.name, kNew), c.message);
        EXPECT_TRUE(noTemporary(dir));
    }
    close(sock);
}

// the output is never one of the inputs, whatever name leads to it
TEST_F(OutputTest, AnInputIsNeverWritten) {
    const std::string input = dir + "/clip.zmx";
    put(input, "the input");
    ASSERT_EQ(symlink("clip.zmx", (dir + "/link.zmx").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), (dir + "/hard.zmx").c_str()), 0);
    // O_APPEND without O_TRUNC leaves the content as it is. The variable hides the function of the
    // same name, hence the :: in the calls.
    const int open = ::open(input.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(open, 0);
    out_NoteInput(input);
    // Comparing paths as text would catch the first name alone. The second spells the path
    // differently, the third is a symbolic link, the hard link is a second name for the same file,
    // and the last reaches it through a descriptor.
    const std::string names[] = {input, dir + "/./clip.zmx", dir + "/link.zmx", dir + "/hard.zmx",
                                 "/dev/fd/" + std::to_string(open)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write(name, kNew), "the output " + name + " is the input " + input + "; name another output");
        EXPECT_EQ(test_ReadFile(input), "the input");
        EXPECT_TRUE(noTemporary(dir));
    }
    ::close(open);
    // With the note gone the same name is accepted, so the refusals came from the note and not
    // from the file.
    out_ForgetInputs();
    EXPECT_EQ(write(input, kNew), "");
}

// a full disk: the message says why; the old file stays and no temporary file is left
TEST_F(OutputTest, AFailedWriteLeavesTheOldFileAsItWas) {
    TestTmpfs small(dir, 1 << 20);
    TEST_NEEDS_TMPFS(small);
    const std::string name = small.dir() + "/big.y4m";
    put(name, "old");
    Output out;
    ASSERT_TRUE(out_Open(out, name));
    const std::string piece(1 << 16, 'x');
    bool written = true;
    // The disk holds 1 MiB and a piece is 64 KiB, so 16 pieces would fill it; 40 pieces, 2.5 MiB,
    // cannot fit. The loop ends at the first write that fails.
    for (int i = 0; i < 40 && written; ++i) written = out_Write(out, piece.data(), piece.size());
    // The failure may show in a write or, if the writes were all accepted, at the finish;
    // out_Finish is called in the second case alone.
    EXPECT_FALSE(written && out_Finish(out));
    EXPECT_EQ(out.message, "cannot write " + name + ": No space left on device");
    out_Abandon(out);
    EXPECT_EQ(test_ReadFile(name), "old");
    EXPECT_TRUE(noTemporary(small.dir()));
    // a read-only folder: the reason too
    ASSERT_TRUE(small.makeReadOnly());
    EXPECT_EQ(write(name, kNew), "cannot write " + name + ": Read-only file system");
}

TEST_F(OutputTest, ADeviceThatFailsSaysWhy) {
    const std::string full = dir + "/full";
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "no device node can be made here";
    // Writes to this node fail as on a full disk, so the reason can be checked without filling
    // one.
    EXPECT_EQ(write(full, kNew), "cannot write " + full + ": No space left on device");
    struct stat st {};
    ASSERT_EQ(lstat(full.c_str(), &st), 0);
    // After the failure the name is still the device: it was neither removed nor replaced by a
    // file.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// a new name is never written over, even when it is taken while the output is written
TEST_F(OutputTest, ANewNameNeverReplacesAFile) {
    const std::string name = dir + "/shot.png";
    put(name, "taken");
    EXPECT_EQ(write(name, kNew, OutMode::CreateNew), "cannot write " + name + ": File exists");
    // The name is freed so that this time the open succeeds.
    std::remove(name.c_str());
    Output out;
    ASSERT_TRUE(out_Open(out, name, OutMode::CreateNew));
    out_Write(out, kNew.data(), kNew.size());
    // The name is taken after the open has passed, so a check made there is not enough. Putting
    // the file in place must itself fail when the name exists; a plain rename would replace it
    // silently.
    put(name, "taken meanwhile");
    EXPECT_FALSE(out_Finish(out));
    EXPECT_EQ(out.error, EEXIST);
    EXPECT_EQ(test_ReadFile(name), "taken meanwhile");
    EXPECT_TRUE(noTemporary(dir));
}

// a signal that ends the program ends it as it would have, less the temporary file; a signal the
// program acts on itself, or one it ignores, leaves the output to be finished
TEST_F(OutputTest, AnEndingSignalLeavesNoTemporaryFile) {
    enum class Before { Default, Handled, Ignored };
    struct Case {
        int signal;
        Before before;
    } cases[] = {
        {SIGINT, Before::Default}, {SIGTERM, Before::Default}, {SIGHUP, Before::Default}, {SIGPIPE, Before::Default},
        {SIGTERM, Before::Handled}, {SIGHUP, Before::Ignored},
    };
    // A handler without captures can reach only static data, and this is the type a handler may
    // write. A forked child changes its own copy, so the value in the parent stays 0 for the next
    // case.
    static volatile sig_atomic_t s_handled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.before == Before::Handled ? ", handled" : c.before == Before::Ignored ? ", ignored" : ""));
        const std::string name = dir + "/out.bin";
        // Put back for each signal, since the cases that finish leave the new content behind.
        put(name, "old");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The program's own choice for the signal is made before the output is opened, so
            // out_Open meets it already in place.
            if (c.before == Before::Handled) signal(c.signal, [](int) { s_handled = 1; });
            if (c.before == Before::Ignored) signal(c.signal, SIG_IGN);
            Output out;
            if (!out_Open(out, name)) _exit(3);
            out_Write(out, kNew.data(), kNew.size());
            // In the default cases the child ends here. Otherwise raise returns after the handler
            // has run, so the flag can be tested at once. The exit codes 3, 4 and 5 tell a failed
            // open, a handler that was not called and a failed finish apart.
            raise(c.signal);
            if (c.before == Before::Handled && !s_handled) _exit(4);
            // _exit leaves without running exit handlers or flushing the output buffers copied
            // from the parent.
            _exit(out_Finish(out) ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.before == Before::Default) {
            // The child must have died of the signal itself; an ordinary exit with some code would
            // not satisfy this.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
            EXPECT_EQ(test_ReadFile(name), "old");
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(test_ReadFile(name), kNew);
        }
        EXPECT_TRUE(noTemporary(dir));
    }
}
}  // namespace
