// Keyboard. Key states and held counters are atomics because the timer's tick reads the states
// and advances the counters on its own thread; the queue and press counts belong to the main
// thread alone.
#include "input/keys.h"

#include "platform/plat_messages.h"
#include "sys/pump.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {
// These scan codes are remapped only when the message carries the extended flag, so the grey keys
// get codes apart from the keypad keys that share their scan codes. Grey Up arrives as 72 and
// becomes 72 + 41 = 113, kKeyUp.
constexpr uint8_t kPrintScreen = 55, kPrintScreenCode = 90;
constexpr uint8_t kKeypadSlash = 53, kKeypadSlashCode = 125;
constexpr uint8_t kNumLock = 69, kNumLockCode = 89;
constexpr uint8_t kGreyFirst = 71, kGreyLast = 83, kGreyOffset = 41;
constexpr uint8_t kLeftShift = 42, kRightShift = 54;
constexpr uint8_t kCtrl = 29, kAlt = 56, kBackspace = 14;
constexpr uint8_t kHeldMask = 0x7F;
constexpr uint8_t kHeldStep = 2;
constexpr uint8_t kFirstQueuedChar = 31;

struct Keys {
    std::atomic<uint8_t> state[kKeyCodes];
    std::atomic<uint8_t> held[kKeyCodes];
    uint8_t presses[kKeyCodes];
    // Oldest event first. A press has its modifiers in bits 24..31 and its code in bits 16..23; a
    // character has its modifiers in bits 8..15 and its code in bits 0..7. Shift with Enter is
    // 0x011C0000, a typed 'A' with Shift 0x00000141.
    uint32_t queue[kKeyQueueSize];
    uint32_t count;
    std::string dropped;   // the name of the last file dropped on the window
    uint32_t pointerX, pointerY;
} s_keys;

KeyPollRoutine s_poll;   // wiring: the resets keep it

// When 32 events wait, the new one is dropped and the older ones stay; a press count raised by the
// caller still stands.
void key_Append(uint32_t event) {
    if (s_keys.count < kKeyQueueSize) s_keys.queue[s_keys.count++] = event;
}

uint32_t key_PressEvent(uint8_t code) { return uint32_t(key_Modifiers()) << 24 | uint32_t(code) << 16; }

bool key_IsDown(uint8_t code) { return s_keys.state[code].load(std::memory_order_relaxed) & kKeyHeldByKeyboard; }

// A plain load and store is enough while the main thread alone changes states; a second writing
// thread could lose a bit here.
void key_ChangeState(uint8_t code, uint8_t set, uint8_t clear) {
    uint8_t v = s_keys.state[code].load(std::memory_order_relaxed);
    s_keys.state[code].store(uint8_t((v | set) & ~clear), std::memory_order_relaxed);
}

}

void key_SetPollRoutine(KeyPollRoutine routine) { s_poll = routine; }

// The dropped name and the pointer position survive.
void key_Reset() {
    for (uint32_t i = 0; i < kKeyCodes; ++i) {
        s_keys.state[i].store(0, std::memory_order_relaxed);
        s_keys.held[i].store(0, std::memory_order_relaxed);
        s_keys.presses[i] = 0;
    }
    s_keys.count = 0;
}

// The result stays below 128, so key_Down and key_Up can index the key arrays with it unmasked.
uint8_t key_Translate(uint32_t keyData) {
    uint8_t code = (keyData >> kKeyScanShift) & 0x7F;
    if (keyData & kKeyExtended) {
        if (code == kPrintScreen) code = kPrintScreenCode;
        else if (code == kKeypadSlash) code = kKeypadSlashCode;
        else if (code == kNumLock) code = kNumLockCode;
        else if (code >= kGreyFirst && code <= kGreyLast) code = uint8_t(code + kGreyOffset);
    }
    // Both Shift keys share one code, so key_Modifiers has a single state to test.
    return code == kLeftShift ? kRightShift : code;
}

uint8_t key_Modifiers() {
    return uint8_t((key_IsDown(kBackspace) ? kModBackspace : 0) | (key_IsDown(kCtrl) ? kModCtrl : 0) |
                   (key_IsDown(kAlt) ? kModAlt : 0) | (key_IsDown(kRightShift) ? kModShift : 0));
}

void key_Down(uint32_t keyData) {
    uint8_t code = key_Translate(keyData);
    if (!(keyData & kKeyRepeat)) {
        ++s_keys.presses[code];
        // Made before the key's own state is set: pressing Ctrl alone queues an event without
        // kModCtrl.
        key_Append(key_PressEvent(code));
    }
    key_ChangeState(code, kKeyHeldByKeyboard, 0);
}

void key_Up(uint32_t keyData) { key_ChangeState(key_Translate(keyData), 0, kKeyHeldByKeyboard); }

void key_Char(uint32_t charCode) {
    uint8_t ch = charCode & 0xFF;
    if (ch < kFirstQueuedChar) return;
    key_Append(uint32_t(key_Modifiers()) << 8 | ch);
}

bool key_Read(KeyEvent* ev) {
    // The pump and the poll routine run before the queue is looked at, so input that arrives now
    // can be returned by this same call.
    sys_PumpMessages();
    if (s_poll) s_poll();
    if (s_keys.count == 0) return false;
    uint32_t e = s_keys.queue[0];
    for (uint32_t i = 1; i < s_keys.count; ++i) s_keys.queue[i - 1] = s_keys.queue[i];
    --s_keys.count;
    ev->code = (e >> 16) & 0xFF;
    ev->ch = e & 0xFF;
    // A zero code marks a character, whose modifiers lie in the lower half.
    ev->mods = ev->code ? uint8_t(e >> 24) : uint8_t(e >> 8);
    return true;
}

// Codes from 0x80 up have no slot in the key arrays, so no press is counted. key_Press would mask
// kKeyDrop (0x82) down to 2, the code of kKey1.
void key_PostCommand(uint8_t code) { key_Append(uint32_t(key_Modifiers()) << 24 | uint32_t(code) << 16); }

void key_Drop(const char* name) {
    // kept whole however long (a cut name would open some other file): one too long to be opened
    // gets the player's box with the reason, as any name that cannot be played
    if (!name) return;
    s_keys.dropped = name;
    key_PostCommand(kKeyDrop);
}

// The pointer is good only until the next key_Drop, which may reallocate the string.
const char* key_DroppedName() { return s_keys.dropped.c_str(); }

bool key_Queued(uint8_t code) {
    for (uint32_t i = 0; i < s_keys.count; ++i)
        if (((s_keys.queue[i] >> 16) & 0xFF) == code) return true;
    return false;
}

uint8_t key_State(uint8_t code) { return s_keys.state[code & kHeldMask].load(std::memory_order_relaxed); }

void key_SetJoystickHold(uint8_t code, bool held) {
    code &= kHeldMask;
    // Only the joystick's bit changes, so a key also held on the keyboard stays held.
    key_ChangeState(code, held ? kKeyHeldByJoystick : 0, held ? 0 : kKeyHeldByJoystick);
}

void key_Press(uint8_t code) {
    code &= kHeldMask;
    ++s_keys.presses[code];
    key_Append(key_PressEvent(code));
}

uint8_t key_PressCount(uint8_t code) { return s_keys.presses[code & kHeldMask]; }
uint8_t key_HeldCounter(uint8_t code) { return s_keys.held[code & kHeldMask].load(std::memory_order_relaxed); }

void key_DecrementHeld(uint8_t code) {
    std::atomic<uint8_t>& c = s_keys.held[code & kHeldMask];
    uint8_t v = c.load(std::memory_order_relaxed);
    // The timer may add its step between the load and the store; a failed exchange reloads v and
    // the subtraction is done again. From 0 the counter wraps to 127.
    while (!c.compare_exchange_weak(v, uint8_t((v - 1) & kHeldMask), std::memory_order_relaxed)) {
    }
}

void key_AdvanceHeld() {
    for (uint32_t i = 0; i < kKeyCodes; ++i) {
        // A released key keeps its counter where it stopped. One held by both keyboard and
        // joystick still advances by a single step, 126 wrapping to 0.
        if (!(s_keys.state[i].load(std::memory_order_relaxed) & (kKeyHeldByKeyboard | kKeyHeldByJoystick))) continue;
        uint8_t v = s_keys.held[i].load(std::memory_order_relaxed);
        while (!s_keys.held[i].compare_exchange_weak(v, uint8_t((v + kHeldStep) & kHeldMask),
                                                     std::memory_order_relaxed)) {
        }
    }
}

uint32_t key_QueueCount() { return s_keys.count; }

void key_PointerMoved(uint32_t x, uint32_t y) {
    // Stored even when no event is queued, so whoever takes the waiting event reads the latest
    // position.
    s_keys.pointerX = x;
    s_keys.pointerY = y;
    // moves come many at a time: one waiting event stands for all of them
    if (!key_Queued(kKeyPointer)) key_PostCommand(kKeyPointer);
}

void key_PointerAt(uint32_t* x, uint32_t* y) {
    *x = s_keys.pointerX;
    *y = s_keys.pointerY;
}
