// The X window system's own reports, which SDL leaves to Xlib: Xlib's default handlers print the
// error and end the process from inside whatever call met it (static destructors running under
// the timer thread: "terminate called", exit code 134). When the window is destroyed from outside
// (a crashing window manager, a desktop logout, `xdotool windowclose`), every later request
// about it fails with BadWindow or BadDrawable: that is noted, and the message facility turns it
// into a WindowLost message, so that the player ends through its orderly exit. A connection to
// the X server that is lost cannot be used again, not even to close the window: the program says
// so and ends at once with exit code 1. Xlib is the one SDL has already loaded; nothing links it.
//
// The connection's descriptor is also what a wait for messages sleeps on: everything the X
// server says about the window comes through it.
#include "platform/sdl/sdl_internal.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadDrawable = 9;
constexpr const char* kXlibName = "libX11.so.6";
constexpr const char kConnectionLost[] = "ZMX Player: the connection to the window system was lost\n";

// the leading fields of Xlib's XErrorEvent
struct XErrorFields {
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
using XErrorHandler = int (*)(void* display, XErrorFields* error);
using XIOErrorHandler = int (*)(void* display);
using XSetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using XSetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
using XEventsQueuedFn = int (*)(Display* display, int mode);
constexpr int kQueuedAlready = 0;   // count what Xlib holds, read nothing

std::atomic<bool> s_windowLost{false};
std::atomic<uint32_t> s_errors{0};   // every error Xlib has reported

// the connection the messages come through (x11 only)
struct Connection {
    Display* display = nullptr;
    int fd = -1;
    XEventsQueuedFn eventsQueued = nullptr;
} s_conn;

int sdl_OnXError(void*, XErrorFields* error) {
    s_errors.fetch_add(1, std::memory_order_relaxed);
    // the window is gone: noted for the message facility; any other error is passed over, as a
    // request that did nothing, rather than ending the program from inside Xlib
    if (error->errorCode == kBadWindow || error->errorCode == kBadDrawable) s_windowLost = true;
    return 0;
}

// Xlib ends the process when this returns; only calls that are safe wherever Xlib is are made
int sdl_OnXIOError(void*) {
    ssize_t written = ::write(STDERR_FILENO, kConnectionLost, sizeof kConnectionLost - 1);
    (void)written;
    _exit(1);
}
}

void sdl_WatchWindowSystem() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    void* xlib = dlopen(kXlibName, RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    auto setError = reinterpret_cast<XSetErrorHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
    auto setIOError = reinterpret_cast<XSetIOErrorHandlerFn>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setError) setError(sdl_OnXError);
    if (setIOError) setIOError(sdl_OnXIOError);
    s_conn.eventsQueued = reinterpret_cast<XEventsQueuedFn>(dlsym(xlib, "XEventsQueued"));
    dlclose(xlib);   // SDL keeps it loaded
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (s_conn.eventsQueued && SDL_GetWindowWMInfo(sdl_MainWindow(), &info) && info.subsystem == SDL_SYSWM_X11) {
        s_conn.display = info.info.x11.display;
        s_conn.fd = ConnectionNumber(s_conn.display);
    }
}

bool sdl_MessageMayHaveArrived() {
    if (!s_conn.display || sdl_WindowWasLost()) return true;
    if (s_conn.eventsQueued(s_conn.display, kQueuedAlready) > 0) return true;
    pollfd fd{.fd = s_conn.fd, .events = POLLIN, .revents = 0};
    return ::poll(&fd, 1, 0) != 0;
}

int sdl_MessageWaitFd() {
    if (!s_conn.display || sdl_WindowWasLost()) return -1;
    // what Xlib has read already (with a reply, say) is not on the descriptor any more
    return s_conn.eventsQueued(s_conn.display, kQueuedAlready) > 0 ? -1 : s_conn.fd;
}

uint32_t sdl_XErrorCount() { return s_errors.load(std::memory_order_relaxed); }

bool sdl_TakeWindowLost() { return s_windowLost.exchange(false); }
