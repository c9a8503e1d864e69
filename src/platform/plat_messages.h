// Message facility: the window message queue of the main thread (peek and post). Dispatching
// is the shell's window handler; the backend only turns its own events into these messages.
#pragma once

#include <cstdint>

enum class PlatMsgType : uint32_t {
    Create,
    Destroy,
    SetFocus,
    KillFocus,
    Close,          // the user asked to close the window
    ActivateApp,    // param: 1 becoming active, 0 losing activation
    CancelMode,
    PosChanging,
    KeyDown,        // keyData: the key layout below
    KeyUp,
    Char,           // param: the character code
    SysKeyDown,     // a key while Alt is held, or F10
    SysKeyUp,
    Command,
    SysCommand,     // param: a PlatSysCommand
    MouseMove,
    MouseButton,
    EnterIdle,
    NonClientMouse,
    Quit,           // posted when the window is destroyed; the pump drops it
    DoubleClick,    // the left button clicked twice in the client area
    DropFile,       // a file dropped on the window; text: its name (good until the next peek)
    Size,           // the client area was resized by the user; param: width, keyData: height
    WindowLost,     // the window, or the connection to the window system, was lost from outside
    PointerMove,    // the pointer moved in the client area: param x, keyData y (output pixels)
    PointerClick,   // the left button went down (not the second of a double click): param x, keyData y
    Wheel,          // the mouse wheel turned: param 1 up (away from the user), 0 down
};

// key message data: bits 16-23 the set-1 scan code, bit 24 extended key, bit 29 Alt held,
// bit 30 the key was already down (auto-repeat), bit 31 the key is being released
inline constexpr uint32_t kKeyScanShift = 16;
inline constexpr uint32_t kKeyExtended = 1u << 24;
inline constexpr uint32_t kKeyAltHeld = 1u << 29;
inline constexpr uint32_t kKeyRepeat = 1u << 30;
inline constexpr uint32_t kKeyReleased = 1u << 31;

enum class PlatSysCommand : uint32_t { KeyMenu, Minimise, Restore, Close, Other };

struct PlatMsg {
    PlatMsgType type;
    uint32_t param;     // activation flag, character code or system command
    uint32_t keyData;   // key messages: the key layout above
    const char* text = nullptr;   // DropFile: the name
};

struct PlatMessages {
    // takes the oldest waiting message off the queue; false when none is waiting (never waits)
    bool (*peek)(PlatMsg* msg);
    // appends a message to the queue (the quit message, for instance)
    void (*post)(const PlatMsg& msg);
};
