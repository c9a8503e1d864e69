// The table of backends of programs that never open a window (the zmx tool): headless alone.
#include "platform/platform.h"

extern const PlatformDriver g_headlessDriver;

extern const PlatformDriver* const g_platDrivers[];
const PlatformDriver* const g_platDrivers[] = {&g_headlessDriver, nullptr};
