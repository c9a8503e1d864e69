// The headless backend's table of facilities; each facility lives in its own file.
#include "platform/platform.h"

// Gathers the headless facilities, each defined in a source file of its own, into the one driver
// record that the driver tables point at; the extern declaration ahead of the definition gives the
// const object external linkage, which it would otherwise lack.
extern const PlatWindow g_hlWindow;
extern const PlatMessages g_hlMessages;
extern const PlatTimer g_hlTimer;
extern const PlatDisplay g_hlDisplay;
extern const PlatSound g_hlSound;
extern const PlatMusic g_hlMusic;
extern const PlatJoystick g_hlJoystick;
extern const PlatDialogs g_hlDialogs;
extern const PlatCrash g_hlCrash;
extern const PlatProcess g_hlProcess;

extern const PlatformDriver g_headlessDriver;
const PlatformDriver g_headlessDriver = {
    .name = "headless",
    .window = &g_hlWindow,
    .messages = &g_hlMessages,
    .timer = &g_hlTimer,
    .display = &g_hlDisplay,
    .sound = &g_hlSound,
    .music = &g_hlMusic,
    .joystick = &g_hlJoystick,
    .dialogs = &g_hlDialogs,
    .crash = &g_hlCrash,
    .process = &g_hlProcess,
};
