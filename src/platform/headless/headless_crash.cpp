// The headless backend's crash facility: the POSIX signal hook, plus two test settings.
// ZMX_TEST_FAULT (segv, fpe, ill or bus) makes the program fault on purpose as soon as the hook
// is in place; ZMX_DUMP_CLOCK (seconds since 1970) is the time the dumps give.
#include "platform/plat_crash.h"
#include "platform/posix/posix_crash.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {
// real faults, made without undefined behaviour so that a sanitized build faults the same way
void hl_FaultOnPurpose(const char* kind) {
    if (std::strcmp(kind, "segv") == 0) {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
    } else if (std::strcmp(kind, "fpe") == 0) {
#if defined(__x86_64__)
        __asm__ volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidiv %%ecx" ::: "eax", "ecx", "edx");
#else
        std::raise(SIGFPE);
#endif
    } else if (std::strcmp(kind, "ill") == 0) {
        __builtin_trap();
    } else if (std::strcmp(kind, "bus") == 0) {
        std::raise(SIGBUS);
    }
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
const PlatCrash g_hlCrash = {
    .install = hl_InstallCrash,
    .remove = posix_RemoveCrashHandler,
    .codeBase = posix_CodeBase,
    .utcNow = hl_UtcNow,
    .exitNow = posix_ExitNow,
};
