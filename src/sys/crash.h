// Exception handling: the fault hook around the player's main routine and the filter that
// writes the context dump and ends the program in order.
#pragma once

#include <cstdint>

struct PlatCrashContext;

// runs the routine with every processor fault of this thread passed to sys_ExceptionFilter;
// ends through sys_Exit if the routine returns
[[noreturn]] void sys_RunUnderCrashHook(void (*routine)());
// the exception filter: stage rules, display and timer given back, context dump, orderly exit
[[noreturn]] void sys_ExceptionFilter(const PlatCrashContext* info);
// 0 before any fault, 1 while the filter is at work, 2 once it has started the final exit
uint32_t sys_ExceptionStage();
// back to stage 0 with the hook removed
void crash_ResetForTest();
