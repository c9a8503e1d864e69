#include "setup/settings.h"

SetupSettings g_setup;
