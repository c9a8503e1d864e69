// The ground layer's hooks: the lowest file of src/sys, so that the pump, the timer and the
// exit path can all reach it.
#include "sys/hooks.h"

namespace {
SysHooks s_hooks;   // wiring, not state: the resets for tests keep it
}

void sys_InstallHooks(const SysHooks& hooks) { s_hooks = hooks; }
const SysHooks& sys_Hooks() { return s_hooks; }

void sys_BeforeReport() {
    if (s_hooks.beforeReport) s_hooks.beforeReport();
}
