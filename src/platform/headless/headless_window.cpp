// The headless backend's window facility.
#include "platform/window.h"

extern const PlatWindow g_hlWindow;
const PlatWindow g_hlWindow{};
