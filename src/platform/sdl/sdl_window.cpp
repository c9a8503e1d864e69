// The sdl backend's window facility.
#include "platform/window.h"

extern const PlatWindow g_sdlWindow;
const PlatWindow g_sdlWindow{};
