// What a window manager sends a window when the user closes it: a WM_DELETE_WINDOW message of
// the WM_PROTOCOLS kind. Shared by the real-window tests' closer and the start-and-end probe.
#pragma once

#include <X11/Xlib.h>

#include <cstring>

inline void test_SendCloseRequest(Display* display, Window w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
}
