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
    std::mutex mutex;   // only for waking the thread early when it is stopped
    std::condition_variable wake;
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
}

extern const PlatTimer g_sdlTimer;
const PlatTimer g_sdlTimer{sdl_Caps, sdl_BeginPeriod, sdl_EndPeriod, sdl_Start, sdl_Stop};
