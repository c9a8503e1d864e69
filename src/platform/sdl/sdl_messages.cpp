// The sdl backend's messages facility.
#include "platform/messages.h"

extern const PlatMessages g_sdlMessages;
const PlatMessages g_sdlMessages{};
