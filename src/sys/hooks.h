// What the ground layer calls above itself. It knows none of the modules it serves: the
// program fills this record once at start-up (player_InstallHooks), the way modules add their
// shutdown routines to the un-init list. An empty entry is skipped.
#pragma once

#include "platform/plat_messages.h"

#include <cstdint>

struct SysHooks {
    int32_t (*handleMessage)(const PlatMsg& msg);   // the main window's handler, for every pumped message
    void (*serviceTick)();      // from the pump, once per change of the tick count (the sound output's fill)
    void (*timerTick)();        // every tick, on the timer's thread (the held key counters)
    void (*beforeReport)();     // before a fatal box or a crash dump (the display leaves full-screen)
    void (*freeMemory)();       // after the un-init list has run (every memory chunk freed)
    void (*releaseMemory)();    // on the exit path after the un-init list (the arena given back)
};

// replaces the whole record; the resets of the modules leave it alone
void sys_InstallHooks(const SysHooks& hooks);
const SysHooks& sys_Hooks();
// makes the screen ready for a message box: runs beforeReport (the display leaves full-screen)
void sys_BeforeReport();
