// The player's volume and mute: kept from one file to the next, applied to the sound output.
#pragma once

#include <cstdint>

// the volume (0 to 100) and mute the player starts with
void vol_Init(uint32_t volume, bool muted);
// one step down / up (0 to 100); either ends a mute
void vol_Down();
void vol_Up();
// mutes, or unmutes
void vol_ToggleMute();
// the volume (clamped to 0 to 100; the mute stays) and the mute
void vol_Set(uint32_t volume);
void vol_SetMute(bool muted);
// the volume, 0 to 100
uint32_t vol_Volume();
bool vol_Muted();
