// Diagnostic dumps: the dump settings, the text writer both dumps use, the dump clock and the
// processor-context dump.
#pragma once

#include <cstdint>

struct PlatCrashContext;

// the dump file name in force: the one set, or "SYSDUMP.TXT"
const char* dump_FileName();
// sets the dump file name (null: back to "SYSDUMP.TXT"); the text is copied, cut to 255 characters
void dump_SetFileName(const char* name);
// the number of stack words at the end of a context dump (64 at start)
uint32_t dump_StackWords();
void dump_SetStackWords(uint32_t words);
// whether a processor fault writes a context dump (on at start)
bool dump_ContextDumpsOn();
void dump_SetContextDumps(bool on);

// opens a dump file for writing (and reading): a new file beside the name, renamed over the name
// at once, so that a link or a file planted under the name is replaced, never written through;
// -1 if refused
int dump_Open(const char* name);
// formats into a fixed buffer on the stack and writes it; no heap is touched and no C library
// formatting is used (only %s, %u, %d and %x, with a zero-padded width and l)
void dump_Printf(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
// closes a dump file
void dump_Close(int fd);
// a four-character tag, most significant byte first, each byte below 32 shown as '-'
void dump_TagText(uint32_t tag, char out[5]);

struct DumpDate {
    unsigned month, day, year;
};
// today's date in universal time (or the date the test clock is set to)
DumpDate dump_UtcDate();
// sets the dump clock to seconds since 1970 (universal time); a negative value restores the system clock
void dump_SetClockForTest(int64_t seconds);

// writes the processor context of a fault to the named file (null: "SYSDUMP.TXT") and tells the
// user where it went; reading the code or the stack may fault again, which the filter handles
void sys_DumpException(const PlatCrashContext* info, const char* name);

// returns the settings and the clock to their start state
void dump_ResetForTest();
