// Keyboard: key states, press counts, held counters and the queue of key events that the main
// loop reads its commands from. The joystick feeds the same state and queue.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kKeyCodes = 128;
inline constexpr uint32_t kKeyQueueSize = 32;

// key state bits
inline constexpr uint8_t kKeyHeldByKeyboard = 1u << 0;
inline constexpr uint8_t kKeyHeldByJoystick = 1u << 1;

// modifier bits of a key event
inline constexpr uint8_t kModShift = 1u << 0;
inline constexpr uint8_t kModAlt = 1u << 1;
inline constexpr uint8_t kModCtrl = 1u << 2;
inline constexpr uint8_t kModBackspace = 1u << 3;

// key codes the player acts on
inline constexpr uint8_t kKeyEsc = 1;
inline constexpr uint8_t kKeyW = 17;
inline constexpr uint8_t kKeyF = 33;
inline constexpr uint8_t kKeySpace = 57;
inline constexpr uint8_t kKey1 = 2, kKey2 = 3, kKey3 = 4, kKey4 = 5;
inline constexpr uint8_t kKey9 = 10, kKey0 = 11;
inline constexpr uint8_t kKeyQ = 16, kKeyI = 23, kKeyO = 24, kKeyP = 25;
inline constexpr uint8_t kKeyEnter = 28, kKeyS = 31, kKeyM = 50;
inline constexpr uint8_t kKeyComma = 51, kKeyPeriod = 52;   // with Shift: < and >
inline constexpr uint8_t kKeyLessGreater = 86;              // the key left of Z on European keyboards: <, with Shift >
inline constexpr uint8_t kKeyUp = 113, kKeyLeft = 116, kKeyRight = 118, kKeyDown = 121;   // the grey arrows
inline constexpr uint8_t kKeyHome = 112;                    // the grey Home
inline constexpr uint8_t kKeyBackspace = 14, kKeyL = 38;
inline constexpr uint8_t kKeyBracketLeft = 26, kKeyBracketRight = 27;   // [ and ]

// events of the pointer and the window that the player reads from the same queue
inline constexpr uint8_t kKeyDoubleClick = 0x81;
inline constexpr uint8_t kKeyDrop = 0x82;    // a file was dropped: key_DroppedName()
inline constexpr uint8_t kKeyRemote = 0x83;  // a remote (the JSON socket, the media controls) queued work
inline constexpr uint8_t kKeyPointer = 0x84; // the pointer moved: key_PointerAt()
inline constexpr uint8_t kKeyClick = 0x85;   // the left button went down: key_PointerAt() is where
inline constexpr uint8_t kKeyWheelUp = 0x86, kKeyWheelDown = 0x87;

// joystick input bit i stands for the key code at index i
inline constexpr std::array<uint8_t, 16> kJoystickKeyMap = {21, 22, 23, 24, 5,  6,  7,  8,
                                                            9,  10, 11, 12, 13, 14, 15, 16};

struct KeyEvent {
    uint8_t code;   // key code; 0 for a character
    uint8_t ch;     // character code; 0 for a key press
    uint8_t mods;   // modifier bits at the moment the event was made
};

// forgets every held key, press count and held counter, and empties the queue
void key_Reset();
// the key code of a key message: its scan code and extended flag translated
uint8_t key_Translate(uint32_t keyData);
// the modifier bits from the keys held now
uint8_t key_Modifiers();
// a key went down (an auto-repeat adds no event and no press)
void key_Down(uint32_t keyData);
// a key went up
void key_Up(uint32_t keyData);
// a typed character (codes 0 to 30 are ignored)
void key_Char(uint32_t charCode);
using KeyPollRoutine = void (*)();
// the routine key_Read calls after the pump (the joystick's poll), set once at start-up
void key_SetPollRoutine(KeyPollRoutine routine);
// pumps messages, runs the poll routine and takes the oldest event; false when the queue is empty
bool key_Read(KeyEvent* ev);
// true if a press of the key (not a character) waits in the queue; the queue is left as it is
bool key_Queued(uint8_t code);

// queues an event of the pointer or window (a code from 0x80 up), as a key press
void key_PostCommand(uint8_t code);
// keeps the name of a file dropped on the window and queues kKeyDrop
void key_Drop(const char* name);
// the name of the file dropped last
const char* key_DroppedName();
// the pointer moved to x, y (output pixels): kept, and kKeyPointer queued unless one waits already
void key_PointerMoved(uint32_t x, uint32_t y);
// where the pointer is (as last moved)
void key_PointerAt(uint32_t* x, uint32_t* y);

// the state bits of a key
uint8_t key_State(uint8_t code);
// sets or clears the joystick's hold on a key
void key_SetJoystickHold(uint8_t code, bool held);
// a press of a key by the joystick: press count and a key-press event, as a key going down
void key_Press(uint8_t code);
// presses counted for a key (modulo 256)
uint8_t key_PressCount(uint8_t code);
// the 7-bit held counter of a key
uint8_t key_HeldCounter(uint8_t code);
// lowers a key's held counter by one (modulo 128); safe against the timer's tick
void key_DecrementHeld(uint8_t code);
// advances the held counter of every held key by 2 (modulo 128); runs on the timer's thread
void key_AdvanceHeld();
// the number of events waiting
uint32_t key_QueueCount();
