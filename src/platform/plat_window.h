// Window facility: class registration, the main window, its sizes, caption and cursor.
// Sizes and positions are in desktop pixels; an "outer" rectangle is the window with the frame
// the backend draws or counts around its client area.
#pragma once

#include <cstdint>

struct PlatRect {
    int32_t left, top, right, bottom;
};

// what the window is asked to do by a show command or a system command
enum class PlatShow : uint32_t { Normal, Minimise, Restore };

struct PlatWindow {
    // registers the class of the main window; false if the window system refuses it
    bool (*registerClass)(const char* className);
    // grows a client rectangle to the outer rectangle of a captioned, sizable window
    PlatRect (*adjustRect)(PlatRect client);
    // creates the main window (hidden) at an outer position and size; false if it cannot be made
    bool (*create)(const char* className, const char* caption, int32_t x, int32_t y, int32_t w, int32_t h);
    // the window system's reason for the last failure of registerClass or create
    const char* (*lastError)();
    // moves and sizes the main window (outer rectangle) and repaints it
    void (*move)(int32_t x, int32_t y, int32_t w, int32_t h);
    // shows, minimises or restores the main window
    void (*show)(PlatShow how);
    // the outer size of the main window
    void (*outerSize)(int32_t* w, int32_t* h);
    // the size of the desktop the window lives on
    void (*desktopSize)(int32_t* w, int32_t* h);
    // the part of it a window may take (the desktop less its panels); optional: the desktop's size
    void (*workArea)(int32_t* w, int32_t* h);
    // destroys the main window (nothing when there is none)
    void (*destroy)();
    // raises (show) or lowers the cursor's display count; returns the new count (visible at 0 or more)
    int32_t (*showCursor)(bool show);
    // keeps the mouse inside the main window (full-screen) or lets it go
    void (*captureMouse)(bool capture);
    // keeps the main window above the others (optional)
    void (*setOnTop)(bool onTop) = nullptr;
};
