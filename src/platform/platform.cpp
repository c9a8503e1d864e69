// Backend choice: one lookup at start-up, never an if scattered through the engine. The engine
// knows no backend by name: the program links one table of them (src/platform/drivers/), whose
// first entry is the default.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

extern const PlatformDriver* const g_platDrivers[];   // ends with a null entry

namespace {
const PlatformDriver* s_driver = nullptr;
}

void plat_Select(const char* name) {
    s_driver = g_platDrivers[0];
    for (const PlatformDriver* const* d = g_platDrivers; *d; ++d)
        if (name && std::strcmp((*d)->name, name) == 0) s_driver = *d;
}

const PlatformDriver& plat() {
    if (!s_driver) plat_Select(std::getenv("ZMX_PLATFORM"));
    return *s_driver;
}
