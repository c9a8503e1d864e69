// The sdl backend's table of facilities; each facility lives in its own file.
#include "platform/platform.h"

// Gathers the addresses of the ten facility tables into one driver, which plat_Select finds by its
// name "sdl".
extern const PlatWindow g_sdlWindow;
extern const PlatMessages g_sdlMessages;
extern const PlatTimer g_sdlTimer;
extern const PlatDisplay g_sdlDisplay;
extern const PlatSound g_sdlSound;
extern const PlatMusic g_sdlMusic;
extern const PlatJoystick g_sdlJoystick;
extern const PlatDialogs g_sdlDialogs;
extern const PlatCrash g_sdlCrash;
extern const PlatProcess g_sdlProcess;

// A const object at namespace scope has internal linkage by default; this earlier extern
// declaration lets other files link to the definition.
extern const PlatformDriver g_sdlDriver;
const PlatformDriver g_sdlDriver = {
    .name = "sdl",
    .window = &g_sdlWindow,
    .messages = &g_sdlMessages,
    .timer = &g_sdlTimer,
    .display = &g_sdlDisplay,
    .sound = &g_sdlSound,
    .music = &g_sdlMusic,
    .joystick = &g_sdlJoystick,
    .dialogs = &g_sdlDialogs,
    .crash = &g_sdlCrash,
    .process = &g_sdlProcess,
};
