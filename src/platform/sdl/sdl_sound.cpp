// The sdl backend's sound facility.
#include "platform/sound.h"

extern const PlatSound g_sdlSound;
const PlatSound g_sdlSound{};
