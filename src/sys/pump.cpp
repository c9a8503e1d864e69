// The message pump. Until the window exists the pump still runs (the backend's queue may hold
// messages) and the window operations do nothing.
#include "sys/pump.h"

#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "platform/plat_window.h"
#include "sys/hooks.h"
#include "sys/timer.h"

WindowState g_win = {false, 0, 0, 1, 0};

void sys_PumpMessages() {
    const PlatMessages& m = *plat().messages;
    const SysHooks& hooks = sys_Hooks();
    // the backend delivers characters of its own (text input), so no translation step is needed
    for (PlatMsg msg; m.peek(&msg);) {
        if (msg.type == PlatMsgType::Quit) return;
        if (hooks.handleMessage) hooks.handleMessage(msg);
    }
    uint32_t tick = sys_TickCount();
    if (tick != g_win.lastServicedTick) {
        g_win.lastServicedTick = tick;
        if (hooks.serviceTick) hooks.serviceTick();
    }
}

void sys_ShowCursor() {
    while (plat().window->showCursor(true) < 0) {
    }
}

void sys_HideCursor() {
    while (plat().window->showCursor(false) >= 0) {
    }
}

void sys_DestroyWindow() {
    if (!g_win.created) return;
    plat().window->destroy();
    plat().messages->post({PlatMsgType::Quit, 0, 0});
    g_win.created = false;
}

void sys_WindowResetForTest() { g_win = {false, 0, 0, 1, 0}; }
