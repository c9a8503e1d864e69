// The headless backend's table of facilities; each facility lives in its own file.
#include "platform/platform.h"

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
    "headless",
    &g_hlWindow,
    &g_hlMessages,
    &g_hlTimer,
    &g_hlDisplay,
    &g_hlSound,
    &g_hlMusic,
    &g_hlJoystick,
    &g_hlDialogs,
    &g_hlCrash,
    &g_hlProcess,
};
