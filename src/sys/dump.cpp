// Diagnostic dumps: the dump settings, the text writer both dumps use, the dump clock and the
// processor-context dump. Everything here runs inside the fault handler too, so the writer
// formats on the stack and writes with the system's own calls, never touching the heap.
#include "sys/dump.h"

#include "platform/plat_crash.h"
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "sys/system.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* kDefaultDumpName = "SYSDUMP.TXT";
constexpr uint32_t kDefaultStackWords = 64;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kLineSize = 512;   // the longest line a dump writes is well below this
constexpr int kCodeBytes = 8;               // instruction bytes shown at the fault
constexpr int kHeadStackWords = 8;          // stack words shown relative to the code base
constexpr uint32_t kStackWordsPerLine = 8;
constexpr int64_t kSecondsPerDay = 86400;
constexpr const char* kDumpOpenFailed = "System Dump file could not be opened.";
constexpr const char* kDumpOpenCaption = "SysMgr sys_DumpException";
constexpr const char* kDumpedText = "System context dumped to file: %s\n";
constexpr const char* kDumpedCaption = "sys_DumpException";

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

namespace {
constexpr int kFreshNameTries = 100;      // new names tried when one is taken
constexpr std::size_t kSuffixSize = 32;   // ".part" and the digits of a number

// appends the decimal digits of value; only plain stores, so that the fault handler may call it
char* dump_AppendNumber(char* at, unsigned long value) {
    char digits[24];
    int n = 0;
    do digits[n++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}
}

// The dump is written to a file that did not exist before (never through a link, never into a
// file planted under the name), renamed over the name at once: a link of that name is replaced,
// not followed, and a dump cut short by a second fault stays under the name as far as it got.
// open, rename and unlink are all safe inside the fault handler.
int dump_Open(const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= kNameSize) return -1;
    static unsigned long s_serial = 0;
    char part[kNameSize + kSuffixSize];
    for (int i = 0; i < kFreshNameTries; ++i) {
        std::memcpy(part, name, length);
        std::memcpy(part + length, ".part", 5);
        *dump_AppendNumber(part + length + 5, (unsigned long)::getpid() * 1000 + s_serial++ % 1000) = '\0';
        int fd = ::open(part, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        if (::rename(part, name) == 0) return fd;
        ::close(fd);
        ::unlink(part);
        return -1;
    }
    return -1;
}

namespace {
// Formats into out the few conversions the dumps use (%s, %u, %d and %x, with a zero-padded width
// and the l length): the C library's formatting is not among the calls a signal handler may make,
// this uses only plain stores. Returns the length written (cut to size - 1).
std::size_t dump_Format(char* out, std::size_t size, const char* format, va_list args) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        ++f;
        if (*f == '%') {
            put('%');
            continue;
        }
        bool zeros = *f == '0';
        if (zeros) ++f;
        unsigned width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + unsigned(*f - '0');
        bool isLong = *f == 'l';
        if (isLong) ++f;
        if (*f == 's') {
            for (const char* s = va_arg(args, const char*); s && *s; ++s) put(*s);
            continue;
        }
        unsigned long value = 0;
        bool negative = false;
        if (*f == 'd') {
            long v = isLong ? va_arg(args, long) : va_arg(args, int);
            negative = v < 0;
            value = negative ? 0ul - (unsigned long)v : (unsigned long)v;
        } else {
            value = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        }
        const unsigned base = *f == 'x' ? 16 : 10;
        char digits[24];
        unsigned count = 0;
        do digits[count++] = "0123456789abcdef"[value % base];
        while ((value /= base) != 0);
        if (negative) put('-');
        for (unsigned i = count; i < width; ++i) put(zeros ? '0' : ' ');
        while (count > 0) put(digits[--count]);
        if (!*f) break;
    }
    if (size > 0) out[n] = '\0';
    return n;
}
}

namespace {
std::size_t dump_Text(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
std::size_t dump_Text(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::size_t n = dump_Format(out, size, format, args);
    va_end(args);
    return n;
}
}

void dump_Printf(int fd, const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::size_t left = dump_Format(line, sizeof line, format, args);
    va_end(args);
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

// The calendar date by arithmetic alone: the C library's conversion may load the time-zone
// database (locks, heap, files) on its first call, which a fault handler must not risk.
DumpDate dump_UtcDate() {
    int64_t seconds = s_dump.testClock >= 0 ? s_dump.testClock : plat().crash->utcNow();
    int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    // days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras from 0000-03-01
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;   // months from March
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {unsigned(month), unsigned(day), unsigned(year)};
}

void dump_SetClockForTest(int64_t seconds) { s_dump.testClock = seconds; }

namespace {
// the dump reads the faulting program's stack and code as they are, red zones and all
#define DUMP_RAW_READ __attribute__((no_sanitize("address", "hwaddress")))

// a machine word of the faulting program; reading it may fault
DUMP_RAW_READ unsigned long dump_Peek(uint64_t address) {
    return (unsigned long)*reinterpret_cast<const volatile uintptr_t*>(uintptr_t(address));
}
DUMP_RAW_READ unsigned long dump_PeekByte(uint64_t address) {
    return (unsigned long)*reinterpret_cast<const volatile uint8_t*>(uintptr_t(address));
}
}

void sys_DumpException(const PlatCrashContext* info, const char* name) {
    if (!name) name = kDefaultDumpName;
    int fd = dump_Open(name);
    if (fd < 0) {
        plat().dialogs->messageBox(kDumpOpenCaption, kDumpOpenFailed);
        return;
    }
    DumpDate d = dump_UtcDate();
    const unsigned long base = (unsigned long)plat().crash->codeBase();
    const PlatCrashContext& c = *info;
    dump_Printf(fd, "Context dump of %s %s on %u/%u/%u \n\n", kTitle, kVersion, d.month, d.day, d.year);
    dump_Printf(fd, "Adjusted RIP: %08lxh\n", (unsigned long)c.ip - base);
    for (int i = 0; i < kCodeBytes; ++i)
        dump_Printf(fd, i == 0 ? "  (RIP): %02lx " : i < kCodeBytes - 1 ? "%02lx " : "%02lx\n",
                    dump_PeekByte(c.ip + uint64_t(i)));
    for (int i = 0; i < kHeadStackWords; ++i) {
        const char* format = i % 4 == 0 ? "  Stack: %08lx " : i == 3 ? "%08lx\n" : i == 7 ? "%08lx\n\n" : "%08lx ";
        dump_Printf(fd, format, dump_Peek(c.sp + uint64_t(i) * sizeof(uintptr_t)) - base);
    }
    dump_Printf(fd, "RAX: %08lx  RBX: %08lx\n", (unsigned long)c.ax, (unsigned long)c.bx);
    dump_Printf(fd, "RCX: %08lx  RDX: %08lx\n", (unsigned long)c.cx, (unsigned long)c.dx);
    dump_Printf(fd, "RSI: %08lx  RDI: %08lx\n", (unsigned long)c.si, (unsigned long)c.di);
    dump_Printf(fd, "RBP: %08lx  RSP: %08lx\n", (unsigned long)c.bp, (unsigned long)c.sp);
    dump_Printf(fd, "RIP: %08lx  Flg: %08lx\n", (unsigned long)c.ip, (unsigned long)c.flags);
    dump_Printf(fd, " CS: %08lx   SS: %08lx\n\n", (unsigned long)c.cs, (unsigned long)c.ss);
    dump_Printf(fd, "Stack:");
    for (uint32_t i = 0; i < s_dump.stackWords; ++i) {
        if (i % kStackWordsPerLine == 0) dump_Printf(fd, "\n");
        dump_Printf(fd, "%08lx ", dump_Peek(c.sp + uint64_t(i) * sizeof(uintptr_t)));
    }
    dump_Close(fd);
    char text[kNameSize + 64];
    dump_Text(text, sizeof text, kDumpedText, name);
    plat().dialogs->messageBox(kDumpedCaption, text);
}

void dump_ResetForTest() { s_dump = Dump{}; }
