// Processor-fault hook over POSIX signals, shared by the backends.
#pragma once

#include "platform/plat_crash.h"

void posix_InstallCrashHandler(PlatCrashHandler handler);
void posix_RemoveCrashHandler();
uintptr_t posix_CodeBase();
int64_t posix_UtcNow();
[[noreturn]] void posix_ExitNow(int code);
