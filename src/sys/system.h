// System manager: program identity, fatal errors, the driver un-init list and the exit path.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kTitle = "ZMX Player";
inline constexpr const char* kVersion = "3.50.00";

using UninitRoutine = void (*)();

// shows the text (up to its first NUL, '$' or '<') in a box captioned with the title; ends with code 1
[[noreturn]] void sys_FatalError(const char* text);
// the name of the file that fatal messages are about from now on (null: none); it is added to them
// on a line of its own
void sys_SetFatalSubject(const char* name);
// shows the whole text in a box captioned "Software Error"; ends with code 1
[[noreturn]] void sys_SoftwareError(const char* text);
// adds a shutdown routine to the driver un-init list (once per routine, 32 at the most)
void sys_RegisterUninit(UninitRoutine routine);
// runs the un-init list newest first, empties it, then frees every memory chunk
void sys_UninitDrivers();
// installs the routine that sys_Exit calls first (sound device and display released)
void sys_SetExitHook(UninitRoutine hook);
// the orderly end: the platform told that it has begun, then exit hook, un-init list, arena,
// timer, window, and the process ends
[[noreturn]] void sys_Exit();
// the code sys_Exit ends the process with: 0, or 1 once a failure has been reported
void sys_SetExitCode(int code);
int sys_ExitCode();

// writes count bytes of file data into out (outSize bytes, NUL included) for a message: printable
// ASCII as it is, every other byte and the characters that end or mark a message ('$', '<', '\\')
// as \xNN, so that no byte of a file reaches the screen or the terminal raw; cut to fit; returns out
char* sys_EscapeBytes(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize);

// the message buffer of the last fatal report (for tests and dumps)
const char* sys_LastFatalText();
// returns the system manager to its start state (un-init list empty, no hook, exit code 0)
void sys_ResetForTest();
