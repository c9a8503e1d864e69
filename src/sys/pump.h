// The message pump, the cursor and the state of the main window that the engine reads. The
// window itself is made and handled by the shell (shell/window.h); the pump hands every message
// to the handler registered in the ground layer's hooks.
#pragma once

#include <cstdint>

struct WindowState {
    bool created;               // the main window exists
    int32_t frameExtraWidth;    // outer width measured after creation minus 642
    int32_t frameExtraHeight;   // outer height measured after creation minus 482
    uint32_t appActive;         // 1 while the program is the active application
    uint32_t lastServicedTick;  // the tick count the pump last saw
};

// read by every layer; written only by the operations below (and the pump's own tick)
extern const WindowState& g_win;

// the main window now exists, with these outer-size extras (outer size minus 642 and 482)
void sys_NoteWindowCreated(int32_t frameExtraWidth, int32_t frameExtraHeight);
// the program became (1) or stopped being (0) the active application
void sys_SetAppActive(uint32_t active);

// takes every waiting message and dispatches it; services the sound once per tick; never waits
void sys_PumpMessages();
// shows the cursor until its display count is 0 or more
void sys_ShowCursor();
// hides the cursor until its display count is below 0
void sys_HideCursor();
// destroys the main window, posts the quit message and forgets the window
void sys_DestroyWindow();
// returns the window state to its start (no window, app active)
void sys_WindowResetForTest();
