// The SDL backend's dialogs. Message boxes are SDL's, with the same text on stderr so that a
// run from a terminal (or one where no box can be shown) still tells the user what happened.
// The open-file dialog is zenity, else kdialog, each started without a shell so that nothing
// in a name is ever interpreted; else a prompt on the terminal; else a box saying what to install.
#include "platform/plat_dialogs.h"
#include "platform/sdl/sdl_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr const char* kNoDialog =
    "No file dialog is available. Install zenity or kdialog, or name the video on the command line.";
constexpr const char* kNoDialogCaption = "ZMX Player";
constexpr int kPollMs = 50;

volatile sig_atomic_t s_exitCodeNow = 0;   // what a termination request ends the program with

// the box waits for the user inside SDL, where no close request is acted on: a termination
// request (SIGTERM, SIGINT) ends the program at once, with the code it would end with
// now (1 after a failure, the box's own; else 0). What the end of the process undoes by itself
// (the window, the sound device, the connection) is left to it.
void sdl_EndAtOnce(int) { _exit(s_exitCodeNow); }

void sdl_MessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    // ZMX_NO_MSGBOX keeps unattended runs from waiting on a box that nobody will close
    if (const char* quiet = std::getenv("ZMX_NO_MSGBOX"); quiet && *quiet) return;
    constexpr int kEndRequests[] = {SIGTERM, SIGINT};
    struct sigaction end {}, before[2];
    end.sa_handler = sdl_EndAtOnce;
    sigemptyset(&end.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kEndRequests[i], &end, &before[i]);
    // a request that came just before (SDL made it a quit event) is not kept waiting by the box:
    // the pump acts on it after
    if (!SDL_HasEvent(SDL_QUIT)) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
    for (int i = 0; i < 2; ++i) sigaction(kEndRequests[i], &before[i], nullptr);
}

// true when an executable of this name lies on PATH
bool sdl_OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* p = path;; ++p) {
        const char* end = std::strchr(p, ':');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        // an empty entry names the current directory
        std::string candidate = length == 0 ? std::string(".") : std::string(p, length);
        candidate.append("/").append(program);
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (!end) return false;
        p = end;
    }
}

// a glob that matches the pattern's extension in any letter case: "*.ZMX" -> "*.[zZ][mM][xX]"
std::string sdl_AnyCase(const char* pattern) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalpha(c)) {
            out += '[';
            out += char(std::tolower(c));
            out += char(std::toupper(c));
            out += ']';
        } else {
            out += char(c);
        }
    }
    return out;
}

enum class Run { Chosen, Cancelled, Failed };

// runs the program with its arguments, keeps the window alive while it waits, and takes the
// first line of its output as the answer; exit code 0 is a choice, 1 a cancel
Run sdl_RunPicker(std::vector<std::string> args, std::string* answer) {
    int fds[2];
    if (pipe(fds) != 0) return Run::Failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return Run::Failed;
    }
    std::string out;
    bool quit = false;
    for (;;) {
        pollfd pfd{fds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, kPollMs);
        if (sdl_MainWindow()) SDL_PumpEvents();   // the window stays responsive behind the dialog
        // a termination request (SIGTERM, SIGINT: SDL makes them a quit event) or a closed
        // window does not wait for the dialog: the dialog is ended, the quit left for the pump
        if (SDL_HasEvent(SDL_QUIT)) {
            kill(pid, SIGTERM);
            quit = true;
            break;
        }
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buf[512];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (quit) return Run::Cancelled;
    if (!WIFEXITED(status)) return Run::Failed;
    if (WEXITSTATUS(status) == 1) return Run::Cancelled;
    if (WEXITSTATUS(status) != 0) return Run::Failed;
    *answer = out.substr(0, out.find('\n'));
    return answer->empty() ? Run::Cancelled : Run::Chosen;
}

Run sdl_Zenity(const PlatFileFilter& filter, const char* offered, std::string* answer) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=Open",
                                     std::string("--file-filter=") + filter.description + " | " +
                                         sdl_AnyCase(filter.pattern)};
    if (*offered) args.push_back(std::string("--filename=") + offered);
    return sdl_RunPicker(args, answer);
}

Run sdl_Kdialog(const PlatFileFilter& filter, const char* offered, std::string* answer) {
    std::string filterText = sdl_AnyCase(filter.pattern) + "|" + filter.description;
    return sdl_RunPicker({"kdialog", "--title", "Open", "--getopenfilename", *offered ? offered : ".", filterText},
                         answer);
}

Run sdl_Prompt(const PlatFileFilter& filter, const char* offered, std::string* answer) {
    std::fprintf(stderr, "%s\nFile to open%s%s%s (empty to quit): ", filter.description, *offered ? " [" : "",
                 offered, *offered ? "]" : "");
    std::fflush(stderr);
    char line[1024];
    if (!std::fgets(line, sizeof line, stdin)) return Run::Cancelled;
    *answer = line;
    while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r')) answer->pop_back();
    if (answer->empty()) return Run::Cancelled;
    return Run::Chosen;
}

PlatDialogResult sdl_OpenFile(const PlatFileFilter& filter, char* name, std::size_t size) {
    std::string answer;
    Run run = Run::Failed;
    if (sdl_OnPath("zenity")) run = sdl_Zenity(filter, name, &answer);
    if (run == Run::Failed && sdl_OnPath("kdialog")) run = sdl_Kdialog(filter, name, &answer);
    if (run == Run::Failed && isatty(STDIN_FILENO)) run = sdl_Prompt(filter, name, &answer);
    if (run == Run::Failed) {
        sdl_MessageBox(kNoDialogCaption, kNoDialog);
        return PlatDialogResult::Failed;
    }
    if (run == Run::Cancelled) return PlatDialogResult::Cancelled;
    if (answer.size() >= size) return PlatDialogResult::TooLong;
    std::memcpy(name, answer.c_str(), answer.size() + 1);
    return PlatDialogResult::Chosen;
}
}

void sdl_NoteExitCode(int code) { s_exitCodeNow = code; }

extern const PlatDialogs g_sdlDialogs;
const PlatDialogs g_sdlDialogs = {
    .messageBox = sdl_MessageBox,
    .openFile = sdl_OpenFile,
};
