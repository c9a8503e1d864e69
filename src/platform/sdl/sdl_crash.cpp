// The SDL backend's crash facility: the POSIX signal hook.
#include "platform/crash.h"
#include "platform/posix/posix_crash.h"

extern const PlatCrash g_sdlCrash;
const PlatCrash g_sdlCrash{posix_InstallCrashHandler, posix_RemoveCrashHandler, posix_CodeBase,
                           posix_UtcNow, posix_ExitNow};
