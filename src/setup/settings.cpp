/*
 * Keeps the shared settings; the last writer wins, so override sound after loading.
 */
#include "setup/settings.h"

SetupSettings g_setup;

void mis_ResetSettings() { g_setup = SetupSettings{}; }

void mis_SetSoundOutput(int32_t rateShift, int32_t sampleWidth) {
    g_setup.rateShift = rateShift;
    g_setup.sampleWidth = sampleWidth;
}
