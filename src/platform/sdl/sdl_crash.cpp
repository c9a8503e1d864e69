// The sdl backend's crash facility.
#include "platform/crash.h"

extern const PlatCrash g_sdlCrash;
const PlatCrash g_sdlCrash{};
