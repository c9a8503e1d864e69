// The headless backend's music facility.
#include "platform/music.h"

extern const PlatMusic g_hlMusic;
const PlatMusic g_hlMusic{};
