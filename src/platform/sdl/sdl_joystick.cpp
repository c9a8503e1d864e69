// The sdl backend's joystick facility.
#include "platform/joystick.h"

extern const PlatJoystick g_sdlJoystick;
const PlatJoystick g_sdlJoystick{};
