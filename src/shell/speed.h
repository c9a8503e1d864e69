// The player's speed: the playback clock that paces the pictures runs at it, and the sound is
// time-stretched to it (its pitch kept) by the stretcher the program set.
#pragma once

// the speed, clamped to 0.25 to 4 (kept from one file to the next)
void spd_Set(double speed);
double spd_Get();
// [ and ]: a step of 10 % down or up
void spd_Slower();
void spd_Faster();
