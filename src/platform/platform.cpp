// Backend choice: one lookup at start-up, never an if scattered through the engine.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

extern const PlatformDriver g_sdlDriver;
extern const PlatformDriver g_headlessDriver;

namespace {
const PlatformDriver* const kDrivers[] = {&g_sdlDriver, &g_headlessDriver};
const PlatformDriver* s_driver = nullptr;
}

void plat_Select(const char* name) {
    s_driver = &g_sdlDriver;
    for (const PlatformDriver* d : kDrivers)
        if (name && std::strcmp(d->name, name) == 0) s_driver = d;
}

const PlatformDriver& plat() {
    if (!s_driver) plat_Select(std::getenv("ZMX_PLATFORM"));
    return *s_driver;
}
