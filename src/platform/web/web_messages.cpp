// The web message queue: the page's keyboard and pointer events, taken from web_host.js's own
// queue whenever the program looks, become the window messages the desktop gives: set-1 scan codes
// with the extended flag, Alt held and the repeat bit, a character after a key that types one.
#include "platform/plat_messages.h"
#include "platform/web/web.h"

#include <deque>
#include <string>

namespace {
constexpr uint32_t kScanF10 = 0x44;
constexpr uint64_t kYieldEveryMs = 100;   // a program that only polls still lets the tab breathe

struct Messages {
    std::deque<PlatMsg> queue;
    std::string dropped;   // the name of the file dropped last; a DropFile message points at it
    uint64_t yieldedAt = 0;
} s_msgs;

void web_Post(const PlatMsg& msg) { s_msgs.queue.push_back(msg); }

void web_PostKey(bool down, uint32_t scan, int32_t flags) {
    const bool alt = flags & kWebKeyAlt;
    uint32_t data = scan << kKeyScanShift | ((flags & kWebKeyExtended) ? kKeyExtended : 0) | (alt ? kKeyAltHeld : 0);
    if (!down) data |= kKeyRepeat | kKeyReleased;
    else if (flags & kWebKeyRepeat) data |= kKeyRepeat;
    const bool sys = alt || scan == kScanF10;
    const PlatMsgType type = down ? (sys ? PlatMsgType::SysKeyDown : PlatMsgType::KeyDown)
                                  : (sys ? PlatMsgType::SysKeyUp : PlatMsgType::KeyUp);
    web_Post({type, 0, data});
}

bool web_Peek(PlatMsg* msg) {
    web_TakeEvents();
    web_TimerCatchUp();
    if (s_msgs.queue.empty()) {
        const uint64_t now = web_NowMs();
        if (now - s_msgs.yieldedAt >= kYieldEveryMs) {
            s_msgs.yieldedAt = now;
            zmxweb_sleep(0);
            web_TakeEvents();
        }
    }
    if (s_msgs.queue.empty()) return false;
    *msg = s_msgs.queue.front();
    s_msgs.queue.pop_front();
    return true;
}
}

void web_TakeEvents() {
    char text[4096];
    for (int32_t a = 0, b = 0, type; (type = zmxweb_next_event(&a, &b, text, sizeof text)) != 0;) {
        switch (type) {
        case 1: web_PostKey(true, uint32_t(a) & 0x7F, b); break;
        case 2: web_PostKey(false, uint32_t(a) & 0x7F, b); break;
        case 3: web_Post({PlatMsgType::Char, uint32_t(a) & 0xFF, 0}); break;
        case 4: web_Post({PlatMsgType::DoubleClick, 0, 0}); break;
        case 5:
            s_msgs.dropped = text;
            web_Post({PlatMsgType::DropFile, 0, 0, s_msgs.dropped.c_str()});
            break;
        case 6: web_Post({PlatMsgType::Close, 0, 0}); break;
        default: break;
        }
    }
}

extern const PlatMessages g_webMessages;
const PlatMessages g_webMessages = {
    .peek = web_Peek,
    .post = web_Post,
};
