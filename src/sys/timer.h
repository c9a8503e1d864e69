// Frame timer: the 33 ms tick that advances the playback clock and the tick count.
#pragma once

#include <cstdint>

// starts the periodic tick (once); the clock and the tick count start at 0. False when the event
// cannot be started: the caller reports it (the timer sits below the error reports)
bool sys_StartTimer();
// stops the tick (safe when stopped)
void sys_StopTimer();
// one tick: tick count += 2, clock += increment, held key counters advanced
void sys_TimerTick();
// the whole part of the playback clock: 1/120 s units since the timer started
uint32_t sys_ReadClock();
// the tick count, advanced by 2 per tick
uint32_t sys_TickCount();
// gives the processor up until the next tick, or for a few milliseconds at most, so that a wait
// polling the clock keeps pumping messages
void sys_Idle();
// adds to the tick count from the main thread, so that the next pump services the sound
void sys_BumpTickCount(uint32_t by);
// the playback clock's pace, 16.16 fixed point (65536: real time; the player's speed); the tick
// count keeps its pace
void sys_SetClockRate(uint32_t rate);
// sets the playback clock's whole part (tests drive time through this)
void sys_SetClockForTest(uint32_t whole);
// returns the timer to its start state (stopped, clock and tick count 0)
void sys_TimerResetForTest();
