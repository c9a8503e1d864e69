// Headless backend core: virtual time, the script (ZMX_SCRIPT) and the log (ZMX_LOG) that
// records what a user would have seen and heard.
#pragma once

#include <cstdint>
#include <string>

// appends one line to the file named by ZMX_LOG (nothing when it is unset)
void hl_Log(const std::string& line);
// a text quoted for the log: double quotes, with backslash, quote, CR, LF and control bytes escaped
std::string hl_Quote(const char* text);

// an exit handler must not return (it throws or jumps); with none the process ends
using HlExitHandler = void (*)(int code);
void hl_SetExitHandler(HlExitHandler handler);

// virtual time in milliseconds; it advances only while the program waits
uint64_t hl_NowMs();
// lets virtual time pass (a pump call that found the queue empty does this)
void hl_AdvanceMs(uint64_t ms);
// the number of pictures presented so far (the display counts them)
uint32_t hl_PresentedFrames();
void hl_CountPresentedFrame();
// true once for every scripted fault of this name that has come due (the event is used up)
bool hl_TakeFault(const char* name);
// true while a fault of this name is in force (scripted with no end, or not yet cleared)
bool hl_FaultActive(const char* name);
