// Frame timer. The tick runs on the timer's own thread and takes no lock: the clock and the
// tick count are atomics that the main thread reads as whole values.
#include "sys/timer.h"

#include "platform/platform.h"
#include "platform/plat_timer.h"
#include "sys/hooks.h"

#include <atomic>

namespace {
constexpr uint32_t kInterval = 33;   // milliseconds between ticks
// 120 units per second in 32.32 fixed point with the fraction cut to 24 bits: 17,008,070,400 at 33 ms
constexpr uint64_t kIncrement = ((2013265920ull * kInterval) / 1000) * 256;
constexpr uint32_t kTickStep = 2;
constexpr uint32_t kIdleMs = 8;      // longest idle wait between two polls of a waiting loop
constexpr uint32_t kRateOne = 1u << 16;

struct Timer {
    bool running;
    uint32_t interval;
    uint32_t resolution;
    uint32_t id;
    std::atomic<uint64_t> clock;
    std::atomic<uint32_t> tickCount;
    std::atomic<uint32_t> rate{kRateOne};   // the clock's pace, 16.16 fixed point
} s_timer;
}

bool sys_StartTimer() {
    if (s_timer.running) return true;
    const PlatTimer& t = *plat().timer;
    uint32_t minPeriod = 0, maxPeriod = 0;
    if (!t.caps(&minPeriod, &maxPeriod)) return false;
    s_timer.resolution = minPeriod < 1 ? 1 : minPeriod;
    if (s_timer.resolution >= maxPeriod) s_timer.resolution = maxPeriod;
    t.beginPeriod(s_timer.resolution);
    s_timer.interval = kInterval;
    s_timer.clock.store(0, std::memory_order_relaxed);
    s_timer.tickCount.store(0, std::memory_order_relaxed);
    s_timer.id = t.start(s_timer.interval, sys_TimerTick);
    // without its event the playback clock would never move and every pacing wait would last for ever
    if (s_timer.id == 0) {
        t.endPeriod(s_timer.resolution);
        return false;
    }
    s_timer.running = true;
    return true;
}

void sys_StopTimer() {
    if (!s_timer.running) return;
    const PlatTimer& t = *plat().timer;
    t.endPeriod(s_timer.resolution);
    t.stop(s_timer.id);
    s_timer.running = false;
}

void sys_TimerTick() {
    s_timer.tickCount.fetch_add(kTickStep, std::memory_order_relaxed);
    const uint32_t rate = s_timer.rate.load(std::memory_order_relaxed);
    s_timer.clock.fetch_add(rate == kRateOne ? kIncrement : (kIncrement >> 16) * rate, std::memory_order_relaxed);
    if (sys_Hooks().timerTick) sys_Hooks().timerTick();
}

uint32_t sys_ReadClock() { return uint32_t(s_timer.clock.load(std::memory_order_relaxed) >> 32); }
void sys_Idle() { plat().timer->idle(kIdleMs); }
uint32_t sys_TickCount() { return s_timer.tickCount.load(std::memory_order_relaxed); }
void sys_BumpTickCount(uint32_t by) { s_timer.tickCount.fetch_add(by, std::memory_order_relaxed); }
void sys_SetClockRate(uint32_t rate) { s_timer.rate.store(rate ? rate : kRateOne, std::memory_order_relaxed); }
void sys_SetClockForTest(uint32_t whole) { s_timer.clock.store(uint64_t(whole) << 32, std::memory_order_relaxed); }

void sys_TimerResetForTest() {
    s_timer.running = false;
    s_timer.interval = s_timer.resolution = s_timer.id = 0;
    s_timer.clock.store(0, std::memory_order_relaxed);
    s_timer.tickCount.store(0, std::memory_order_relaxed);
    s_timer.rate.store(kRateOne, std::memory_order_relaxed);
}
