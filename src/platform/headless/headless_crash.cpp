// The headless backend's crash facility.
#include "platform/crash.h"

extern const PlatCrash g_hlCrash;
const PlatCrash g_hlCrash{};
