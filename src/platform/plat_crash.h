// Crash hook facility: a handler for processor faults that receives a register context.
#pragma once

#include <cstdint>

// the registers at the fault; on x86-64 the 64-bit registers, elsewhere what the machine has (or 0)
struct PlatCrashContext {
    int signal;   // the fault's signal number
    uint64_t ax, bx, cx, dx, si, di, bp, sp, ip, flags;
    uint64_t cs, ss;   // code and stack segment selectors
};

// receives the context of a fault on the thread that installed it; must not return
using PlatCrashHandler = void (*)(const PlatCrashContext* context);

struct PlatCrash {
    // sends segmentation, bus, arithmetic and illegal-instruction faults of the calling thread to
    // the handler, which runs on a stack of its own (so that a stack overflow is caught too) and
    // may fault again itself
    void (*install)(PlatCrashHandler handler);
    // faults take the system's default action again
    void (*remove)();
    // the address at which the program's code begins; code addresses are given relative to it
    uintptr_t (*codeBase)();
    // seconds since 1970 in universal time
    int64_t (*utcNow)();
    // ends the process at once with the code, running no exit handlers; never returns
    void (*exitNow)(int code);
};
