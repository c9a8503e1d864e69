// Diagnostic dumps: the dump settings, the text writer both dumps use, and the dump clock.
#include "shell/dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* kDefaultDumpName = "SYSDUMP.TXT";
constexpr uint32_t kDefaultStackWords = 64;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kLineSize = 512;   // the longest line a dump writes is well below this

struct Dump {
    char fileName[kNameSize];   // empty: none set
    uint32_t stackWords = kDefaultStackWords;
    bool contextDumpsOn = true;
    int64_t testClock = -1;     // seconds since 1970; negative: the system clock
} s_dump;
}

const char* dump_FileName() { return s_dump.fileName[0] ? s_dump.fileName : kDefaultDumpName; }

void dump_SetFileName(const char* name) {
    s_dump.fileName[0] = '\0';
    if (name) std::snprintf(s_dump.fileName, kNameSize, "%s", name);
}

uint32_t dump_StackWords() { return s_dump.stackWords; }
void dump_SetStackWords(uint32_t words) { s_dump.stackWords = words; }
bool dump_ContextDumpsOn() { return s_dump.contextDumpsOn; }
void dump_SetContextDumps(bool on) { s_dump.contextDumpsOn = on; }

int dump_Open(const char* name) { return ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

void dump_Printf(int fd, const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    std::size_t left = std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1;
    const char* p = line;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w <= 0) return;   // a full disk leaves the dump as far as it got
        p += w;
        left -= std::size_t(w);
    }
}

void dump_Close(int fd) { ::close(fd); }

void dump_TagText(uint32_t tag, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (24 - 8 * i)) & 0xff);
        out[i] = (unsigned char)c < 32 ? '-' : c;
    }
    out[4] = '\0';
}

DumpDate dump_UtcDate() {
    std::time_t now = s_dump.testClock >= 0 ? std::time_t(s_dump.testClock) : std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday), unsigned(utc.tm_year + 1900)};
}

void dump_SetClockForTest(int64_t seconds) { s_dump.testClock = seconds; }

void dump_ResetForTest() { s_dump = Dump{}; }
