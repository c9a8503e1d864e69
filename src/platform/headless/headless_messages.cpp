// The headless message queue: filled by the script's due events and by posts; a peek that
// finds it empty is the program waiting, so virtual time moves on by one step.
#include "platform/headless/headless.h"
#include "platform/messages.h"

#include <deque>

namespace {
struct Queue {
    std::deque<PlatMsg> messages;
} s_queue;

bool hl_Peek(PlatMsg* msg) {
    hl_RunDueEvents();
    if (s_queue.messages.empty()) {
        hl_AdvanceMs(kHlPumpStepMs);
        return false;
    }
    *msg = s_queue.messages.front();
    s_queue.messages.pop_front();
    return true;
}
}

void hl_PostMessage(const PlatMsg& msg) { s_queue.messages.push_back(msg); }
void hl_ResetMessagesForTest() { s_queue = Queue{}; }

extern const PlatMessages g_hlMessages;
const PlatMessages g_hlMessages = {
    .peek = hl_Peek,
    .post = hl_PostMessage,
};
