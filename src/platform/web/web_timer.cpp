// The web timer: a tab has no thread for it, so its ticks run on the main thread whenever the
// program looks at its messages or waits, as many as have fallen due by performance.now(); a
// wait sleeps through Asyncify until the next tick, or for at most what was asked.
#include "platform/clock_timer.h"
#include "platform/web/web.h"

#include <algorithm>

namespace {
ClockTimer s_timer;

uint32_t web_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    return clockTimer_Start(s_timer, intervalMs, callback, web_NowMs());
}

void web_Stop(uint32_t id) { clockTimer_Stop(s_timer, id); }

void web_Idle(uint32_t ms) {
    uint64_t wait = ms;
    if (s_timer.callback) {
        const uint64_t next = clockTimer_NextMs(s_timer), now = web_NowMs();
        wait = std::min<uint64_t>(wait, next > now ? next - now : 0);
    }
    zmxweb_sleep(uint32_t(wait));
    web_TimerCatchUp();
}
}

void web_TimerCatchUp() { clockTimer_RunTo(s_timer, web_NowMs()); }

extern const PlatTimer g_webTimer;
const PlatTimer g_webTimer = {
    .caps = clockTimer_Caps,
    .beginPeriod = clockTimer_Period,
    .endPeriod = clockTimer_Period,
    .start = web_Start,
    .stop = web_Stop,
    .idle = web_Idle,
};
