// Window, message pump and cursor of the main window.
#pragma once

// takes every waiting message and dispatches it; services the sound once per tick; never waits
void sys_PumpMessages();
// shows the cursor until its display count is 0 or more
void sys_ShowCursor();
// hides the cursor in full-screen presentation; does nothing in a window
void sys_HideCursor();
// destroys the main window and forgets its handle
void sys_DestroyWindow();
