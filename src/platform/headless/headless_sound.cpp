// The headless backend's sound facility.
#include "platform/sound.h"

extern const PlatSound g_hlSound;
const PlatSound g_hlSound{};
