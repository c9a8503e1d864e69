// Shared by the fuzz targets: the engine runs headless, and a fatal report (which ends the
// program through the exit path) ends only the current input.
#pragma once

#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sys/dump.h"
#include "sys/system.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
    // a memory dump (the arena run out) goes to a folder of this process, never into the folder
    // the fuzzer was started in
    // (the folder goes at the end unless a dump is in it)
    static char dumps[] = "/tmp/zmx-fuzz-dumps-XXXXXX";
    if (mkdtemp(dumps)) {
        dump_SetFileName((std::string(dumps) + "/SYSDUMP.TXT").c_str());
        std::atexit([] { rmdir(dumps); });
    }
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

// writes the bytes to a file of this process under /dev/shm (or /tmp), whose name ends in suffix,
// so that an input goes through the file layer as a real file would; empty if it cannot
inline std::string fuzz_WriteFile(const char* suffix, const uint8_t* data, size_t size) {
    static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = dir + "/zmx-fuzz-" + std::to_string(getpid()) + suffix;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return {};
    return path;
}
