// The headless timer: ticks fall due on virtual time, so the callback runs on the main thread
// whenever time is let pass.
#include "platform/clock_timer.h"
#include "platform/headless/headless.h"

namespace {
ClockTimer s_timer;

uint32_t hl_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    if (hl_TakeFault("timer_fail")) return 0;
    return clockTimer_Start(s_timer, intervalMs, callback, hl_NowMs());
}

void hl_Stop(uint32_t id) { clockTimer_Stop(s_timer, id); }

// the pump's empty peek is where the program waits on virtual time: it has let time pass already
void hl_Idle(uint32_t) {}
}

void hl_TimerAdvanceTo(uint64_t nowMs) { clockTimer_RunTo(s_timer, nowMs); }

void hl_ResetTimerForTest() { s_timer = ClockTimer{}; }

extern const PlatTimer g_hlTimer;
const PlatTimer g_hlTimer = {
    .caps = clockTimer_Caps,
    .beginPeriod = clockTimer_Period,
    .endPeriod = clockTimer_Period,
    .start = hl_Start,
    .stop = hl_Stop,
    .idle = hl_Idle,
};
