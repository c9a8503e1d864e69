// The message pump. Until the window exists the pump still runs (the backend's queue may hold
// messages) and the window operations do nothing.
#include "sys/pump.h"

#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "platform/plat_window.h"
#include "sys/hooks.h"
#include "sys/timer.h"

namespace {
constexpr WindowState kStartState = {false, 0, 0, 1, 0};
WindowState s_win = kStartState;
}

const WindowState& g_win = s_win;

void sys_NoteWindowCreated(int32_t frameExtraWidth, int32_t frameExtraHeight) {
    s_win.created = true;
    s_win.frameExtraWidth = frameExtraWidth;
    s_win.frameExtraHeight = frameExtraHeight;
}

void sys_SetAppActive(uint32_t active) { s_win.appActive = active; }

void sys_PumpMessages() {
    const PlatMessages& m = *plat().messages;
    const SysHooks& hooks = sys_Hooks();
    // the backend delivers characters of its own (text input), so no translation step is needed
    for (PlatMsg msg; m.peek(&msg);) {
        if (msg.type == PlatMsgType::Quit) return;
        if (hooks.handleMessage) hooks.handleMessage(msg);
    }
    uint32_t tick = sys_TickCount();
    if (tick != s_win.lastServicedTick) {
        s_win.lastServicedTick = tick;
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
    if (!s_win.created) return;
    plat().window->destroy();
    plat().messages->post({PlatMsgType::Quit, 0, 0});
    s_win.created = false;
}

void sys_WindowResetForTest() { s_win = kStartState; }
