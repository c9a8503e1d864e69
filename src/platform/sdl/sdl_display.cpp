// The sdl backend's display facility.
#include "platform/display.h"

extern const PlatDisplay g_sdlDisplay;
const PlatDisplay g_sdlDisplay{};
