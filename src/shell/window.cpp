// Window, message pump and cursor. Until the window exists these do nothing.
#include "shell/window.h"

void sys_PumpMessages() {}
void sys_ShowCursor() {}
void sys_HideCursor() {}
void sys_DestroyWindow() {}
