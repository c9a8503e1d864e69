// The timer model the backends share whose ticks run on the main thread, as many as have fallen
// due by a clock the backend reads (the headless backend's virtual time, the page's
// performance.now()): one timer at a time, each tick due at start + n x interval, so that ticks do
// not drift.
#pragma once

#include "platform/plat_timer.h"

#include <cstdint>

struct ClockTimer {
    PlatTimerCallback callback = nullptr;
    uint32_t interval = 0;
    uint64_t startMs = 0;
    uint64_t ticks = 0;
};

inline constexpr uint32_t kClockTimerId = 1;

// periods of 1 ms to 1000 s, and no resolution to ask for
inline bool clockTimer_Caps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    *minPeriod = 1;
    *maxPeriod = 1000000;
    return true;
}
inline void clockTimer_Period(uint32_t) {}

// starts the timer at nowMs: its id, or 0 for an interval of 0
inline uint32_t clockTimer_Start(ClockTimer& t, uint32_t intervalMs, PlatTimerCallback callback, uint64_t nowMs) {
    if (intervalMs == 0) return 0;
    t = ClockTimer{callback, intervalMs, nowMs, 0};
    return kClockTimerId;
}

inline void clockTimer_Stop(ClockTimer& t, uint32_t id) {
    if (id == kClockTimerId) t = ClockTimer{};
}

// when the next tick falls due (a running timer only)
inline uint64_t clockTimer_NextMs(const ClockTimer& t) { return t.startMs + (t.ticks + 1) * t.interval; }

// runs every tick that has fallen due by nowMs
inline void clockTimer_RunTo(ClockTimer& t, uint64_t nowMs) {
    while (t.callback && clockTimer_NextMs(t) <= nowMs) {
        ++t.ticks;
        t.callback();
    }
}
