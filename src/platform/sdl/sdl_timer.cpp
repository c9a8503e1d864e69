// The SDL backend's timer: a thread of its own that calls back at steady 33 ms steps of the
// monotonic clock (each tick is due at start + n x interval, so ticks do not drift).
//
// An idle wait sleeps until the next tick. Where the window system's messages come through a
// descriptor (X11), it sleeps on that until the time the next tick is due, so that it wakes at a
// tick or a message and at nothing else, and the timer thread never has to wake it (waking
// another thread is what costs most on a virtual machine); elsewhere, and while a joystick (which
// is only polled) is in use, it waits for the tick's signal or the caller's few milliseconds, so
// that messages keep being pumped.
#include "platform/plat_timer.h"
#include "platform/sdl/sdl_internal.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
constexpr uint32_t kTimerId = 1;
using Clock = std::chrono::steady_clock;
// a wait for a tick or a message still ends after this long, in case the ticks have stopped
constexpr auto kTickWaitCap = std::chrono::milliseconds(100);
// the wait ends this long after a tick's due time, by when the timer thread has run it; if it has
// not (a busy machine), the wait looks again after this long each time
constexpr auto kTickSlack = std::chrono::microseconds(250);
constexpr auto kTickLateStep = std::chrono::milliseconds(1);

struct Timer {
    std::thread thread;
    std::mutex mutex;   // for waking the thread early when it is stopped, and idle waits at a tick
    std::condition_variable wake;
    std::condition_variable ticked;
    std::atomic<uint64_t> ticks{0};
    std::atomic<Clock::rep> nextDue{0};   // when the next tick is due (steady clock)
    bool stopping = false;
    uint64_t idleSeen = 0;   // the tick count when the last idle wait ended (main thread)
} s_timer;

bool sdl_Caps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    *minPeriod = 1;
    *maxPeriod = 1000000;
    return true;
}

void sdl_BeginPeriod(uint32_t) {}
void sdl_EndPeriod(uint32_t) {}

void sdl_TimerThread(uint32_t intervalMs, PlatTimerCallback callback) {
    const auto interval = std::chrono::milliseconds(intervalMs);
    auto due = Clock::now() + interval;
    std::unique_lock<std::mutex> lock(s_timer.mutex);
    for (;;) {
        s_timer.nextDue.store(due.time_since_epoch().count(), std::memory_order_relaxed);
        if (s_timer.wake.wait_until(lock, due, [] { return s_timer.stopping; })) return;
        lock.unlock();
        callback();
        lock.lock();
        s_timer.ticks.fetch_add(1, std::memory_order_release);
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

// sleeps on the window system's descriptor until the tick after the one the last wait saw (at
// once when that has come already), a message, a signal or the cap; true when a message or a
// signal ended it
bool sdl_IdleUntilTick(int messageFd) {
    const auto start = Clock::now();
    for (;;) {
        if (s_timer.ticks.load(std::memory_order_acquire) != s_timer.idleSeen) return false;
        const auto now = Clock::now();
        if (now - start >= kTickWaitCap) return false;
        const Clock::time_point due{Clock::duration(s_timer.nextDue.load(std::memory_order_relaxed))};
        auto wait = due > now ? due - now + kTickSlack : Clock::duration(kTickLateStep);
        wait = std::min<Clock::duration>(wait, kTickWaitCap - (now - start));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{.tv_sec = time_t(ns / 1000000000), .tv_nsec = long(ns % 1000000000)};
        pollfd fd{.fd = messageFd, .events = POLLIN, .revents = 0};
        if (::ppoll(&fd, 1, &timeout, nullptr) != 0) return true;   // a message, or a signal
    }
}

void sdl_Idle(uint32_t ms) {
    bool woken = true;
    if (!sdl_MessagesWaiting()) {
        const int messageFd = SDL_WasInit(SDL_INIT_JOYSTICK) ? -1 : sdl_MessageWaitFd();
        if (messageFd >= 0 && s_timer.thread.joinable()) {
            woken = sdl_IdleUntilTick(messageFd);
        } else {
            std::unique_lock<std::mutex> lock(s_timer.mutex);
            const uint64_t seen = s_timer.ticks.load(std::memory_order_relaxed);
            s_timer.ticked.wait_for(lock, std::chrono::milliseconds(ms),
                                    [seen] { return s_timer.ticks.load(std::memory_order_relaxed) != seen; });
        }
    }
    s_timer.idleSeen = s_timer.ticks.load(std::memory_order_acquire);
    sdl_NoteWaited(woken);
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
