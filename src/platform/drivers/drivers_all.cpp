// The table of backends of the player and the tests: the window system's (SDL) first, so that
// it is the one used unless ZMX_PLATFORM names another.
#include "platform/platform.h"

extern const PlatformDriver g_sdlDriver;
extern const PlatformDriver g_headlessDriver;

extern const PlatformDriver* const g_platDrivers[];
const PlatformDriver* const g_platDrivers[] = {&g_sdlDriver, &g_headlessDriver, nullptr};
