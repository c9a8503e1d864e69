// Joystick facility: capabilities and position of devices 0 to 2.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPlatJoysticks = 3;

// what a position read asks for
inline constexpr uint32_t kJoyReturnX = 1u << 0;
inline constexpr uint32_t kJoyReturnY = 1u << 1;
inline constexpr uint32_t kJoyReturnZ = 1u << 2;
inline constexpr uint32_t kJoyReturnR = 1u << 3;
inline constexpr uint32_t kJoyReturnU = 1u << 4;
inline constexpr uint32_t kJoyReturnV = 1u << 5;
inline constexpr uint32_t kJoyReturnHat = 1u << 6;
inline constexpr uint32_t kJoyReturnButtons = 1u << 7;
inline constexpr uint32_t kJoyReturnCentred = 1u << 10;   // axes at rest read as their middle

inline constexpr uint32_t kJoyHatCentred = 0xFFFF;

struct PlatJoyCaps {
    uint32_t xMax, yMax, zMax, rMax;   // 0: the axis is missing
    bool hasRudder;
    bool hasFourWayHat;
    uint32_t buttons;
};

// the position record: 52 bytes, as the device is asked for it
struct PlatJoyPos {
    uint32_t size;
    uint32_t flags;          // what to return (kJoyReturn...)
    uint32_t x, y, z, r, u, v;   // 0 to 65535
    uint32_t buttons;        // bit i: button i + 1 is down
    uint32_t buttonNumber;   // the number of buttons down
    uint32_t hat;            // hundredths of a degree clockwise from up; kJoyHatCentred at rest
    uint32_t reserved1, reserved2;
};
static_assert(sizeof(PlatJoyPos) == 52);

struct PlatJoystick {
    // a device's capabilities; false when it does not answer
    bool (*caps)(uint32_t device, PlatJoyCaps* caps);
    // fills what pos->flags asks for; false (and the record as it was) when the read fails
    bool (*position)(uint32_t device, PlatJoyPos* pos);
};
