// Times a player's start and end as a user sees them: from exec until a point of the screen shows
// the picture's colour, then from the request to end until the process is gone. Not a test: a
// measurement that docs/performance.md describes, run under Xvfb beside other players.
//   startup_probe [--close] X Y RRGGBB COMMAND [ARGS...]
// The end is asked for with SIGTERM, or with --close as a window manager closes a window: a
// WM_DELETE_WINDOW message to the command's top-level window (found by its _NET_WM_PID among the
// window manager's clients). Prints "first-picture-ms N gone-ms M"; exit 1 when the colour does
// not come within 10 s or the process is not gone 10 s after it was asked to end (it is killed).
#include "../tests/support/wm_close_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int kTolerance = 8;   // other players convert colours through YUV
constexpr auto kPoll = std::chrono::microseconds(500);
constexpr auto kGiveUp = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool near(unsigned long pixel, unsigned long want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        if (std::abs(a - b) > kTolerance) return false;
    }
    return true;
}

// the value of a 32-bit property of a window (a window id or a number), and whether it has one
bool cardinal(Display* display, Window w, const char* name, Atom type, unsigned long index, unsigned long* value) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) != Success || !data)
        return false;
    const bool has = format == 32 && index < count;
    if (has) *value = reinterpret_cast<unsigned long*>(data)[index];
    XFree(data);
    return has;
}

// the top-level window that the window manager lists for the process, or 0
Window windowOf(Display* display, pid_t pid) {
    const Window root = DefaultRootWindow(display);
    for (unsigned long i = 0;; ++i) {
        unsigned long client = 0, owner = 0;
        if (!cardinal(display, root, "_NET_CLIENT_LIST", XA_WINDOW, i, &client)) return 0;
        if (cardinal(display, Window(client), "_NET_WM_PID", XA_CARDINAL, 0, &owner) && pid_t(owner) == pid)
            return Window(client);
    }
}

// what a window manager sends when the user closes the window
bool askToClose(Display* display, pid_t pid) {
    const Window w = windowOf(display, pid);
    if (!w) return false;
    test_SendCloseRequest(display, w);
    XFlush(display);
    return true;
}
}

int main(int argc, char** argv) {
    const bool close = argc > 1 && std::strcmp(argv[1], "--close") == 0;
    if (close) --argc, ++argv;
    if (argc < 5) {
        std::fprintf(stderr, "usage: startup_probe [--close] X Y RRGGBB COMMAND [ARGS...]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned long want = std::strtoul(argv[3], nullptr, 16);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    bool seen = false;
    Clock::time_point shown;
    while (Clock::now() - start < kGiveUp) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            seen = near(XGetPixel(image, 0, 0), want);
            XDestroyImage(image);
        }
        if (seen) {
            shown = Clock::now();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: %s ended before its picture was shown\n", argv[4]);
            return 1;
        }
        std::this_thread::sleep_for(kPoll);
    }
    const Clock::time_point asked = Clock::now();
    bool ended = false;
    if (seen && close && !askToClose(display, pid)) {
        std::fprintf(stderr, "startup_probe: no window of %s is listed by the window manager\n", argv[4]);
    } else {
        if (!seen || !close) kill(pid, SIGTERM);
        while (!ended && Clock::now() - asked < kGiveUp) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(kPoll);
        }
    }
    const Clock::time_point gone = Clock::now();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(display);
    if (!seen) {
        std::fprintf(stderr, "startup_probe: the colour %06lx never came at %d,%d\n", want, x, y);
        return 1;
    }
    if (!ended) {
        std::fprintf(stderr, "startup_probe: %s was still there %.0f ms after it was asked to end\n", argv[4],
                     msBetween(asked, gone));
        return 1;
    }
    std::printf("first-picture-ms %.1f gone-ms %.1f\n", msBetween(start, shown), msBetween(asked, gone));
    return 0;
}
