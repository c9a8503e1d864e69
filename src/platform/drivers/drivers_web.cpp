// The table of backends of the player in a browser: the web backend alone.
#include "platform/platform.h"

extern const PlatformDriver g_webDriver;

extern const PlatformDriver* const g_platDrivers[];
const PlatformDriver* const g_platDrivers[] = {&g_webDriver, nullptr};
