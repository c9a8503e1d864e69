// The headless message queue: filled by the script's due events and by posts; a peek that
// finds it empty is the program waiting, so virtual time moves on by one step. A key-down message
// is followed by the character of its key, as the desktop's text input gives one: the keyboard
// is a US layout, Shift (either) gives the shifted character.
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"

#include <signal.h>

#include <deque>

namespace {
constexpr uint8_t kLeftShift = 42, kRightShift = 54;
constexpr uint8_t kKeypadEnter = 28, kKeypadSlash = 53;   // with the extended flag
constexpr uint8_t kScanCodes = 128;

// set-1 scan code to character, without and with Shift; 0: the key types nothing
struct KeyChars {
    char plain[kScanCodes];
    char shifted[kScanCodes];
};
constexpr KeyChars MakeKeyChars() {
    KeyChars k{};
    auto row = [&k](uint8_t first, const char* plain, const char* shifted) {
        for (uint8_t i = 0; plain[i]; ++i) {
            k.plain[first + i] = plain[i];
            k.shifted[first + i] = shifted[i];
        }
    };
    row(1, "\x1b" "1234567890-=\b\t", "\x1b" "!@#$%^&*()_+\b\t");
    row(16, "qwertyuiop[]\r", "QWERTYUIOP{}\r");
    row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    row(55, "*", "*");
    row(57, " ", " ");
    return k;
}
constexpr KeyChars kKeyChars = MakeKeyChars();

struct Queue {
    std::deque<PlatMsg> messages;
    bool shiftDown[2] = {false, false};
} s_queue;

volatile sig_atomic_t s_endRequested = 0;   // a termination request came

void hl_OnEndRequest(int) { s_endRequested = 1; }

// the character a key-down message types, 0 for none
uint8_t hl_CharOf(const PlatMsg& msg) {
    uint8_t scan = (msg.keyData >> kKeyScanShift) & 0x7F;
    if (msg.keyData & kKeyExtended) return scan == kKeypadEnter ? '\r' : scan == kKeypadSlash ? '/' : 0;
    bool shift = s_queue.shiftDown[0] || s_queue.shiftDown[1];
    return uint8_t(shift ? kKeyChars.shifted[scan] : kKeyChars.plain[scan]);
}

// Shift's state, and the character that follows a key-down, next in the queue
void hl_Translate(const PlatMsg& msg) {
    if (msg.type != PlatMsgType::KeyDown && msg.type != PlatMsgType::KeyUp) return;
    uint8_t scan = (msg.keyData >> kKeyScanShift) & 0x7F;
    if (!(msg.keyData & kKeyExtended) && (scan == kLeftShift || scan == kRightShift)) {
        s_queue.shiftDown[scan == kRightShift] = msg.type == PlatMsgType::KeyDown;
        return;
    }
    if (msg.type != PlatMsgType::KeyDown) return;
    if (uint8_t c = hl_CharOf(msg)) s_queue.messages.push_front({PlatMsgType::Char, c, 0});
}

bool hl_Peek(PlatMsg* msg) {
    hl_RunDueEvents();
    if (s_endRequested) {
        s_endRequested = 0;
        s_queue.messages.push_back({PlatMsgType::Close, 0, 0});
    }
    if (s_queue.messages.empty()) {
        hl_AdvanceMs(kHlPumpStepMs);
        return false;
    }
    *msg = s_queue.messages.front();
    s_queue.messages.pop_front();
    hl_Translate(*msg);
    return true;
}
}

void hl_PostMessage(const PlatMsg& msg) { s_queue.messages.push_back(msg); }

void hl_CatchEndRequests() {
    struct sigaction action {};
    action.sa_handler = hl_OnEndRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT}) sigaction(s, &action, nullptr);
}
void hl_ResetMessagesForTest() { s_queue = Queue{}; }

extern const PlatMessages g_hlMessages;
const PlatMessages g_hlMessages = {
    .peek = hl_Peek,
    .post = hl_PostMessage,
};
