// Headless backend core: virtual time, the script (ZMX_SCRIPT) and the log (ZMX_LOG) that
// records what a user would have seen and heard.
#pragma once

#include "platform/plat_messages.h"

#include <cstdint>
#include <string>
#include <vector>

// appends one line to the file named by ZMX_LOG (nothing when it is unset)
void hl_Log(const std::string& line);
// also collects every log line in the given list (tests; null stops it)
void hl_SetLogSinkForTest(std::vector<std::string>* sink);
// a text quoted for the log: in double quotes, with backslash, quote, CR, LF, control bytes and
// bytes that are not valid UTF-8 escaped
std::string hl_Quote(const char* text);

// keeps message boxes off stderr (for harnesses that run the engine many times); the log keeps them
void hl_SetQuiet(bool quiet);
bool hl_Quiet();
// an exit handler must not return (it throws or jumps); with none the process ends
using HlExitHandler = void (*)(int code);
void hl_SetExitHandler(HlExitHandler handler);

// virtual time in milliseconds; it advances only while the program waits
uint64_t hl_NowMs();
// lets virtual time pass (a pump call that found the queue empty does this); timer ticks fall due
void hl_AdvanceMs(uint64_t ms);
// the number of pictures presented so far (the display counts them)
uint32_t hl_PresentedFrames();
void hl_CountPresentedFrame();
// true once for every scripted fault of this name that has come due (the event is used up),
// and every time while the fault is switched on
bool hl_TakeFault(const char* name);
// true while a fault of this name is in force (switched on, or due and not yet taken)
bool hl_FaultActive(const char* name);

// fires every script event that has come due: messages are posted, stalls let time pass, faults arm
void hl_RunDueEvents();
enum class HlAnswer { Name, Cancel, None };
// the next scripted dialog answer (None when the script has no more)
HlAnswer hl_TakeDialogAnswer(std::string* name);

// the headless message queue (the messages facility): appends one message
void hl_PostMessage(const PlatMsg& msg);
// from now on a termination request (SIGTERM, SIGINT) is a close request, as the desktop
// backend makes it one (the window's creation sets this up; the tool, which has none, keeps the
// signals' own ends)
void hl_CatchEndRequests();
// virtual time that one pump call finding the queue empty lets pass
inline constexpr uint64_t kHlPumpStepMs = 1;
// the headless timer: runs the ticks that fall due up to the given virtual time
void hl_TimerAdvanceTo(uint64_t nowMs);
// the desktop of the headless window system
inline constexpr int32_t kHlDesktopWidth = 1280;
inline constexpr int32_t kHlDesktopHeight = 1024;

// return the message queue, the timer and the window to their start state
void hl_ResetMessagesForTest();
void hl_ResetTimerForTest();
void hl_ResetWindowForTest();
// the main window's client area now (0 x 0 without a window)
void hl_ClientSize(int32_t* w, int32_t* h);
// the user drags the window to a new client size: logged, and a Size message posted
void hl_UserResize(int32_t w, int32_t h);
// closes the sound device and its WAV file (ZMX_AUDIO_OUT is looked at again on the next play)
void hl_SoundResetForTest();

// forgets the script, the time, the counters and the faults, and reads the script text given
// (tests; the program reads the file named by ZMX_SCRIPT on first use)
void hl_ResetForTest(const char* scriptText = "");
