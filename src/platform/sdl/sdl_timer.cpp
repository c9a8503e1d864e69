// The SDL backend's timer: a thread of its own that calls back at steady 33 ms steps of the
// monotonic clock (each tick is due at start + n x interval, so ticks do not drift).
#include "platform/timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
constexpr uint32_t kTimerId = 1;

struct Timer {
    std::thread thread;
    std::mutex mutex;   // for waking the thread early when it is stopped, and idle waits at a tick
    std::condition_variable wake;
    std::condition_variable ticked;
    uint64_t ticks = 0;
    bool stopping = false;
} s_timer;

bool sdl_Caps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    *minPeriod = 1;
    *maxPeriod = 1000000;
    return true;
}

void sdl_BeginPeriod(uint32_t) {}
void sdl_EndPeriod(uint32_t) {}

void sdl_TimerThread(uint32_t intervalMs, PlatTimerCallback callback) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(intervalMs);
    auto due = Clock::now() + interval;
    std::unique_lock<std::mutex> lock(s_timer.mutex);
    for (;;) {
        if (s_timer.wake.wait_until(lock, due, [] { return s_timer.stopping; })) return;
        lock.unlock();
        callback();
        lock.lock();
        ++s_timer.ticks;
        s_timer.ticked.notify_all();
        due += interval;
        // after a long suspension the ticks that were missed are not made up in a burst
        if (Clock::now() - due > 10 * interval) due = Clock::now() + interval;
    }
}

uint32_t sdl_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    if (s_timer.thread.joinable() || intervalMs == 0) return 0;
    s_timer.stopping = false;
    try {
        s_timer.thread = std::thread(sdl_TimerThread, intervalMs, callback);
    } catch (const std::system_error&) {
        return 0;
    }
    return kTimerId;
}

void sdl_Stop(uint32_t id) {
    if (id != kTimerId || !s_timer.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_timer.mutex);
        s_timer.stopping = true;
    }
    s_timer.wake.notify_all();
    s_timer.thread.join();
}

void sdl_Idle(uint32_t ms) {
    std::unique_lock<std::mutex> lock(s_timer.mutex);
    const uint64_t seen = s_timer.ticks;
    s_timer.ticked.wait_for(lock, std::chrono::milliseconds(ms), [seen] { return s_timer.ticks != seen; });
}
}

extern const PlatTimer g_sdlTimer;
const PlatTimer g_sdlTimer = {
    .caps = sdl_Caps,
    .beginPeriod = sdl_BeginPeriod,
    .endPeriod = sdl_EndPeriod,
    .start = sdl_Start,
    .stop = sdl_Stop,
    .idle = sdl_Idle,
};
