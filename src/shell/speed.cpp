// The player's speed.
#include "shell/speed.h"

#include "audio/sound_device.h"
#include "shell/options.h"
#include "shell/screen_texts.h"
#include "sys/timer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kStep = 1.1;   // [ and ] divide or multiply by it
constexpr double kRateOne = 65536.0;

double s_speed = 1.0;
}

void spd_Set(double speed) {
    // steps that come back to 1 within rounding are 1 exactly
    if (std::fabs(speed - 1.0) < 1e-9) speed = 1.0;
    s_speed = std::clamp(speed, kOptMinSpeed, kOptMaxSpeed);
    sys_SetClockRate(uint32_t(std::lround(s_speed * kRateOne)));
    audio_SetSpeed(s_speed);
    txt_SetSpeed(s_speed);
}

double spd_Get() { return s_speed; }
void spd_Slower() { spd_Set(s_speed / kStep); }
void spd_Faster() { spd_Set(s_speed * kStep); }
