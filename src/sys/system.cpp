// Fatal errors, the driver un-init list and the exit path.
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "platform/plat_process.h"
#include "sys/system.h"

#include "format/escape.h"
#include "sys/hooks.h"
#include "sys/pump.h"
#include "sys/timer.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t kMessageSize = 1024;   // the copy is cut to 1,023 characters and a NUL
constexpr int kMaxUninit = 32;
constexpr const char* kOverMaxUninit = "SYSMGR: Over maximum driver un-init\r\n";
constexpr const char* kSoftwareCaption = "Software Error";

struct System {
    char message[kMessageSize];
    UninitRoutine uninit[kMaxUninit];
    int uninitCount;
    UninitRoutine exitHook;
    int exitCode;
    bool exiting;
    const char* subject;   // the file a fatal message is about: added on a line of its own
} s_sys;

[[noreturn]] void sys_Report(const char* caption, const char* text) {
    // first: leaving full-screen pumps messages, and a close request met there ends the program
    sys_SetExitCode(1);
    sys_BeforeReport();
    sys_ShowCursor();
    plat().dialogs->messageBox(caption, text);
    sys_Exit();
}
}

void sys_FatalError(const char* text) {
    std::size_t n = 0;
    for (; n < kMessageSize - 1; ++n) {
        char c = text[n];
        if (c == '\0' || c == '$' || c == '<') break;
        s_sys.message[n] = c;
    }
    s_sys.message[n] = '\0';
    if (s_sys.subject && s_sys.subject[0]) {
        // after the message's own line ends, so that its text stays as it is
        std::size_t len = std::strlen(s_sys.message);
        const bool ended = len > 0 && (s_sys.message[len - 1] == '\n' || s_sys.message[len - 1] == '\r');
        std::snprintf(s_sys.message + len, kMessageSize - len, "%s%s", ended ? "" : "\r\n", s_sys.subject);
    }
    sys_Report(kTitle, s_sys.message);
}

void sys_SetFatalSubject(const char* name) { s_sys.subject = name; }

char* sys_EscapeBytes(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize) {
    return bytes_Escape(bytes, count, out, outSize);
}

void sys_SoftwareError(const char* text) { sys_Report(kSoftwareCaption, text); }

void sys_RegisterUninit(UninitRoutine routine) {
    for (int i = s_sys.uninitCount - 1; i >= 0; --i)
        if (s_sys.uninit[i] == routine) return;
    if (s_sys.uninitCount == kMaxUninit) sys_FatalError(kOverMaxUninit);
    s_sys.uninit[s_sys.uninitCount++] = routine;
}

void sys_UninitDrivers() {
    for (int i = s_sys.uninitCount - 1; i >= 0; --i) s_sys.uninit[i]();
    s_sys.uninitCount = 0;
    if (sys_Hooks().freeMemory) sys_Hooks().freeMemory();
}

void sys_SetExitHook(UninitRoutine hook) { s_sys.exitHook = hook; }
void sys_SetExitCode(int code) { s_sys.exitCode = code; }
int sys_ExitCode() { return s_sys.exitCode; }
const char* sys_LastFatalText() { return s_sys.message; }

void sys_ResetForTest() { s_sys = System{}; }

void sys_Exit() {
    // a failure reported while the exit path runs ends the process instead of starting over
    if (!s_sys.exiting) {
        s_sys.exiting = true;
        if (plat().process->ending) plat().process->ending();
        if (s_sys.exitHook) s_sys.exitHook();
        sys_UninitDrivers();
        if (sys_Hooks().releaseMemory) sys_Hooks().releaseMemory();
        sys_StopTimer();
        sys_DestroyWindow();
    }
    plat().process->exit(s_sys.exitCode);
    std::_Exit(s_sys.exitCode);   // a backend's exit never comes back; this only satisfies the compiler
}
