// The web timer: a tab has no thread for it, so its ticks run on the main thread whenever the
// program looks at its messages or waits, as many as have fallen due by performance.now(); a
// wait sleeps through Asyncify until the next tick, or for at most what was asked.
#include "platform/plat_timer.h"
#include "platform/web/web.h"

#include <algorithm>

namespace {
constexpr uint32_t kTimerId = 1;

struct Timer {
    PlatTimerCallback callback = nullptr;
    uint32_t interval = 0;
    uint64_t startMs = 0;
    uint64_t ticks = 0;
} s_timer;

bool web_Caps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    *minPeriod = 1;
    *maxPeriod = 1000000;
    return true;
}

void web_BeginPeriod(uint32_t) {}
void web_EndPeriod(uint32_t) {}

uint32_t web_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    if (intervalMs == 0) return 0;
    s_timer = Timer{callback, intervalMs, web_NowMs(), 0};
    return kTimerId;
}

void web_Stop(uint32_t id) {
    if (id == kTimerId) s_timer = Timer{};
}

void web_Idle(uint32_t ms) {
    uint64_t wait = ms;
    if (s_timer.callback) {
        const uint64_t next = s_timer.startMs + (s_timer.ticks + 1) * s_timer.interval, now = web_NowMs();
        wait = std::min<uint64_t>(wait, next > now ? next - now : 0);
    }
    zmxweb_sleep(uint32_t(wait));
    web_TimerCatchUp();
}
}

void web_TimerCatchUp() {
    const uint64_t now = web_NowMs();
    while (s_timer.callback && s_timer.startMs + (s_timer.ticks + 1) * s_timer.interval <= now) {
        ++s_timer.ticks;
        s_timer.callback();
    }
}

extern const PlatTimer g_webTimer;
const PlatTimer g_webTimer = {
    .caps = web_Caps,
    .beginPeriod = web_BeginPeriod,
    .endPeriod = web_EndPeriod,
    .start = web_Start,
    .stop = web_Stop,
    .idle = web_Idle,
};
