// Frame timer. The tick runs on the timer's own thread and takes no lock: the clock and the
// tick count are atomics that the main thread reads as whole values.
#include "shell/timer.h"

#include <atomic>

namespace {
constexpr uint32_t kInterval = 33;   // milliseconds between ticks
// 120 units per second in 32.32 fixed point with the fraction cut to 24 bits: 17,008,070,400 at 33 ms
constexpr uint64_t kIncrement = ((2013265920ull * kInterval) / 1000) * 256;

struct Timer {
    std::atomic<uint64_t> clock{0};
    std::atomic<uint32_t> tickCount{0};
    bool running = false;
} s_timer;
}

void sys_StartTimer() {
    if (s_timer.running) return;
    s_timer.clock = 0;
    s_timer.tickCount = 0;
    s_timer.running = true;
}

void sys_StopTimer() { s_timer.running = false; }

void sys_TimerTick() {
    s_timer.tickCount.fetch_add(2, std::memory_order_relaxed);
    s_timer.clock.fetch_add(kIncrement, std::memory_order_relaxed);
}

uint32_t sys_ReadClock() { return uint32_t(s_timer.clock.load(std::memory_order_relaxed) >> 32); }
uint32_t sys_TickCount() { return s_timer.tickCount.load(std::memory_order_relaxed); }
void sys_SetClockForTest(uint32_t whole) { s_timer.clock = uint64_t(whole) << 32; }
