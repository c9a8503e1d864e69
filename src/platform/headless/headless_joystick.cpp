// The headless backend's joystick facility.
#include "platform/joystick.h"

extern const PlatJoystick g_hlJoystick;
const PlatJoystick g_hlJoystick{};
