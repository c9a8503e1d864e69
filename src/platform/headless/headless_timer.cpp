// The headless timer: ticks fall due on virtual time, so the callback runs on the main thread
// whenever time is let pass.
#include "platform/headless/headless.h"
#include "platform/plat_timer.h"

namespace {
constexpr uint32_t kTimerId = 1;

struct Timer {
    PlatTimerCallback callback = nullptr;
    uint32_t interval = 0;
    uint64_t startMs = 0;
    uint64_t ticks = 0;
} s_timer;

bool hl_Caps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    *minPeriod = 1;
    *maxPeriod = 1000000;
    return true;
}

void hl_BeginPeriod(uint32_t) {}
void hl_EndPeriod(uint32_t) {}

uint32_t hl_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    if (hl_TakeFault("timer_fail") || intervalMs == 0) return 0;
    s_timer = Timer{callback, intervalMs, hl_NowMs(), 0};
    return kTimerId;
}

void hl_Stop(uint32_t id) {
    if (id == kTimerId) s_timer = Timer{};
}

// the pump's empty peek is where the program waits on virtual time: it has let time pass already
void hl_Idle(uint32_t) {}
}

void hl_TimerAdvanceTo(uint64_t nowMs) {
    while (s_timer.callback && s_timer.startMs + (s_timer.ticks + 1) * s_timer.interval <= nowMs) {
        ++s_timer.ticks;
        s_timer.callback();
    }
}

void hl_ResetTimerForTest() { s_timer = Timer{}; }

extern const PlatTimer g_hlTimer;
const PlatTimer g_hlTimer = {
    .caps = hl_Caps,
    .beginPeriod = hl_BeginPeriod,
    .endPeriod = hl_EndPeriod,
    .start = hl_Start,
    .stop = hl_Stop,
    .idle = hl_Idle,
};
