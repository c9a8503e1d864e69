// The headless backend's messages facility.
#include "platform/messages.h"

extern const PlatMessages g_hlMessages;
const PlatMessages g_hlMessages{};
