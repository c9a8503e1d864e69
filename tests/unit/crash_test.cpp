// Exception handling: the fault hook, the stage rules and the processor-context dump.
#include "engine_reset.h"
#include "memory/memory.h"
#include "platform/plat_crash.h"
#include "platform/platform.h"
#include "sys/crash.h"
#include "sys/dump.h"
#include "sys/system.h"

#include "paths.h"
#include "run_command.h"
#include "text_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Drives real memory faults and hand-made processor contexts through sys_ExceptionFilter and
// checks the text dump, the messages on stderr and the exit code. Most cases fault in a child
// forked by EXPECT_EXIT, which inherits the file name, clock and switches set by the parent; the
// dump file then stays on disk for the parent to read. Settings therefore have to be made before
// EXPECT_EXIT, and nothing a child changes in memory comes back. The remaining cases call the date
// arithmetic, the formatter and the memory dump directly, or start the real player and inspect the
// files it leaves.
extern "C" char __executable_start;

namespace {
constexpr int64_t kJuly3rd1999Late = 931044600;   // 1999-07-03 23:30 UTC, already the 4th east of Greenwich
// Matches a %08lx value: padded to eight digits, but up to sixteen when a 64-bit value needs them.
const std::string kWord = "[0-9a-f]{8,}";

struct CrashTest : testing::Test {
    std::string dumpPath;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        dumpPath = test_TempDir() + "/SYSDUMP.TXT";
        dump_SetFileName(dumpPath.c_str());
        // Without a pinned clock the date in the dump's first line would change from day to day.
        dump_SetClockForTest(kJuly3rd1999Late);
    }
    void TearDown() override { crash_ResetForTest(); }
};


// Opening follows links, so a link whose target is absent counts as no file.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// known values in the registers, then a store through a null pointer
[[noreturn]] void faultWithKnownRegisters() {
#if defined(__x86_64__)
    // The xor on ecx clears all 64 bits of rcx, so the last instruction stores to address 0 while
    // the other registers still hold their patterns. The clobber list matters because the compiler
    // may be keeping its own values in them, rbx included.
    __asm__ volatile(
        "movabs $0x1111111111111111, %%rax\n\t"
        "movabs $0x2222222222222222, %%rbx\n\t"
        "movabs $0x3333333333333333, %%rdx\n\t"
        "movabs $0x4444444444444444, %%rsi\n\t"
        "movabs $0x5555555555555555, %%rdi\n\t"
        "xor %%ecx, %%ecx\n\t"
        "movq %%rax, (%%rcx)\n\t" ::
            : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "memory");
#else
    *static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) = 1;
#endif
    // Reached only if the store did not fault; SIGABRT then fails the tests that wait for exit
    // code 1.
    std::abort();
}

void faultNow() { faultWithKnownRegisters(); }

// POSIX TZ counts west as positive, so JST-9 is nine hours east: 23:30 on July 3rd becomes 08:30
// on the 4th. A dump that used local time would print 7/4/1999. The zone is changed in the forked
// child alone.
void runFaultInLocalTimeEastOfGreenwich() {
    setenv("TZ", "JST-9", 1);
    tzset();
    sys_RunUnderCrashHook(faultNow);
}

// std::stoul throws on text without digits, so callers match the line against a pattern first.
unsigned long hex(const std::string& s) { return std::stoul(s, nullptr, 16); }

TEST_F(CrashTest, FaultWritesTheContextDumpAndEndsWithCodeOne) {
    // Exit code 1 means the filter ended the process itself; an unhandled fault would show as
    // death by a signal. The last argument is a regular expression searched for in the child's
    // stderr.
    EXPECT_EXIT(runFaultInLocalTimeEastOfGreenwich(), testing::ExitedWithCode(1),
                "sys_DumpException: System context dumped to file: " + dumpPath + "\n");
    std::string text = test_ReadFile(dumpPath);
    std::vector<std::string> l = test_Lines(text);
    // Fifteen lines up to and including the "Stack:" heading, then 64 stack words at eight a line:
    // 15 + 8 = 23.
    ASSERT_EQ(l.size(), 23u);
    EXPECT_EQ(l[0], "Context dump of ZMX Player 3.50.00 on 7/3/1999 ");
    EXPECT_EQ(l[1], "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[2], m, std::regex("Adjusted RIP: (" + kWord + ")h")));
    unsigned long adjustedIp = hex(m[1]);
    ASSERT_TRUE(std::regex_match(l[3], std::regex("  \\(RIP\\): ([0-9a-f]{2} ){7}[0-9a-f]{2}")));
    // a forked child has our layout: the bytes shown are the code at base + the adjusted address
    volatile uintptr_t codeAt = uintptr_t(&__executable_start) + adjustedIp;
    uint8_t code[8];
    // The address passes through a volatile, which hides from the compiler that this eight-byte
    // read starts from a symbol declared as a single char.
    std::memcpy(code, reinterpret_cast<const void*>(codeAt), sizeof code);
    char expectBytes[64];
    std::snprintf(expectBytes, sizeof expectBytes, "  (RIP): %02x %02x %02x %02x %02x %02x %02x %02x",
                  code[0], code[1], code[2], code[3], code[4], code[5], code[6], code[7]);
    EXPECT_EQ(l[3], expectBytes);
    // Each of the first three words has an outer group that includes its space and an inner one
    // without it, so the bare words are groups 2, 4, 6 and 7.
    const std::regex headStack("  Stack: ((" + kWord + ") )((" + kWord + ") )((" + kWord + ") )(" + kWord + ")");
    std::vector<unsigned long> head;
    for (int i : {4, 5}) {
        ASSERT_TRUE(std::regex_match(l[i], m, headStack)) << l[i];
        for (int g : {2, 4, 6, 7}) head.push_back(hex(m[g]));
    }
    EXPECT_EQ(l[6], "");
#if defined(__x86_64__)
    // The prefix is 17 characters: nine for the label and its space, eight for three bytes. 48 89
    // 01 encodes the movq, so RIP must point at the faulting instruction and not past it.
    EXPECT_EQ(l[3].substr(0, 17), "  (RIP): 48 89 01");   // the store through rcx
    EXPECT_EQ(l[7], "RAX: 1111111111111111  RBX: 2222222222222222");
    EXPECT_EQ(l[8], "RCX: 00000000  RDX: 3333333333333333");
    EXPECT_EQ(l[9], "RSI: 4444444444444444  RDI: 5555555555555555");
    EXPECT_EQ(l[12], " CS: 00000033   SS: 0000002b");   // the user selectors of this system
#endif
    ASSERT_TRUE(std::regex_match(l[10], std::regex("RBP: " + kWord + "  RSP: " + kWord)));
    ASSERT_TRUE(std::regex_match(l[11], m, std::regex("RIP: (" + kWord + ")  Flg: " + kWord)));
    // Ties the two forms of the address together: the full RIP less the load base has to be the
    // adjusted one printed near the top.
    EXPECT_EQ(hex(m[1]) - uintptr_t(&__executable_start), adjustedIp);
    EXPECT_EQ(l[13], "");
    EXPECT_EQ(l[14], "Stack:");
    // A space follows each word, the eighth too, so these lines end in a space.
    const std::regex stackLine("(" + kWord + " ){8}");
    std::vector<unsigned long> words;
    for (std::size_t i = 15; i < 23; ++i) {
        ASSERT_TRUE(std::regex_match(l[i], stackLine)) << l[i];
        std::stringstream s(l[i]);
        for (std::string w; s >> w;) words.push_back(hex(w));
    }
    // The comparison below subtracts in unsigned arithmetic, as the dump must: a stack word
    // smaller than the base wraps to a large value, and both sides have to wrap alike.
    ASSERT_EQ(words.size(), 64u);
    // the first eight words again, less the code base
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(head[i], words[i] - uintptr_t(&__executable_start));
    EXPECT_NE(text.back(), '\n');   // the file ends after the last word
}

TEST_F(CrashTest, StackWordsSettingGivesLinesOfEight) {
    struct Case {
        uint32_t words;
        std::vector<std::size_t> perLine;
    };
    // 20 words make two full lines and one of four; 0 leaves the heading with nothing under it.
    const Case cases[] = {{64, {8, 8, 8, 8, 8, 8, 8, 8}}, {20, {8, 8, 4}}, {1, {1}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Otherwise a child that wrote nothing would pass on the dump of the case before.
        std::remove(dumpPath.c_str());
        dump_SetStackWords(c.words);
        EXPECT_EXIT(sys_RunUnderCrashHook(faultNow), testing::ExitedWithCode(1), "dumped to file");
        std::string text = test_ReadFile(dumpPath);
        // The newline in the pattern skips the two earlier "  Stack:" lines, which are indented;
        // at + 1 then drops it again.
        std::size_t at = text.find("\nStack:");
        ASSERT_NE(at, std::string::npos);
        std::vector<std::string> l = test_Lines(text.substr(at + 1));
        ASSERT_EQ(l.size(), c.perLine.size() + 1);
        for (std::size_t i = 0; i < c.perLine.size(); ++i) {
            std::stringstream s(l[i + 1]);
            std::size_t n = 0;
            // Extraction splits on whitespace, so the space after the last word adds no empty
            // word.
            for (std::string w; s >> w;) ++n;
            EXPECT_EQ(n, c.perLine[i]);
        }
    }
}

// the dump works out the date itself (no time-zone database inside the fault handler)
TEST_F(CrashTest, DumpDateIsTheCalendarDateInUniversalTime) {
    struct Case {
        int64_t seconds;
        unsigned month, day, year;
    };
    // The pairs sit on either side of day boundaries. For 2100 the first time is noon on February
    // 28th, and twelve hours later it must already be March 1st.
    const Case cases[] = {
        {0, 1, 1, 1970},
        {kJuly3rd1999Late, 7, 3, 1999},
        {946684799, 12, 31, 1999},
        {951782400, 2, 29, 2000},    // a leap day of a year divisible by 400
        {951868799, 2, 29, 2000},
        {951868800, 3, 1, 2000},
        {2147483648, 1, 19, 2038},   // past 32-bit seconds
        {4107499200, 2, 28, 2100},   // 2100 has no leap day
        {4107542400, 3, 1, 2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        dump_SetClockForTest(c.seconds);
        DumpDate d = dump_UtcDate();
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.year, c.year);
    }
    // every day to 2200, at the last second of the day, against the C library
    for (int64_t s = 86399; s < 7258118400; s += 86400) {
        dump_SetClockForTest(s);
        std::time_t t = std::time_t(s);
        std::tm utc{};
        gmtime_r(&t, &utc);
        DumpDate d = dump_UtcDate();
        // tm_year counts from 1900 and tm_mon from 0. ASSERT stops at the first wrong day; the
        // loop covers some 84,000 of them.
        ASSERT_EQ(d.year, unsigned(utc.tm_year + 1900)) << s;
        ASSERT_EQ(d.month, unsigned(utc.tm_mon + 1)) << s;
        ASSERT_EQ(d.day, unsigned(utc.tm_mday)) << s;
    }
}

TEST_F(CrashTest, WithContextDumpsOffNoFileAndNoSecondBox) {
    // Turning dumps off drops the file and its message, but the fault must still end the process
    // with code 1.
    dump_SetContextDumps(false);
    EXPECT_EXIT(sys_RunUnderCrashHook(faultNow), testing::ExitedWithCode(1),
                testing::Not(testing::HasSubstr("sys_DumpException")));
    EXPECT_FALSE(fileExists(dumpPath));
}

TEST_F(CrashTest, DumpFileThatCannotBeOpenedIsReportedAndTheProgramStillEnds) {
    // The folder "missing" is never created, so opening a file in it fails.
    dump_SetFileName((test_TempDir() + "/missing/SYSDUMP.TXT").c_str());
    EXPECT_EXIT(sys_RunUnderCrashHook(faultNow), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("SysMgr sys_DumpException: System Dump file could not be opened.\n"),
                               testing::Not(testing::HasSubstr("dumped to file"))));
}

// Both dumps are written to a new file renamed over the name: a link planted under the name is
// replaced, so neither the file it points to nor a dangling link's target is written.
TEST_F(CrashTest, DumpsReplaceALinkPlantedUnderTheirNameInsteadOfFollowingIt) {
    // The context dump is written by a forked child and the memory dump by this process. Lambdas
    // without captures convert to the plain function pointer.
    struct Dumper {
        const char* what;
        void (*write)();
        const char* firstLine;
    };
    const Dumper dumpers[] = {
        {"context dump", [] { EXPECT_EXIT(sys_RunUnderCrashHook(faultNow), testing::ExitedWithCode(1), ""); },
         "Context dump of ZMX Player 3.50.00 on 7/3/1999 "},
        {"memory dump", [] { mem_DumpInfoToFile(); }, "Memory Dump for ZMX Player"},
    };
    struct Plant {
        const char* what;
        bool victimExists;
    };
    const Plant plants[] = {{"link to a file", true}, {"dangling link", false}};
    for (const Dumper& d : dumpers) {
        for (const Plant& p : plants) {
            SCOPED_TRACE(std::string(d.what) + ", " + p.what);
            // Each round needs an empty folder: symlink fails if the name is taken, and the entry
            // count below would include leftovers.
            std::string dir = test_TempDir();
            std::string victim = dir + "/victim.txt";
            std::string name = dir + "/SYSDUMP.TXT";
            if (p.victimExists) {
                // The temporary stream closes at the end of the statement, so the text is on disk
                // before the dump runs.
                std::ofstream(victim) << "precious";
                chmod(victim.c_str(), 0600);
            }
            ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
            dump_SetFileName(name.c_str());
            d.write();
            if (p.victimExists) EXPECT_EQ(test_ReadFile(victim), "precious");
            else EXPECT_FALSE(fileExists(victim));
            struct stat st;
            // lstat looks at the name itself; stat would follow a surviving link and report the
            // type of its target.
            ASSERT_EQ(lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(test_Lines(test_ReadFile(name)).at(0), d.firstLine);
            // nothing is left beside the dump
            int entries = 0;
            // If the folder cannot be opened the loop is skipped, entries stays 0 and the count
            // below fails.
            for (DIR* dirp = opendir(dir.c_str()); dirp;) {
                const dirent* e = readdir(dirp);
                if (!e) {
                    closedir(dirp);
                    break;
                }
                // Passes over "." and "..", which readdir returns as well.
                if (e->d_name[0] != '.') ++entries;
            }
            // With a victim there are two files, it and the dump; with a dangling link the dump
            // stands alone.
            EXPECT_EQ(entries, p.victimExists ? 2 : 1);
        }
    }
}

// the dump's own formatting (the C library's may not be used in the fault handler) writes what
// snprintf writes for every conversion the dumps use
TEST_F(CrashTest, TheDumpFormatsAsTheCLibraryWould) {
    std::string path = test_TempDir() + "/formats.txt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The values cover padding (0x2b gives 0000002b), exactly eight digits (0xdeadbeef) and more
    // digits than the minimum width, which must not be cut.
    const unsigned long words[] = {0, 1, 0x2b, 0xdeadbeef, 0x1111111111111111ul, ~0ul};
    std::string expected;
    char text[256];
    for (unsigned long w : words) {
        dump_Printf(fd, "RAX: %08lx  RBX: %08lx\n", w, w / 3);
        std::snprintf(text, sizeof text, "RAX: %08lx  RBX: %08lx\n", w, w / 3);
        expected += text;
        dump_Printf(fd, "  (RIP): %02lx %lx|", w & 0xff, w);
        std::snprintf(text, sizeof text, "  (RIP): %02lx %lx|", w & 0xff, w);
        expected += text;
    }
    dump_Printf(fd, "Context dump of %s %s on %u/%u/%u \n\n", "ZMX Player", "3.50.00", 7u, 3u, 1999u);
    std::snprintf(text, sizeof text, "Context dump of %s %s on %u/%u/%u \n\n", "ZMX Player", "3.50.00", 7u, 3u, 1999u);
    expected += text;
    // Expected text: "-42 0 4294967295%", which covers the sign, a lone zero, the largest 32-bit
    // value and the escaped percent sign.
    dump_Printf(fd, "%d %d %u%%", -42, 0, 4294967295u);
    std::snprintf(text, sizeof text, "%d %d %u%%", -42, 0, 4294967295u);
    expected += text;
    ::close(fd);
    EXPECT_EQ(test_ReadFile(path), expected);
}

void printUninit() { std::fputs("uninit ran\n", stderr); }

TEST_F(CrashTest, FaultWhileDumpingEndsThroughTheOrderlyExit) {
    // a context whose stack pointer points nowhere: reading the stack faults inside the filter
    static PlatCrashContext broken{};
    // Points at real code, so the instruction bytes can be read and the dump gets as far as the
    // stack before it faults.
    broken.ip = reinterpret_cast<uintptr_t>(&faultNow);
    broken.sp = 16;
    // The filter is called by hand, but it is also installed first, so that the fault it raises
    // while reading address 16 comes back to it. That second entry has to leave by the path that
    // runs the uninit routines.
    EXPECT_EXIT(
        {
            sys_RegisterUninit(printUninit);
            plat().crash->install(sys_ExceptionFilter);
            sys_ExceptionFilter(&broken);
        },
        testing::ExitedWithCode(1),
        testing::AllOf(testing::HasSubstr("uninit ran"), testing::Not(testing::HasSubstr("dumped to file"))));
    // the dump stays as far as it was written
    std::vector<std::string> l = test_Lines(test_ReadFile(dumpPath));
    // Title, blank line, adjusted address and instruction bytes; the first stack line would have
    // been the fifth.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "Context dump of ZMX Player 3.50.00 on 7/3/1999 ");
    EXPECT_EQ(l[3].substr(0, 9), "  (RIP): ");
}

// a store to a page that may not be touched: a real fault, and no undefined behaviour
void faultInExitHook() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    *static_cast<volatile int*>(page) = 2;
}

TEST_F(CrashTest, FaultDuringTheFinalExitEndsTheProcessAtOnce) {
    // The first fault completes its dump and goes on to the exit hook, which faults in turn. Code
    // 1 without "uninit ran" shows that the process stopped there and did not go through the
    // uninit routines.
    EXPECT_EXIT(
        {
            sys_RegisterUninit(printUninit);
            sys_SetExitHook(faultInExitHook);
            sys_RunUnderCrashHook(faultNow);
        },
        testing::ExitedWithCode(1),
        testing::AllOf(testing::HasSubstr("dumped to file"), testing::Not(testing::HasSubstr("uninit ran"))));
}

TEST_F(CrashTest, StageRisesOnlyInTheFilterAndAReturningRoutineEndsNormally) {
    EXPECT_EQ(sys_ExceptionStage(), 0u);
    // EXPECT_EXIT fails if its statement returns, so this also shows that sys_RunUnderCrashHook
    // ends the process itself after a normal return.
    EXPECT_EXIT(sys_RunUnderCrashHook([] {}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            sys_SetExitHook([] { std::fprintf(stderr, "stage %u\n", sys_ExceptionStage()); });
            sys_RunUnderCrashHook(faultNow);
        },
        testing::ExitedWithCode(1), "stage 2\n");
}

// the player itself, told by the headless backend to fault as soon as its hook is in place
TEST_F(CrashTest, ThePlayerFaultingOnPurposeWritesTheDumpInItsFolder) {
    std::string dir = test_TempDir();
    pid_t pid = fork();
    if (pid == 0) {
        // The dump is expected under the relative name SYSDUMP.TXT, hence the change of folder.
        // Codes 126 and 127 keep a failed setup or exec apart from the player's own 1, and _exit
        // skips the exit handlers inherited from the test program.
        if (chdir(dir.c_str()) != 0 || !std::freopen("stderr.txt", "w", stderr)) _exit(126);
        setenv("ZMX_PLATFORM", "headless", 1);
        setenv("ZMX_LOG", "log.txt", 1);
        setenv("ZMX_TEST_FAULT", "segv", 1);
        // exec replaces the process image, so a clock set with dump_SetClockForTest would be lost;
        // the environment carries over.
        setenv("ZMX_DUMP_CLOCK", std::to_string(kJuly3rd1999Late).c_str(), 1);
        setenv("TZ", "JST-9", 1);
        // A pending alarm survives exec: a hung player is killed by SIGALRM, and the WIFEXITED
        // check then fails instead of the test waiting for ever.
        alarm(30);
        execl(test_ZmxplayBin(), test_ZmxplayBin(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(test_ReadFile(dir + "/stderr.txt"),
                testing::HasSubstr("sys_DumpException: System context dumped to file: SYSDUMP.TXT\n"));
    std::vector<std::string> log = test_Lines(test_ReadFile(dir + "/log.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "exit 1");

    std::vector<std::string> l = test_Lines(test_ReadFile(dir + "/SYSDUMP.TXT"));
    ASSERT_EQ(l.size(), 23u);
    EXPECT_EQ(l[0], "Context dump of ZMX Player 3.50.00 on 7/3/1999 ");
    // The player's register values are not known here, so only the form of each line is checked.
    const char* shapes[] = {
        "",
        "Adjusted RIP: [0-9a-f]{8,}h",
        "  \\(RIP\\): ([0-9a-f]{2} ){7}[0-9a-f]{2}",
        "  Stack: ([0-9a-f]{8,} ){3}[0-9a-f]{8,}",
        "  Stack: ([0-9a-f]{8,} ){3}[0-9a-f]{8,}",
        "",
        "RAX: [0-9a-f]{8,}  RBX: [0-9a-f]{8,}",
        "RCX: [0-9a-f]{8,}  RDX: [0-9a-f]{8,}",
        "RSI: [0-9a-f]{8,}  RDI: [0-9a-f]{8,}",
        "RBP: [0-9a-f]{8,}  RSP: [0-9a-f]{8,}",
        "RIP: [0-9a-f]{8,}  Flg: [0-9a-f]{8,}",
        " CS: [0-9a-f]{8}   SS: [0-9a-f]{8}",
        "",
        "Stack:",
    };
    // The shapes start at the second line: entry 0 is matched with l[1] and entry 13 with l[14],
    // the heading before the stack words.
    for (std::size_t i = 0; i < std::size(shapes); ++i)
        EXPECT_TRUE(std::regex_match(l[i + 1], std::regex(shapes[i]))) << i + 1 << ": " << l[i + 1];
    for (std::size_t i = 15; i < 23; ++i)
        EXPECT_TRUE(std::regex_match(l[i], std::regex("([0-9a-f]{8,} ){8}"))) << l[i];
}
}
