// The web backend's table of facilities; each facility lives in its own file.
#include "platform/platform.h"

// Gathers the facility tables into the one driver through which the program reaches the web
// backend; it holds only their addresses.
extern const PlatWindow g_webWindow;
extern const PlatMessages g_webMessages;
extern const PlatTimer g_webTimer;
extern const PlatDisplay g_webDisplay;
extern const PlatSound g_webSound;
extern const PlatMusic g_webMusic;
extern const PlatJoystick g_webJoystick;
extern const PlatDialogs g_webDialogs;
extern const PlatCrash g_webCrash;
extern const PlatProcess g_webProcess;

// A const at namespace scope is local to its file unless declared extern first, so this line lets
// other files link to it.
extern const PlatformDriver g_webDriver;
const PlatformDriver g_webDriver = {
    .name = "web",
    .window = &g_webWindow,
    .messages = &g_webMessages,
    .timer = &g_webTimer,
    .display = &g_webDisplay,
    .sound = &g_webSound,
    .music = &g_webMusic,
    .joystick = &g_webJoystick,
    .dialogs = &g_webDialogs,
    .crash = &g_webCrash,
    .process = &g_webProcess,
};
