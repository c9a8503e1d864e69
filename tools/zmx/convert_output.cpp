// Output files written whole or not at all.
#include "convert_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// the temporary files that an exit or a signal must not leave behind; changed only with the
// ending signals held off, so that a handler always reads a whole list
std::vector<std::string>* s_pending = new std::vector<std::string>;   // never freed: the exit handler reads it
bool s_handlersSet = false;

// every signal whose default action ends the process and that a handler may catch
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};

void output_RemovePending() {
    for (const std::string& name : *s_pending) unlink(name.c_str());
}

void output_OnSignal(int signal) {
    output_RemovePending();
    _exit(128 + signal);
}

// a refused input ends the process through the engine's exit path, which runs the exit handlers
void output_SetHandlers() {
    if (s_handlersSet) return;
    s_handlersSet = true;
    std::atexit(output_RemovePending);
    struct sigaction action {};
    action.sa_handler = output_OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old {};
        // a signal ignored when the command starts (nohup, a shell's SIGPIPE) stays ignored
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// notes or forgets a pending name with the ending signals held off, so that a handler never
// sees a list half changed
void output_Note(const std::string& name, bool add) {
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s : kEndingSignals) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &before);
    if (add) {
        s_pending->push_back(name);
    } else {
        for (size_t i = 0; i < s_pending->size(); ++i)
            if ((*s_pending)[i] == name) {
                s_pending->erase(s_pending->begin() + long(i));
                break;
            }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
}

bool output_SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool output_Begin(AtomicOutput& out, const std::string& path, std::string& error) {
    out = AtomicOutput{};
    out.path = path;
    struct stat existing{};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        error = S_ISDIR(existing.st_mode) ? "is a folder" : "is not a regular file; it is not replaced";
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    output_SetHandlers();
    // the name is noted before the file exists, so that a signal between the two removes it
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s : kEndingSignals) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &before);
    int fd = mkstemp(temp.data());
    const int made = errno;
    if (fd >= 0) output_Note(temp, true);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error = std::string("cannot make a file in ") + (dir.empty() ? "." : dir) + ": " + std::strerror(made);
        return false;
    }
    mode_t mode = 0;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    close(fd);
    out.temp = temp;
    out.open = true;
    return true;
}

bool output_Commit(AtomicOutput& out, std::string& error) {
    if (!out.open) return false;
    if (std::rename(out.temp.c_str(), out.path.c_str()) != 0) {
        error = std::strerror(errno);
        output_Abandon(out);
        return false;
    }
    output_Note(out.temp, false);
    out.open = false;
    return true;
}

void output_Abandon(AtomicOutput& out) {
    if (!out.open) return;
    unlink(out.temp.c_str());
    output_Note(out.temp, false);
    out.open = false;
}
