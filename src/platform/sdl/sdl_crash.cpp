// The SDL backend's crash facility: the POSIX signal hook.
#include "platform/plat_crash.h"
#include "platform/posix/posix_crash.h"

extern const PlatCrash g_sdlCrash;
const PlatCrash g_sdlCrash = {
    .install = posix_InstallCrashHandler,
    .remove = posix_RemoveCrashHandler,
    .codeBase = posix_CodeBase,
    .utcNow = posix_UtcNow,
    .exitNow = posix_ExitNow,
};
