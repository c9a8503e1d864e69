// Closes a window as a window manager does when the user closes it. For the real-window tests.
// Usage: wm_close WINDOW_ID (decimal or 0x hex); exit 1 when there is no display.
#include "../support/wm_close_request.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wm_close WINDOW_ID\n");
        return 2;
    }
    const Window w = Window(std::strtoul(argv[1], nullptr, 0));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wm_close: no X display\n");
        return 1;
    }
    test_SendCloseRequest(display, w);
    XCloseDisplay(display);   // flushes the message
    return 0;
}
