// Shared by the fuzz targets: the engine runs headless, and a fatal report (which ends the
// program through the exit path) ends only the current input.
#pragma once

#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/system.h"

#include <cstdio>
#include <cstdlib>

struct FuzzExit {
    int code;
};

[[noreturn]] inline void fuzz_ExitHandler(int code) { throw FuzzExit{code}; }

// once per process: headless backend, exits turned into FuzzExit, message boxes kept quiet
inline void fuzz_Init() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("ZMX_PLATFORM", "headless", 1);
    plat_Select("headless");
    hl_SetExitHandler(fuzz_ExitHandler);
    mem_KeepArena(true);
    // message boxes would flood the fuzzer's output
    hl_SetQuiet(!std::getenv("ZMX_FUZZ_VERBOSE"));
}

// runs one input; a fatal report is an ordinary end
template <typename Fn> void fuzz_Run(Fn&& fn) {
    fuzz_Init();
    sys_ResetForTest();
    try {
        fn();
    } catch (const FuzzExit&) {
    }
}
