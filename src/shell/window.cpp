// The main window: its creation and its handler. The pump (sys/pump.h) hands it every message.
#include "shell/window.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "input/keys.h"
#include "display/display.h"
#include "platform/platform.h"
#include "shell/options.h"
#include "sys/pump.h"
#include "sys/system.h"

#include <cstdio>
#include <string>

namespace {
constexpr const char* kWindowLost = "the window was destroyed from outside";
constexpr int32_t kFrameBaseWidth = 642;
constexpr int32_t kFrameBaseHeight = 482;
constexpr uint8_t kCancelModeScan = 64;   // cancel mode and position changes stand for this key
constexpr uint32_t kScanF4 = 62, kScanAlt = 56, kScanF10 = 68;
}

namespace {
uint32_t win_ScanOf(const PlatMsg& msg) { return (msg.keyData >> kKeyScanShift) & 0x7F; }

void win_SendSysCommand(PlatSysCommand cmd) { win_WindowProc({PlatMsgType::SysCommand, uint32_t(cmd), 0}); }

// the window system's own handling of the messages the handler passes on
int32_t win_DefWindowProc(const PlatMsg& msg) {
    switch (msg.type) {
    case PlatMsgType::SysKeyDown:
        if (win_ScanOf(msg) == kScanF4 && (msg.keyData & kKeyAltHeld)) win_SendSysCommand(PlatSysCommand::Close);
        break;
    case PlatMsgType::SysKeyUp:
        // Alt or F10 released on its own calls the system menu up
        if (win_ScanOf(msg) == kScanAlt || win_ScanOf(msg) == kScanF10) win_SendSysCommand(PlatSysCommand::KeyMenu);
        break;
    case PlatMsgType::SysCommand:
        switch (PlatSysCommand(msg.param)) {
        case PlatSysCommand::Minimise: plat().window->show(PlatShow::Minimise); break;
        case PlatSysCommand::Restore: plat().window->show(PlatShow::Restore); break;
        case PlatSysCommand::Close: win_WindowProc({PlatMsgType::Close, 0, 0}); break;
        default: break;
        }
        break;
    default: break;
    }
    return 0;
}

// the system menu is never called up by Alt or F10 alone; everything else goes on
bool win_SysCommandFilter(PlatSysCommand cmd) { return cmd == PlatSysCommand::KeyMenu; }

uint32_t win_KeyDataFor(uint8_t scan) { return uint32_t(scan) << kKeyScanShift; }
}

void win_RegisterClass() { plat().window->registerClass(kWindowClass); }

bool win_CreateWindow(PlatShow show) {
    const PlatWindow& w = *plat().window;
    // --title, or the player's name and version
    const std::string caption = opt_Get().title.empty() ? std::string(kTitle) + " " + kVersion : opt_Get().title;
    int32_t dw = 0, dh = 0;
    w.desktopSize(&dw, &dh);
    int32_t x0 = (dw >> 1) - kClientWidth / 2, y0 = (dh >> 1) - kClientHeight / 2;
    PlatRect adj = w.adjustRect({0, 0, kClientWidth, kClientHeight});
    if (!w.create(kWindowClass, caption.c_str(), x0 + adj.left, y0 + adj.top, adj.right - adj.left, adj.bottom - adj.top))
        return false;
    win_WindowProc({PlatMsgType::Create, 0, 0});
    int32_t ow = 0, oh = 0;
    w.outerSize(&ow, &oh);
    sys_NoteWindowCreated(ow - kFrameBaseWidth, oh - kFrameBaseHeight);
    w.desktopSize(&dw, &dh);
    int32_t width = adj.right + g_win.frameExtraWidth, height = adj.bottom + g_win.frameExtraHeight;
    w.move(int32_t(uint32_t(dw - width) / 2), int32_t(uint32_t(dh - height) / 2), width, height);
    w.show(show);
    if (opt_Get().ontop && w.setOnTop) w.setOnTop(true);
    return true;
}

int32_t win_WindowProc(const PlatMsg& msg) {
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
    case PlatMsgType::WindowLost:
        // destroyed from outside (a window manager that crashed, a session that ended): not a
        // close the user asked for, so a failure; no box, since there is nothing left to show it on
        std::fprintf(stderr, "%s: %s\n", kTitle, kWindowLost);
        sys_SetExitCode(1);
        sys_Exit();
    case PlatMsgType::ActivateApp:
        if (msg.param) {
            if (!g_disp.windowed) win_SendSysCommand(PlatSysCommand::Restore);
            sys_SetAppActive(1);
            disp_Activate();
            audio_Activate();
            if (music_Volume() != 0) music_Resume();
        } else {
            if (!g_disp.windowed) win_SendSysCommand(PlatSysCommand::Minimise);
            sys_SetAppActive(0);
            disp_Deactivate();
            if (music_Volume() != 0) music_Pause();
        }
        return 0;
    case PlatMsgType::CancelMode:
        key_Down(win_KeyDataFor(kCancelModeScan));
        return win_DefWindowProc(msg);
    case PlatMsgType::PosChanging:
        key_Up(win_KeyDataFor(kCancelModeScan));
        return win_DefWindowProc(msg);
    case PlatMsgType::KeyDown: key_Down(msg.keyData); return 0;
    case PlatMsgType::KeyUp: key_Up(msg.keyData); return 0;
    case PlatMsgType::Char: key_Char(msg.param); return 0;
    case PlatMsgType::SysKeyDown:
        key_Down(msg.keyData);
        return win_ScanOf(msg) == kCancelModeScan ? 0 : win_DefWindowProc(msg);
    case PlatMsgType::SysKeyUp:
        if (win_ScanOf(msg) == kCancelModeScan) key_Down(win_KeyDataFor(kCancelModeScan));
        key_Up(msg.keyData);
        return win_DefWindowProc(msg);
    case PlatMsgType::Command: return 0;
    case PlatMsgType::SysCommand:
        if (win_SysCommandFilter(PlatSysCommand(msg.param))) return 0;
        return win_DefWindowProc(msg);
    case PlatMsgType::DoubleClick: key_PostCommand(kKeyDoubleClick); return 0;
    case PlatMsgType::DropFile: key_Drop(msg.text); return 0;
    case PlatMsgType::Size: return 0;   // the display device scales the picture to the new size itself
    case PlatMsgType::PointerMove: key_PointerMoved(msg.param, msg.keyData); return 0;
    case PlatMsgType::PointerClick:
        key_PointerMoved(msg.param, msg.keyData);
        key_PostCommand(kKeyClick);
        return 0;
    case PlatMsgType::Wheel: key_PostCommand(msg.param ? kKeyWheelUp : kKeyWheelDown); return 0;
    case PlatMsgType::MouseMove:
    case PlatMsgType::MouseButton:
    case PlatMsgType::EnterIdle: return 0;
    default: return win_DefWindowProc(msg);
    }
}
