// The SDL backend's messages: SDL events become window messages. Keys carry PC set-1 scan
// codes with the extended flag, the repeat bit and the Alt bit; characters come from text
// input; focus changes are application activation; a close request (or a quit signal) is the
// close message.
//
// A focus loss counts only once it has lasted a moment: switching between the window and
// full-screen makes some window managers take the focus away and give it back at once, and
// taking that for a real deactivation would minimise the window in the middle of the switch.
//
// SDL's pump asks the X server's connection for news several times over, and the engine peeks
// many times while it reads, decodes and presents one frame: the pump runs again at once after a
// wait that a message or a signal ended; otherwise once a short gap has gone by and the
// connection has brought something, and in any case after a longer gap (SDL makes some events
// of its own in the pump, a quit request on a signal for one). The events it made are taken in
// between.
#include "platform/plat_messages.h"
#include "platform/sdl/sdl_internal.h"

#include <array>
#include <algorithm>
#include <deque>
#include <string>

namespace {
constexpr uint16_t kExt = 0x100;   // extended-key flag in the table below
constexpr uint32_t kScanF10 = 0x44;
constexpr uint64_t kFocusSettleMs = 300;   // a focus loss shorter than this is not a deactivation
constexpr uint64_t kPumpGapMs = 2;         // peeks closer together than this share one pump
constexpr uint64_t kPumpAnywayMs = 20;     // the longest time between two pumps while peeking

// SDL scancode -> set-1 scan code | kExt; 0 for keys the player does not know
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> sdl_BuildScanTable() {
    std::array<uint16_t, SDL_NUM_SCANCODES> t{};
    constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_1 + i] = uint16_t(0x02 + i);   // 1..9, then 0
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = uint16_t(0x3B + i);
    t[SDL_SCANCODE_RETURN] = 0x1C;
    t[SDL_SCANCODE_ESCAPE] = 0x01;
    t[SDL_SCANCODE_BACKSPACE] = 0x0E;
    t[SDL_SCANCODE_TAB] = 0x0F;
    t[SDL_SCANCODE_SPACE] = 0x39;
    t[SDL_SCANCODE_MINUS] = 0x0C;
    t[SDL_SCANCODE_EQUALS] = 0x0D;
    t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
    t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
    t[SDL_SCANCODE_BACKSLASH] = 0x2B;
    t[SDL_SCANCODE_NONUSHASH] = 0x2B;
    t[SDL_SCANCODE_SEMICOLON] = 0x27;
    t[SDL_SCANCODE_APOSTROPHE] = 0x28;
    t[SDL_SCANCODE_GRAVE] = 0x29;
    t[SDL_SCANCODE_COMMA] = 0x33;
    t[SDL_SCANCODE_PERIOD] = 0x34;
    t[SDL_SCANCODE_SLASH] = 0x35;
    t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
    t[SDL_SCANCODE_F11] = 0x57;
    t[SDL_SCANCODE_F12] = 0x58;
    t[SDL_SCANCODE_PRINTSCREEN] = 0x37 | kExt;
    t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
    t[SDL_SCANCODE_PAUSE] = 0x45;
    t[SDL_SCANCODE_INSERT] = 0x52 | kExt;
    t[SDL_SCANCODE_HOME] = 0x47 | kExt;
    t[SDL_SCANCODE_PAGEUP] = 0x49 | kExt;
    t[SDL_SCANCODE_DELETE] = 0x53 | kExt;
    t[SDL_SCANCODE_END] = 0x4F | kExt;
    t[SDL_SCANCODE_PAGEDOWN] = 0x51 | kExt;
    t[SDL_SCANCODE_RIGHT] = 0x4D | kExt;
    t[SDL_SCANCODE_LEFT] = 0x4B | kExt;
    t[SDL_SCANCODE_DOWN] = 0x50 | kExt;
    t[SDL_SCANCODE_UP] = 0x48 | kExt;
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45 | kExt;
    t[SDL_SCANCODE_KP_DIVIDE] = 0x35 | kExt;
    t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
    t[SDL_SCANCODE_KP_MINUS] = 0x4A;
    t[SDL_SCANCODE_KP_PLUS] = 0x4E;
    t[SDL_SCANCODE_KP_ENTER] = 0x1C | kExt;
    constexpr uint8_t keypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};   // 1..9, 0
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_KP_1 + i] = keypad[i];
    t[SDL_SCANCODE_KP_PERIOD] = 0x53;
    t[SDL_SCANCODE_NONUSBACKSLASH] = 0x56;
    t[SDL_SCANCODE_APPLICATION] = 0x5D | kExt;
    t[SDL_SCANCODE_LCTRL] = 0x1D;
    t[SDL_SCANCODE_LSHIFT] = 0x2A;
    t[SDL_SCANCODE_LALT] = 0x38;
    t[SDL_SCANCODE_LGUI] = 0x5B | kExt;
    t[SDL_SCANCODE_RCTRL] = 0x1D | kExt;
    t[SDL_SCANCODE_RSHIFT] = 0x36;
    t[SDL_SCANCODE_RALT] = 0x38 | kExt;
    t[SDL_SCANCODE_RGUI] = 0x5C | kExt;
    return t;
}
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> kScanTable = sdl_BuildScanTable();
static_assert(kScanTable[SDL_SCANCODE_ESCAPE] == 0x01 && kScanTable[SDL_SCANCODE_F] == 0x21 &&
              kScanTable[SDL_SCANCODE_W] == 0x11 && kScanTable[SDL_SCANCODE_SPACE] == 0x39);

struct Messages {
    std::deque<PlatMsg> queue;   // messages made from one SDL event, and posted ones
    bool focusLossPending;       // the focus went away and has not come back yet
    uint64_t focusLostAt;        // when, in SDL ticks
    bool windowLost;             // the window was lost from outside, and that has been posted
    bool woken;                  // a wait ended by a message or a signal since the last pump
    uint64_t pumpedAt;           // when SDL's events were last pumped, in SDL ticks
    std::string dropped;   // the name of the file dropped last
} s_msgs;

void sdl_Post(const PlatMsg& msg) { s_msgs.queue.push_back(msg); }

void sdl_PostKey(const SDL_KeyboardEvent& key) {
    uint16_t code = kScanTable[key.keysym.scancode];
    if (code == 0) return;
    bool down = key.type == SDL_KEYDOWN;
    uint32_t scan = code & 0x7F;
    bool altKey = key.keysym.scancode == SDL_SCANCODE_LALT || key.keysym.scancode == SDL_SCANCODE_RALT;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 && !(altKey && !down);
    uint32_t data = scan << kKeyScanShift | ((code & kExt) ? kKeyExtended : 0) | (altHeld ? kKeyAltHeld : 0);
    if (!down) data |= kKeyRepeat | kKeyReleased;
    else if (key.repeat) data |= kKeyRepeat;
    bool sys = altHeld || altKey || scan == kScanF10;
    PlatMsgType type = down ? (sys ? PlatMsgType::SysKeyDown : PlatMsgType::KeyDown)
                            : (sys ? PlatMsgType::SysKeyUp : PlatMsgType::KeyUp);
    sdl_Post({type, 0, data});
}

// UTF-8 text: every character that has a code below 256 becomes a character message
void sdl_PostText(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3Fu >> extra;
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = c << 6 | (*p++ & 0x3F);
        if (c < 0x100) sdl_Post({PlatMsgType::Char, c, 0});
    }
}

void sdl_Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: sdl_Post({PlatMsgType::Close, 0, 0}); break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: sdl_Post({PlatMsgType::Close, 0, 0}); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (s_msgs.focusLossPending) {   // back before the loss counted: nothing happened
                s_msgs.focusLossPending = false;
                break;
            }
            sdl_Post({PlatMsgType::ActivateApp, 1, 0});
            sdl_Post({PlatMsgType::SetFocus, 0, 0});
            break;
        case SDL_WINDOWEVENT_RESIZED:
            sdl_Post({PlatMsgType::Size, uint32_t(std::max(0, e.window.data1)), uint32_t(std::max(0, e.window.data2))});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            s_msgs.focusLossPending = true;
            s_msgs.focusLostAt = SDL_GetTicks64();
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: sdl_PostKey(e.key); break;
    case SDL_TEXTINPUT: sdl_PostText(e.text.text); break;
    case SDL_MOUSEMOTION:
        sdl_Post({PlatMsgType::MouseMove, 0, 0});
        // the window's coordinates are the output's (its image, or the screen full-screen)
        sdl_Post({PlatMsgType::PointerMove, uint32_t(std::max(0, e.motion.x)), uint32_t(std::max(0, e.motion.y))});
        break;
    case SDL_MOUSEBUTTONDOWN:
        sdl_Post({PlatMsgType::MouseButton, 0, 0});
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2) sdl_Post({PlatMsgType::DoubleClick, 0, 0});
        else if (e.button.button == SDL_BUTTON_LEFT)
            sdl_Post({PlatMsgType::PointerClick, uint32_t(std::max(0, e.button.x)), uint32_t(std::max(0, e.button.y))});
        break;
    case SDL_MOUSEWHEEL:
        if (e.wheel.y != 0) {
            const bool flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
            sdl_Post({PlatMsgType::Wheel, (e.wheel.y > 0) != flipped ? 1u : 0u, 0});
        }
        break;
    case SDL_MOUSEBUTTONUP: sdl_Post({PlatMsgType::MouseButton, 0, 0}); break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            // the name lives here until the next drop; the message carries a pointer to it
            s_msgs.dropped = e.drop.file;
            SDL_free(e.drop.file);
            sdl_Post({PlatMsgType::DropFile, 0, 0, s_msgs.dropped.c_str()});
        }
        break;
    default: break;
    }
}

bool sdl_Peek(PlatMsg* msg) {
    if (s_msgs.queue.empty() && sdl_MainWindow()) {
        const uint64_t now = SDL_GetTicks64(), since = now - s_msgs.pumpedAt;
        if (s_msgs.woken || since >= kPumpAnywayMs || (since >= kPumpGapMs && sdl_MessageMayHaveArrived())) {
            SDL_PumpEvents();
            s_msgs.woken = false;
            s_msgs.pumpedAt = now;
        }
        for (SDL_Event e; s_msgs.queue.empty() && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;) {
            sdl_NotifyEventWatches(e);
            sdl_Translate(e);
        }
    }
    if (sdl_TakeWindowLost() && !s_msgs.windowLost) {
        s_msgs.windowLost = true;   // said once: the player ends on it
        sdl_ForgetLostWindow();
        sdl_Post({PlatMsgType::WindowLost, 0, 0});
    }
    if (s_msgs.queue.empty() && s_msgs.focusLossPending && SDL_GetTicks64() - s_msgs.focusLostAt >= kFocusSettleMs) {
        s_msgs.focusLossPending = false;
        sdl_Post({PlatMsgType::ActivateApp, 0, 0});
        sdl_Post({PlatMsgType::KillFocus, 0, 0});
    }
    if (s_msgs.queue.empty()) return false;
    *msg = s_msgs.queue.front();
    s_msgs.queue.pop_front();
    return true;
}
}

bool sdl_MessagesWaiting() {
    return !s_msgs.queue.empty() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void sdl_NoteWaited(bool woken) { s_msgs.woken = s_msgs.woken || woken; }

extern const PlatMessages g_sdlMessages;
const PlatMessages g_sdlMessages = {
    .peek = sdl_Peek,
    .post = sdl_Post,
};
