// Headless backend core: virtual time and scripted faults. The script reader is still to come;
// until then no fault is ever due.
#include "platform/headless/headless.h"

namespace {
struct Core {
    uint64_t nowMs = 0;
    uint32_t presented = 0;
} s_core;
}

uint64_t hl_NowMs() { return s_core.nowMs; }
void hl_AdvanceMs(uint64_t ms) { s_core.nowMs += ms; }
uint32_t hl_PresentedFrames() { return s_core.presented; }
void hl_CountPresentedFrame() { ++s_core.presented; }
bool hl_TakeFault(const char*) { return false; }
bool hl_FaultActive(const char*) { return false; }
