// Outputs written whole: a temporary file beside the name, renamed over it when complete; devices,
// FIFOs and the program's own open files written into directly; inputs never written.
#include "files/output.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t kBufferSize = 1 << 16;       // written in pieces of this size at least
constexpr std::size_t kNameMax = 255;              // of one name in a folder
constexpr const char* kTempSuffix = ".partXXXXXX";
constexpr const char* kShortTemp = ".zmx.partXXXXXX";   // beside a name too long for its own
constexpr mode_t kNewFileMode = 0666;              // less the umask

// every signal whose default action ends the process and that a handler may catch
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};

struct Input {
    dev_t device;
    ino_t inode;
    std::string name;
};
}  // namespace

// one temporary file that an ending signal or an exit removes: an entry of a list with no bound
// (a program may hold thousands of completed outputs until it puts them in place together)
struct OutTemporary {
    std::string name;
    OutTemporary* previous = nullptr;
    OutTemporary* next = nullptr;
};

namespace {
struct Outputs {
    std::vector<Input> inputs;
    bool caught = false;                       // the handlers are in place
    struct sigaction previous[NSIG];           // what each signal did before
    // The temporary files. The list is changed and walked only by whoever holds `busy`: the
    // program takes it with the ending signals held off and allocates nothing while it holds it,
    // so that a handler on its own thread never finds it taken, and a handler on another thread
    // (a library's worker) waits for a change of a few pointers to end.
    OutTemporary* temporaries = nullptr;
    std::atomic_flag busy;                     // clear at the start
    const char* program = nullptr;             // for the message about standard output
} s_out;

void out_TakeList() {
    while (s_out.busy.test_and_set(std::memory_order_acquire)) sched_yield();
}

void out_ReleaseList() { s_out.busy.clear(std::memory_order_release); }

// with the list taken
void out_RemoveTemporaries() {
    for (OutTemporary* t = s_out.temporaries; t; t = t->next) unlink(t->name.c_str());
}

// An ending signal: a program that acts on the signal itself (the player makes SIGTERM a close
// request) is left to do so and finishes or abandons its outputs in order; otherwise the
// temporary files go and the signal ends the program as it would have. The list stays taken:
// the program ends with it, and none is made meanwhile.
void out_OnSignal(int sig, siginfo_t* info, void* context) {
    const struct sigaction& before = s_out.previous[sig];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(sig, info, context);
        return;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
    }
    out_TakeList();
    out_RemoveTemporaries();
    signal(sig, SIG_DFL);
    raise(sig);   // delivered once this handler returns
}

// the ending signals held off while the list of temporary files changes, so that a handler on
// this thread never finds it taken nor misses a file just made
class HoldEndingSignals {
public:
    HoldEndingSignals() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int s : kEndingSignals) sigaddset(&ending, s);
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~HoldEndingSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

// a program that ends with outputs unfinished (a fatal message, an exit on the way) leaves the
// old files as they were: the temporary files go (their entries stay: the program is ending)
void out_RemoveAtExit() {
    HoldEndingSignals hold;
    out_TakeList();
    out_RemoveTemporaries();
    out_ReleaseList();
}

void out_CatchEndingSignals() {
    if (s_out.caught) return;
    s_out.caught = true;
    std::atexit(out_RemoveAtExit);
    struct sigaction action {};
    action.sa_sigaction = out_OnSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        // a signal the caller chose to ignore (nohup, a SIGPIPE ignored by the shell) stays ignored
        if (sigaction(s, nullptr, &s_out.previous[s]) != 0 || s_out.previous[s].sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// makes the temporary file from its template and notes it, as one step for a handler
int out_MakeTemporary(Output& out, std::string& temp) {
    auto* entry = new OutTemporary{temp};   // made before the list is taken, as long as the name
    HoldEndingSignals hold;
    out_TakeList();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        std::memcpy(entry->name.data(), temp.data(), temp.size());
        entry->next = s_out.temporaries;
        if (entry->next) entry->next->previous = entry;
        s_out.temporaries = entry;
        out.noted = entry;
    }
    out_ReleaseList();
    if (fd < 0) delete entry;
    errno = error;
    return fd;
}

// the temporary file forgotten, and removed first unless it was put in place
void out_DropTemporary(Output& out, bool remove) {
    OutTemporary* entry = out.noted;
    {
        HoldEndingSignals hold;
        out_TakeList();
        if (remove) unlink(out.temp.c_str());
        if (entry) {
            if (entry->previous) entry->previous->next = entry->next;
            else s_out.temporaries = entry->next;
            if (entry->next) entry->next->previous = entry->previous;
        }
        out_ReleaseList();
    }
    delete entry;
    out.noted = nullptr;
    out.temp.clear();
}

bool out_Fail(Output& out, int error, const std::string& why) {
    if (out.error == 0) {
        out.error = error;
        out.message = "cannot write " + out.name + ": " + why;
    }
    return false;
}

bool out_FailErrno(Output& out, int error) { return out_Fail(out, error, std::strerror(error)); }

// the input that the file with this status is, or null
const Input* out_InputOf(const struct stat& st) {
    for (const Input& in : s_out.inputs)
        if (in.device == st.st_dev && in.inode == st.st_ino) return &in;
    return nullptr;
}

bool out_RefuseInput(Output& out, const Input& in) {
    out.error = EINVAL;
    out.message = "the output " + out.name + " is the input " + in.name + "; name another output";
    return false;
}

// the descriptor that a name of the program's own open files stands for (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1
int out_OwnDescriptor(const std::string& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) != 0 || name.size() == n) continue;
        char* end = nullptr;
        const long fd = std::strtol(name.c_str() + n, &end, 10);
        if (*end == '\0' && fd >= 0 && fd <= INT_MAX) return int(fd);
    }
    return -1;
}

bool out_OpenDirect(Output& out, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return out_FailErrno(out, error);
    }
    if (const Input* in = out_InputOf(st)) {
        close(fd);
        return out_RefuseInput(out, *in);
    }
    out.fd = fd;
    out.direct = true;
    return true;
}

mode_t out_NewFileMode() {
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return kNewFileMode & ~mask;
}

bool out_WriteAll(Output& out, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(out.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out_FailErrno(out, n < 0 ? errno : EIO);
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool out_Flush(Output& out) {
    if (out.error) return false;
    const bool ok = out_WriteAll(out, out.buffer.data(), out.buffer.size());
    out.buffer.clear();
    return ok;
}

bool out_Close(Output& out) {
    const int fd = out.fd;
    out.fd = -1;
    if (fd < 0 || out.keepFd) return true;
    return ::close(fd) == 0 || errno == EINTR;
}

// the name put in place of the temporary file: over what is there, or only where nothing is
bool out_PutInPlace(Output& out) {
    if (out.mode == OutMode::Replace) return std::rename(out.temp.c_str(), out.name.c_str()) == 0;
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, out.temp.c_str(), AT_FDCWD, out.name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // a file system without the exclusive rename: a new link is exclusive too
    if (link(out.temp.c_str(), out.name.c_str()) != 0) return false;
    unlink(out.temp.c_str());
    return true;
}

}  // namespace

void out_NoteInput(const std::string& name) {
    if (name == "-") return out_NoteInputFd(STDIN_FILENO, "standard input");
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) s_out.inputs.push_back({st.st_dev, st.st_ino, name});
}

void out_NoteInputFd(int fd, const std::string& shownAs) {
    struct stat st {};
    if (fstat(fd, &st) == 0) s_out.inputs.push_back({st.st_dev, st.st_ino, shownAs});
}

void out_ForgetInputs() { s_out.inputs.clear(); }

bool out_OpenStdout(Output& out) {
    out = Output{};
    out.name = "standard output";
    out.keepFd = true;
    return out_OpenDirect(out, STDOUT_FILENO);
}

bool out_Open(Output& out, const std::string& name, OutMode mode) {
    out = Output{};
    out.name = name;
    out.mode = mode;
    out_CatchEndingSignals();
    if (const int own = out_OwnDescriptor(name); own >= 0) {
        const int fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? out_FailErrno(out, errno) : out_OpenDirect(out, fd);
    }
    struct stat link {}, target {};
    const bool exists = lstat(name.c_str(), &link) == 0;
    if (!exists && errno != ENOENT) return out_FailErrno(out, errno);
    const bool resolves = exists && stat(name.c_str(), &target) == 0;
    if (exists && mode == OutMode::CreateNew) return out_FailErrno(out, EEXIST);
    if (exists && S_ISLNK(link.st_mode) && resolves && !S_ISREG(target.st_mode)) link = target;   // the link's device, FIFO...
    if (exists) {
        if (S_ISDIR(link.st_mode)) return out_FailErrno(out, EISDIR);
        if (S_ISBLK(link.st_mode)) return out_Fail(out, EINVAL, "a disk device is not written into");
        if (S_ISSOCK(link.st_mode)) return out_Fail(out, EINVAL, "a socket is not written into");
        if (const Input* in = resolves ? out_InputOf(target) : nullptr) return out_RefuseInput(out, *in);
        if (S_ISCHR(link.st_mode) || S_ISFIFO(link.st_mode)) {
            // a FIFO waits here for its reader, as for any program that writes into one
            int fd;
            do fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            return fd < 0 ? out_FailErrno(out, errno) : out_OpenDirect(out, fd);
        }
    }
    // a regular file, a symbolic link to one (or to nothing), or a missing name: a new file beside it
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return out_FailErrno(out, name.empty() ? ENOENT : EISDIR);
    std::string temp = folder + (base.size() + 1 + std::strlen(kTempSuffix) <= kNameMax ? "." + base + kTempSuffix
                                                                                          : std::string(kShortTemp));
    const int fd = out_MakeTemporary(out, temp);
    if (fd < 0) return out_FailErrno(out, errno);
    out.temp = temp;
    out.fd = fd;
    // a replaced file keeps its mode; a new one (a replaced link too) gets the one the umask gives
    fchmod(fd, exists && S_ISREG(link.st_mode) ? link.st_mode & 07777 : out_NewFileMode());
    out.replaces = exists;
    return true;
}

bool out_Write(Output& out, const void* data, std::size_t size) {
    if (out.error || out.fd < 0) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.bytes += size;
    if (out.buffer.size() + size < kBufferSize) {
        out.buffer.insert(out.buffer.end(), bytes, bytes + size);
        return true;
    }
    return out_Flush(out) && out_WriteAll(out, bytes, size);
}

bool out_Complete(Output& out) {
    if (out.completed) return out.error == 0;
    bool ok = out.fd >= 0 && out_Flush(out);
    // what is replaced is lost once the name moves: the new content goes to the disk first
    if (ok && out.replaces && fsync(out.fd) != 0 && errno != EINVAL) ok = out_FailErrno(out, errno);
    if (!out_Close(out) && ok) ok = out_FailErrno(out, errno);
    // its memory goes: many completed outputs may wait to be put in place
    std::vector<uint8_t>().swap(out.buffer);
    out.completed = true;
    if (!ok && !out.temp.empty()) out_DropTemporary(out, true);
    return ok;
}

bool out_Place(Output& out) {
    if (!out_Complete(out)) return false;
    if (out.temp.empty()) return true;
    const bool ok = out_PutInPlace(out) || out_FailErrno(out, errno);
    out_DropTemporary(out, !ok);
    return ok;
}

// out_Place completes the output first
bool out_Finish(Output& out) { return out_Place(out); }

void out_Abandon(Output& out) {
    out_Close(out);
    if (!out.temp.empty()) out_DropTemporary(out, true);
    out.buffer.clear();
}

bool out_Seekable(const Output& out) { return out.fd >= 0 && !out.temp.empty(); }

int64_t out_Seek(Output& out, int64_t offset, int whence) {
    if (!out_Seekable(out) || !out_Flush(out)) return -1;
    const off_t at = lseek(out.fd, off_t(offset), whence);
    if (at < 0) return out_FailErrno(out, errno), -1;
    return at;
}

int64_t out_ReadAt(Output& out, void* data, std::size_t size, int64_t offset) {
    if (!out_Seekable(out) || !out_Flush(out)) return -1;
    ssize_t n;
    do n = pread(out.fd, data, size, off_t(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return out_FailErrno(out, errno), -1;
    return n;
}

namespace {
void out_CloseStdout() {
    const bool pending = __fpending(stdout) != 0;
    const int flushError = std::fflush(stdout) != 0 ? errno : 0;
    const bool failed = std::ferror(stdout) != 0;
    const int closeError = std::fclose(stdout) != 0 ? errno : 0;
    if (!failed && closeError == 0) return;
    // a standard output closed before the program began is no failure while nothing is written
    if (!failed && closeError == EBADF && !pending) return;
    const int error = flushError ? flushError : closeError ? closeError : EIO;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", s_out.program, std::strerror(error));
    std::fflush(stderr);
    _exit(1);
}
}  // namespace

void out_CheckStdoutAtExit(const char* program) {
    if (s_out.program) return;
    s_out.program = program;
    std::atexit(out_CloseStdout);
}
