// The sdl backend's timer facility.
#include "platform/timer.h"

extern const PlatTimer g_sdlTimer;
const PlatTimer g_sdlTimer{};
