// The sinks of playback's events.
#include "shell/events.h"

#include <cstddef>

namespace {
// Keeps up to four sink routines in the order they were added and calls each with every event; a
// fifth is not taken.
constexpr size_t kMostSinks = 4;

struct Events {
    PlayEventSink sinks[kMostSinks] = {};
    size_t count = 0;
} s_events;
}

void event_AddSink(PlayEventSink sink) {
    if (s_events.count < kMostSinks) s_events.sinks[s_events.count++] = sink;
}

void event_Emit(const char* event, const char* reason) {
    for (size_t i = 0; i < s_events.count; ++i) s_events.sinks[i](event, reason);
}
