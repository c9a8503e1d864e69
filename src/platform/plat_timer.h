// Timer facility: capabilities, resolution request and a periodic callback. The callback runs
// on a thread of the timer's own and must take no lock.
#pragma once

#include <cstdint>

using PlatTimerCallback = void (*)();

struct PlatTimer {
    // the shortest and longest period in milliseconds; false if they cannot be read
    bool (*caps)(uint32_t* minPeriod, uint32_t* maxPeriod);
    // asks for (begin) or gives back (end) a timer resolution in milliseconds
    void (*beginPeriod)(uint32_t ms);
    void (*endPeriod)(uint32_t ms);
    // starts a periodic event every interval milliseconds; its id, or 0 if it cannot be started
    uint32_t (*start)(uint32_t intervalMs, PlatTimerCallback callback);
    // stops the periodic event; the callback has returned for the last time when this returns
    void (*stop)(uint32_t id);
    // gives the processor up while the program waits, until the periodic event has run or for at
    // most ms milliseconds, so that messages keep being pumped; a backend that a message itself
    // wakes may sleep past ms until the event or a message
    void (*idle)(uint32_t ms);
};
