// Exception handling. The stage only rises: a fault while the filter works (reading the stack
// of a wrecked program, say) ends the program through sys_Exit, and one during the final exit
// ends the process at once.
#include "sys/crash.h"

#include "platform/plat_crash.h"
#include "platform/platform.h"
#include "sys/dump.h"
#include "sys/hooks.h"
#include "sys/pump.h"
#include "sys/system.h"
#include "sys/timer.h"

namespace {
constexpr uint32_t kStageNone = 0;
constexpr uint32_t kStageAtWork = 1;
constexpr uint32_t kStageExiting = 2;

struct Crash {
    volatile uint32_t stage = kStageNone;
} s_crash;
}

void sys_ExceptionFilter(const PlatCrashContext* info) {
    if (s_crash.stage == kStageAtWork) sys_Exit();
    if (s_crash.stage == kStageExiting) {
        sys_DestroyWindow();
        plat().crash->exitNow(sys_ExitCode());
    }
    s_crash.stage = kStageAtWork;
    sys_SetExitCode(1);   // a fault is a failure, whatever the shell that started us is told
    sys_BeforeReport();
    sys_ShowCursor();
    sys_StopTimer();
    if (info && dump_ContextDumpsOn()) sys_DumpException(info, dump_FileName());
    s_crash.stage = kStageExiting;
    sys_Exit();
}

void sys_RunUnderCrashHook(void (*routine)()) {
    plat().crash->install(sys_ExceptionFilter);
    routine();
    sys_Exit();
}

uint32_t sys_ExceptionStage() { return s_crash.stage; }

void crash_ResetForTest() {
    plat().crash->remove();
    s_crash = Crash{};
}
