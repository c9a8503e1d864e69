// Window, message pump and cursor of the main window.
#pragma once

#include "platform/messages.h"
#include "platform/window.h"

#include <cstdint>

inline constexpr const char* kWindowClass = "ZVGAMECLASS";
inline constexpr int32_t kClientWidth = 640;
inline constexpr int32_t kClientHeight = 480;

struct WindowState {
    bool created;               // the main window exists
    int32_t frameExtraWidth;    // outer width measured after creation minus 642
    int32_t frameExtraHeight;   // outer height measured after creation minus 482
    uint32_t appActive;         // 1 while the program is the active application
    uint32_t lastServicedTick;  // the tick count the pump last saw
    int32_t clientWidth;        // the client area after the user resized the window (0: not resized)
    int32_t clientHeight;
};

extern WindowState g_win;

// registers the main window's class; the result is left to show up at creation
void sys_RegisterClass();
// creates the 640 x 480 window centred on the desktop and shows it; false if it cannot be made
bool sys_CreateWindow(PlatShow show);
// the handler of the main window: one message, its result
int32_t sys_WindowProc(const PlatMsg& msg);
// takes every waiting message and dispatches it; services the sound once per tick; never waits
void sys_PumpMessages();
// shows the cursor until its display count is 0 or more
void sys_ShowCursor();
// hides the cursor in full-screen presentation; does nothing in a window
void sys_HideCursor();
// destroys the main window, posts the quit message and forgets the window
void sys_DestroyWindow();
// returns the window state to its start (no window, app active)
void sys_WindowResetForTest();
