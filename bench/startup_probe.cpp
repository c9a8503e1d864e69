// Times a player's start and end as a user sees them: from exec until a point of the screen shows
// the picture's colour, then from SIGTERM until the process is gone. Not a test: a measurement
// that docs/performance.md describes, run under Xvfb beside other players.
//   startup_probe X Y RRGGBB COMMAND [ARGS...]
// prints "first-picture-ms N gone-ms M"; exit 1 when the colour does not come within 10 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
}

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: startup_probe X Y RRGGBB COMMAND [ARGS...]\n");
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
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const Clock::time_point gone = Clock::now();
    XCloseDisplay(display);
    if (!seen) {
        std::fprintf(stderr, "startup_probe: the colour %06lx never came at %d,%d\n", want, x, y);
        return 1;
    }
    std::printf("first-picture-ms %.1f gone-ms %.1f\n", msBetween(start, shown), msBetween(asked, gone));
    return 0;
}
