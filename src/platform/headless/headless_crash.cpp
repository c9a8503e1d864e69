// The headless backend's crash facility: the POSIX signal hook, plus two test settings.
// ZMX_TEST_FAULT (segv, fpe, ill or bus) makes the program fault on purpose as soon as the hook
// is in place; ZMX_DUMP_CLOCK (seconds since 1970) is the time the dumps give.
#include "platform/crash.h"
#include "platform/posix/posix_crash.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
volatile int s_zero = 0;
volatile int* volatile s_nowhere = nullptr;

void hl_FaultOnPurpose(const char* kind) {
    if (std::strcmp(kind, "segv") == 0) *s_nowhere = 1;
    else if (std::strcmp(kind, "fpe") == 0) s_zero = 1 / s_zero;
    else if (std::strcmp(kind, "ill") == 0) __builtin_trap();
    else if (std::strcmp(kind, "bus") == 0) std::raise(SIGBUS);
}

void hl_InstallCrash(PlatCrashHandler handler) {
    posix_InstallCrashHandler(handler);
    if (const char* kind = std::getenv("ZMX_TEST_FAULT")) hl_FaultOnPurpose(kind);
}

int64_t hl_UtcNow() {
    const char* clock = std::getenv("ZMX_DUMP_CLOCK");
    return clock && *clock ? std::strtoll(clock, nullptr, 10) : posix_UtcNow();
}
}

extern const PlatCrash g_hlCrash;
const PlatCrash g_hlCrash{hl_InstallCrash, posix_RemoveCrashHandler, posix_CodeBase, hl_UtcNow,
                          posix_ExitNow};
