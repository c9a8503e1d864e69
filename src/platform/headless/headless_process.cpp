// The headless backend's process end: the exit code goes to the log before the process ends.
// A harness that runs the engine many times in one process (the fuzzers) installs an exit
// handler instead, which leaves the run without ending the process.
#include "platform/headless/headless.h"
#include "platform/plat_process.h"

#include <cstdlib>

namespace {
HlExitHandler s_exitHandler = nullptr;

[[noreturn]] void hl_Exit(int code) {
    hl_Log("exit " + std::to_string(code));
    if (s_exitHandler) s_exitHandler(code);
    std::exit(code);
}
}

void hl_SetExitHandler(HlExitHandler handler) { s_exitHandler = handler; }

extern const PlatProcess g_hlProcess;
const PlatProcess g_hlProcess = {
    .exit = hl_Exit,
    .ending = nullptr,
    .noteExitCode = nullptr,
};
