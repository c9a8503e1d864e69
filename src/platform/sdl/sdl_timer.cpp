// The SDL backend's timer: a thread of its own that calls back at steady 33 ms steps of the
// monotonic clock (each tick is due at start + n x interval, so ticks do not drift).
//
// An idle wait sleeps until the next tick. Where the window system's messages come through a
// descriptor (X11), it sleeps on that and on a descriptor the tick writes, so that it wakes at a
// tick or a message and at nothing else; elsewhere, and while a joystick (which is only polled)
// is in use, it wakes after the caller's few milliseconds as well, so that messages keep being
// pumped.
#include "platform/timer.h"
#include "platform/sdl/sdl_internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
constexpr uint32_t kTimerId = 1;
// a wait woken by messages and ticks still ends after this long, in case the ticks have stopped
constexpr int kWokenWaitCapMs = 100;

struct Timer {
    std::thread thread;
    std::mutex mutex;   // for waking the thread early when it is stopped, and idle waits at a tick
    std::condition_variable wake;
    std::condition_variable ticked;
    uint64_t ticks = 0;
    bool stopping = false;
    int tickFd = -1;   // readable after a tick, until a wait empties it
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
        if (s_timer.tickFd >= 0) {
            const uint64_t one = 1;
            ssize_t written = ::write(s_timer.tickFd, &one, sizeof one);
            (void)written;   // full (never emptied) is as good as written
        }
        due += interval;
        // after a long suspension the ticks that were missed are not made up in a burst
        if (Clock::now() - due > 10 * interval) due = Clock::now() + interval;
    }
}

uint32_t sdl_Start(uint32_t intervalMs, PlatTimerCallback callback) {
    if (s_timer.thread.joinable() || intervalMs == 0) return 0;
    s_timer.stopping = false;
    if (s_timer.tickFd < 0) s_timer.tickFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
    if (sdl_MessagesWaiting()) return;
    const int messageFd = SDL_WasInit(SDL_INIT_JOYSTICK) ? -1 : sdl_MessageWaitFd();
    if (messageFd >= 0 && s_timer.tickFd >= 0 && s_timer.thread.joinable()) {
        // the tick descriptor is emptied only here, so a tick since the last wait (one that came
        // just before this call, too) ends this one at once rather than being slept through
        pollfd fds[2] = {{.fd = messageFd, .events = POLLIN, .revents = 0},
                         {.fd = s_timer.tickFd, .events = POLLIN, .revents = 0}};
        ::poll(fds, 2, std::max<int>(int(ms), kWokenWaitCapMs));
        uint64_t count;
        if (fds[1].revents & POLLIN) (void)!::read(s_timer.tickFd, &count, sizeof count);
    } else {
        std::unique_lock<std::mutex> lock(s_timer.mutex);
        const uint64_t seen = s_timer.ticks;
        s_timer.ticked.wait_for(lock, std::chrono::milliseconds(ms), [seen] { return s_timer.ticks != seen; });
    }
    sdl_NoteWaited();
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
