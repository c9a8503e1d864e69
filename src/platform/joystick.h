// Joystick facility: capabilities and position of devices 0 to 2.
#pragma once

struct PlatJoystick {
    // filled by the module that uses this facility
    int reserved;
};
