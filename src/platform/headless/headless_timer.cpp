// The headless backend's timer facility.
#include "platform/timer.h"

extern const PlatTimer g_hlTimer;
const PlatTimer g_hlTimer{};
