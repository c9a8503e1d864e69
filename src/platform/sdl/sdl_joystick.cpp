// The SDL backend's joystick: SDL's joystick devices 0 to 2. Axes 0 to 3 are X, Y, the throttle
// and the rudder, scaled to 0..65535; the first hat is read as a four-direction hat (a diagonal
// counts as the direction clockwise before it: up-right as up, down-right as right and so on).
#include "platform/plat_joystick.h"

#include <SDL.h>

namespace {
constexpr uint32_t kAxisMax = 65535;
constexpr int kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisR = 3;
constexpr uint32_t kUp = 0, kRight = 9000, kDown = 18000, kLeft = 27000;

// Static storage starts this zeroed: not started, no stick open. A handle stays in its slot
// between calls until the stick is found detached.
struct SdlJoystick {
    bool started;
    SDL_Joystick* open[kPlatJoysticks];
} s_sdlJoy;

// Both entry points get their stick here. The subsystem is started on first use; a failed start
// leaves started false, so the next call tries again.
SDL_Joystick* sdl_Stick(uint32_t device) {
    if (device >= kPlatJoysticks) return nullptr;
    if (!s_sdlJoy.started) {
        s_sdlJoy.started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (!s_sdlJoy.started) return nullptr;
    }
    // Refreshes SDL's joystick state now, so that the readings below do not depend on when events
    // were last pumped.
    SDL_JoystickUpdate();
    SDL_Joystick*& j = s_sdlJoy.open[device];
    // An unplugged stick is closed and its slot emptied, so that the same call can already open
    // whatever now has that index.
    if (j && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j && int(device) < SDL_NumJoysticks()) j = SDL_JoystickOpen(int(device));
    return j;
}

uint32_t sdl_Axis(SDL_Joystick* j, int axis) {
    if (axis >= SDL_JoystickNumAxes(j)) return 0;
    // SDL's axis runs from -32768 to 32767: the lowest value becomes 0, the middle 32768 and the
    // highest 65535.
    return uint32_t(int32_t(SDL_JoystickGetAxis(j, axis)) + 32768);
}

uint32_t sdl_Hat(SDL_Joystick* j) {
    if (SDL_JoystickNumHats(j) < 1) return kJoyHatCentred;
    switch (SDL_JoystickGetHat(j, 0)) {
    case SDL_HAT_UP: case SDL_HAT_RIGHTUP: return kUp;
    case SDL_HAT_RIGHT: case SDL_HAT_RIGHTDOWN: return kRight;
    case SDL_HAT_DOWN: case SDL_HAT_LEFTDOWN: return kDown;
    case SDL_HAT_LEFT: case SDL_HAT_LEFTUP: return kLeft;
    default: return kJoyHatCentred;
    }
}

bool sdl_JoyCaps(uint32_t device, PlatJoyCaps* caps) {
    SDL_Joystick* j = sdl_Stick(device);
    if (!j) return false;
    int axes = SDL_JoystickNumAxes(j);
    *caps = PlatJoyCaps{};
    // With three axes, for example, X, Y and Z get 65535, while R gets 0 and hasRudder is false.
    caps->xMax = axes > kAxisX ? kAxisMax : 0;
    caps->yMax = axes > kAxisY ? kAxisMax : 0;
    caps->zMax = axes > kAxisZ ? kAxisMax : 0;
    caps->rMax = axes > kAxisR ? kAxisMax : 0;
    caps->hasRudder = axes > kAxisR;
    caps->hasFourWayHat = SDL_JoystickNumHats(j) > 0;
    caps->buttons = uint32_t(SDL_JoystickNumButtons(j));
    return true;
}

// Writes just the fields whose flags the caller set; the others keep what they held.
bool sdl_JoyPosition(uint32_t device, PlatJoyPos* pos) {
    SDL_Joystick* j = sdl_Stick(device);
    if (!j) return false;
    if (pos->flags & kJoyReturnX) pos->x = sdl_Axis(j, kAxisX);
    if (pos->flags & kJoyReturnY) pos->y = sdl_Axis(j, kAxisY);
    if (pos->flags & kJoyReturnZ) pos->z = sdl_Axis(j, kAxisZ);
    if (pos->flags & kJoyReturnR) pos->r = sdl_Axis(j, kAxisR);
    if (pos->flags & kJoyReturnHat) pos->hat = sdl_Hat(j);
    if (pos->flags & kJoyReturnButtons) {
        uint32_t buttons = 0, down = 0;
        int n = SDL_JoystickNumButtons(j);
        // The mask has 32 bits, so later buttons are ignored. With buttons 0 and 3 down, buttons
        // is 9 and buttonNumber is 2.
        for (int b = 0; b < n && b < 32; ++b) {
            if (!SDL_JoystickGetButton(j, b)) continue;
            buttons |= 1u << b;
            ++down;
        }
        pos->buttons = buttons;
        pos->buttonNumber = down;
    }
    return true;
}
}

extern const PlatJoystick g_sdlJoystick;
const PlatJoystick g_sdlJoystick = {
    .caps = sdl_JoyCaps,
    .position = sdl_JoyPosition,
};
