// The sdl backend's music facility.
#include "platform/music.h"

extern const PlatMusic g_sdlMusic;
const PlatMusic g_sdlMusic{};
