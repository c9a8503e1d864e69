// Joystick: a game controller read as keys (buttons and hat hold keys and queue presses) and as
// four signed axes with a dead zone that held keys can override. Off until joy_Init.
#pragma once

#include "platform/plat_joystick.h"

#include <cstdint>

// options of joy_Init
inline constexpr uint8_t kJoyReadThrottle = 1u << 0;
inline constexpr uint8_t kJoyReadRudder = 1u << 1;
inline constexpr uint8_t kJoyInvertThrottle = 1u << 2;
inline constexpr uint8_t kJoyInvertRudder = 1u << 3;

// capability flags of joy_GetCaps
inline constexpr uint8_t kJoyCapAnswers = 1u << 0;
inline constexpr uint8_t kJoyCapRudder = 1u << 1;
inline constexpr uint8_t kJoyCapHat = 1u << 2;
inline constexpr uint8_t kJoyCapX = 1u << 3;
inline constexpr uint8_t kJoyCapY = 1u << 4;

struct JoyAxes {
    int32_t x, y, rudder, throttle;
};

// the device's capability flags; 0 when it does not answer
uint8_t joy_GetCaps(uint32_t device);
// reads the position as the record's request flags ask (a failed read leaves the presets)
void joy_GetPos(uint32_t device, PlatJoyPos* pos);
// switches the joystick on or off with its options and picks the first device that answers
void joy_Init(uint8_t enabled, uint8_t options);
// reads buttons and hat and updates the keys (key_Read calls it); nothing while off
void joy_Poll();
// reads every axis, buttons and hat, then updates the keys; while off clears the axes
void joy_Read();
// buttons and hat to key states and press events through the joystick key map
void joy_UpdateKeys();
// a raw axis position (0..65535) to -1023..1023 with a dead zone of 2048 around the centre
int32_t joy_ScaleAxis(uint32_t raw);
// the effective axes: the read axes, overridden by held direction keys
void joy_KeyAxes();

// the axes of the last joy_Read, and the effective axes after joy_KeyAxes
JoyAxes joy_ReadAxes();
JoyAxes joy_EffectiveAxes();
// the joystick state word: bits 0..11 buttons 1..12, bits 12..15 hat up, right, down, left
uint16_t joy_StateWord();
// the device in use and its capability flags
uint32_t joy_Device();
uint8_t joy_Caps();
// back to the start state: off, no device
void joy_ResetForTest();
