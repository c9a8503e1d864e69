// The headless backend's process end: the exit code goes to the log before the process ends.
#include "platform/headless/headless.h"
#include "platform/process.h"

#include <cstdlib>

namespace {
[[noreturn]] void hl_Exit(int code) {
    hl_Log("exit " + std::to_string(code));
    std::exit(code);
}
}

extern const PlatProcess g_hlProcess;
const PlatProcess g_hlProcess{hl_Exit};
