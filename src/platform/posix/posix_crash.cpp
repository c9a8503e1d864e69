// Processor-fault hook over POSIX signals, shared by the backends. The handler runs on an
// alternate stack with the signal left unblocked, so that a fault inside the handler (reading
// the stack of a wrecked program, say) reaches it again instead of killing the process.
#include "platform/posix/posix_crash.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#if !defined(__EMSCRIPTEN__)
extern "C" char __executable_start;   // first byte of the program's image, set by the linker
#endif

namespace {
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 256 * 1024;   // room for the exit path, which runs on it

struct PosixCrash {
    PlatCrashHandler handler;
    pthread_t owner;
    bool installed;
    alignas(16) char altStack[kAltStackSize];
} s_crash;

void posix_Fill(PlatCrashContext* c, int sig, const ucontext_t* uc) {
    *c = PlatCrashContext{};
    c->signal = sig;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    c->ax = uint64_t(g[REG_RAX]);
    c->bx = uint64_t(g[REG_RBX]);
    c->cx = uint64_t(g[REG_RCX]);
    c->dx = uint64_t(g[REG_RDX]);
    c->si = uint64_t(g[REG_RSI]);
    c->di = uint64_t(g[REG_RDI]);
    c->bp = uint64_t(g[REG_RBP]);
    c->sp = uint64_t(g[REG_RSP]);
    c->ip = uint64_t(g[REG_RIP]);
    c->flags = uint64_t(g[REG_EFL]);
    // the selectors share one slot: cs, gs, fs and (on newer kernels) ss, 16 bits each
    uint64_t sel = uint64_t(g[REG_CSGSFS]);
    c->cs = sel & 0xffff;
    c->ss = (sel >> 48) & 0xffff;
    if (c->ss == 0) {
        uint16_t ss = 0;
        __asm__("mov %%ss, %0" : "=r"(ss));
        c->ss = ss;
    }
#elif defined(__aarch64__)
    // the code, stack and frame pointers and the flags; arm64 has no registers of the other names
    const mcontext_t& m = uc->uc_mcontext;
    c->ip = uint64_t(m.pc);
    c->sp = uint64_t(m.sp);
    c->bp = uint64_t(m.regs[29]);
    c->flags = uint64_t(m.pstate);
#else
    (void)uc;
#endif
}

void posix_OnFault(int sig, siginfo_t*, void* uctx) {
    // faults of other threads (the timer's) are not ours: let them take the default action
    if (!s_crash.installed || !pthread_equal(pthread_self(), s_crash.owner)) {
        std::signal(sig, SIG_DFL);
        return;
    }
    PlatCrashContext c;
    posix_Fill(&c, sig, static_cast<const ucontext_t*>(uctx));
    s_crash.handler(&c);
    std::signal(sig, SIG_DFL);   // a handler that returns: the fault repeats and ends the process
}
}

void posix_InstallCrashHandler(PlatCrashHandler handler) {
#if !defined(__EMSCRIPTEN__)   // WebAssembly has no alternate stack (nor faults that reach a handler)
    stack_t ss{};
    ss.ss_sp = s_crash.altStack;
    ss.ss_size = sizeof s_crash.altStack;
    sigaltstack(&ss, nullptr);
#endif
    s_crash.handler = handler;
    s_crash.owner = pthread_self();
    s_crash.installed = true;
    struct sigaction sa{};
    sa.sa_sigaction = posix_OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals) sigaction(sig, &sa, nullptr);
}

void posix_RemoveCrashHandler() {
    if (!s_crash.installed) return;
    s_crash.installed = false;
    for (int sig : kFaultSignals) std::signal(sig, SIG_DFL);
}

#if defined(__EMSCRIPTEN__)
// WebAssembly code does not lie in the program's memory: code addresses are given as they are
uintptr_t posix_CodeBase() { return 0; }
#else
uintptr_t posix_CodeBase() { return reinterpret_cast<uintptr_t>(&__executable_start); }
#endif

int64_t posix_UtcNow() { return int64_t(std::time(nullptr)); }

void posix_ExitNow(int code) { _exit(code); }
