// Window, message pump and cursor. Until the window exists the pump still runs (the backend's
// queue may hold messages) and the window operations do nothing.
#include "shell/window.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "display/display.h"
#include "platform/platform.h"
#include "shell/keys.h"
#include "sys/system.h"
#include "sys/timer.h"

#include <cstdio>

namespace {
constexpr int32_t kFrameBaseWidth = 642;
constexpr int32_t kFrameBaseHeight = 482;
constexpr uint8_t kCancelModeScan = 64;   // cancel mode and position changes stand for this key
constexpr uint32_t kScanF4 = 62, kScanAlt = 56, kScanF10 = 68;
}

WindowState g_win = {false, 0, 0, 1, 0, 0, 0};

namespace {
uint32_t sys_ScanOf(const PlatMsg& msg) { return (msg.keyData >> kKeyScanShift) & 0x7F; }

// the sound output's fill; called once per change of the tick count
void sys_ServiceSound() { audio_Service(); }

void sys_SendSysCommand(PlatSysCommand cmd) { sys_WindowProc({PlatMsgType::SysCommand, uint32_t(cmd), 0}); }

// the window system's own handling of the messages the handler passes on
int32_t sys_DefWindowProc(const PlatMsg& msg) {
    switch (msg.type) {
    case PlatMsgType::SysKeyDown:
        if (sys_ScanOf(msg) == kScanF4 && (msg.keyData & kKeyAltHeld)) sys_SendSysCommand(PlatSysCommand::Close);
        break;
    case PlatMsgType::SysKeyUp:
        // Alt or F10 released on its own calls the system menu up
        if (sys_ScanOf(msg) == kScanAlt || sys_ScanOf(msg) == kScanF10) sys_SendSysCommand(PlatSysCommand::KeyMenu);
        break;
    case PlatMsgType::SysCommand:
        switch (PlatSysCommand(msg.param)) {
        case PlatSysCommand::Minimise: plat().window->show(PlatShow::Minimise); break;
        case PlatSysCommand::Restore: plat().window->show(PlatShow::Restore); break;
        case PlatSysCommand::Close: sys_WindowProc({PlatMsgType::Close, 0, 0}); break;
        default: break;
        }
        break;
    default: break;
    }
    return 0;
}

// the system menu is never called up by Alt or F10 alone; everything else goes on
bool sys_SysCommandFilter(PlatSysCommand cmd) { return cmd == PlatSysCommand::KeyMenu; }

uint32_t sys_KeyDataFor(uint8_t scan) { return uint32_t(scan) << kKeyScanShift; }
}

void sys_RegisterClass() { plat().window->registerClass(kWindowClass); }

bool sys_CreateWindow(PlatShow show) {
    const PlatWindow& w = *plat().window;
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s %s", kTitle, kVersion);
    int32_t dw = 0, dh = 0;
    w.desktopSize(&dw, &dh);
    int32_t x0 = (dw >> 1) - kClientWidth / 2, y0 = (dh >> 1) - kClientHeight / 2;
    PlatRect adj = w.adjustRect({0, 0, kClientWidth, kClientHeight});
    if (!w.create(kWindowClass, caption, x0 + adj.left, y0 + adj.top, adj.right - adj.left, adj.bottom - adj.top))
        return false;
    g_win.created = true;
    sys_WindowProc({PlatMsgType::Create, 0, 0});
    int32_t ow = 0, oh = 0;
    w.outerSize(&ow, &oh);
    g_win.frameExtraWidth = ow - kFrameBaseWidth;
    g_win.frameExtraHeight = oh - kFrameBaseHeight;
    w.desktopSize(&dw, &dh);
    int32_t width = adj.right + g_win.frameExtraWidth, height = adj.bottom + g_win.frameExtraHeight;
    w.move(int32_t(uint32_t(dw - width) / 2), int32_t(uint32_t(dh - height) / 2), width, height);
    w.show(show);
    return true;
}

int32_t sys_WindowProc(const PlatMsg& msg) {
    switch (msg.type) {
    case PlatMsgType::Create: return 0;   // the backend's default cursor is the standard arrow
    case PlatMsgType::Destroy:
        plat().messages->post({PlatMsgType::Quit, 0, 0});
        return 0;
    case PlatMsgType::SetFocus: return 0;
    case PlatMsgType::KillFocus:
        key_Reset();
        return 0;
    case PlatMsgType::Close: sys_Exit();
    case PlatMsgType::ActivateApp:
        if (msg.param) {
            if (!g_disp.windowed) sys_SendSysCommand(PlatSysCommand::Restore);
            g_win.appActive = 1;
            disp_Activate();
            audio_Activate();
            if (music_Volume() != 0) music_Resume();
        } else {
            if (!g_disp.windowed) sys_SendSysCommand(PlatSysCommand::Minimise);
            g_win.appActive = 0;
            disp_Deactivate();
            if (music_Volume() != 0) music_Pause();
        }
        return 0;
    case PlatMsgType::CancelMode:
        key_Down(sys_KeyDataFor(kCancelModeScan));
        return sys_DefWindowProc(msg);
    case PlatMsgType::PosChanging:
        key_Up(sys_KeyDataFor(kCancelModeScan));
        return sys_DefWindowProc(msg);
    case PlatMsgType::KeyDown: key_Down(msg.keyData); return 0;
    case PlatMsgType::KeyUp: key_Up(msg.keyData); return 0;
    case PlatMsgType::Char: key_Char(msg.param); return 0;
    case PlatMsgType::SysKeyDown:
        key_Down(msg.keyData);
        return sys_ScanOf(msg) == kCancelModeScan ? 0 : sys_DefWindowProc(msg);
    case PlatMsgType::SysKeyUp:
        if (sys_ScanOf(msg) == kCancelModeScan) key_Down(sys_KeyDataFor(kCancelModeScan));
        key_Up(msg.keyData);
        return sys_DefWindowProc(msg);
    case PlatMsgType::Command: return 0;
    case PlatMsgType::SysCommand:
        if (sys_SysCommandFilter(PlatSysCommand(msg.param))) return 0;
        return sys_DefWindowProc(msg);
    case PlatMsgType::DoubleClick: key_PostCommand(kKeyDoubleClick); return 0;
    case PlatMsgType::DropFile: key_Drop(msg.text); return 0;
    case PlatMsgType::Size:
        g_win.clientWidth = int32_t(msg.param);
        g_win.clientHeight = int32_t(msg.keyData);
        return 0;
    case PlatMsgType::MouseMove:
    case PlatMsgType::MouseButton:
    case PlatMsgType::EnterIdle: return 0;
    default: return sys_DefWindowProc(msg);
    }
}

void sys_PumpMessages() {
    const PlatMessages& m = *plat().messages;
    // the backend delivers characters of its own (text input), so no translation step is needed
    for (PlatMsg msg; m.peek(&msg);) {
        if (msg.type == PlatMsgType::Quit) return;
        sys_WindowProc(msg);
    }
    uint32_t tick = sys_TickCount();
    if (tick != g_win.lastServicedTick) {
        g_win.lastServicedTick = tick;
        sys_ServiceSound();
    }
}

void sys_ShowCursor() {
    while (plat().window->showCursor(true) < 0) {
    }
}

void sys_HideCursor() {
    if (g_disp.windowed) return;
    while (plat().window->showCursor(false) >= 0) {
    }
}

void sys_DestroyWindow() {
    if (!g_win.created) return;
    plat().window->destroy();
    plat().messages->post({PlatMsgType::Quit, 0, 0});
    g_win.created = false;
}

void sys_WindowResetForTest() { g_win = {false, 0, 0, 1, 0, 0, 0}; }
