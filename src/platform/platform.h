// Platform layer: the thin set of services the engine takes for granted. Each facility has
// its own header; a backend fills one table of them and is chosen once at start-up.
#pragma once

struct PlatWindow;
struct PlatMessages;
struct PlatTimer;
struct PlatDisplay;
struct PlatSound;
struct PlatMusic;
struct PlatJoystick;
struct PlatDialogs;
struct PlatCrash;
struct PlatProcess;

struct PlatformDriver {
    const char* name;               // "sdl" or "headless"
    const PlatWindow* window;
    const PlatMessages* messages;
    const PlatTimer* timer;
    const PlatDisplay* display;
    const PlatSound* sound;
    const PlatMusic* music;
    const PlatJoystick* joystick;
    const PlatDialogs* dialogs;
    const PlatCrash* crash;
    const PlatProcess* process;
};

// picks the backend from ZMX_PLATFORM on first use: the linked backend of that name, else the
// first of the program's table (SDL for the player, headless for the zmx tool)
const PlatformDriver& plat();
// forces a backend by name (an unknown or unlinked name: the table's first); for tools and tests
void plat_Select(const char* name);
