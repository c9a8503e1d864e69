// The headless backend's display facility.
#include "platform/display.h"

extern const PlatDisplay g_hlDisplay;
const PlatDisplay g_hlDisplay{};
