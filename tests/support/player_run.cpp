/*
 * Starts the player as a child process in a prepared folder and gathers what it left there. The
 * parent writes the script and clears old results, the child sets its folder, streams and
 * environment before execv, and the parent then waits and reads the files back. The child's
 * settings never touch the test process, since they are made after fork.
 */
#include "player_run.h"

#include "paths.h"
#include "run_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

ZmxplayRun test_RunZmxplay(const std::string& dir, const ZmxplayOptions& options) {
    std::ofstream(dir + "/script.txt") << options.script;
    // A log left by an earlier run must go, or a player that dies before logging would appear to
    // have written it.
    std::remove((dir + "/log.txt").c_str());
    if (!options.captureDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(options.captureDir, ignored);
        std::filesystem::create_directories(options.captureDir, ignored);
    }
    std::vector<char*> argv = {const_cast<char*>(test_ZmxplayBin())};
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    static unsigned s_runs = 0;
    // Counted before fork, so the parent's number moves on: successive runs without a stateHome
    // get state-1, state-2 and so on.
    const std::string state = options.stateHome.empty() ? dir + "/state-" + std::to_string(++s_runs) : options.stateHome;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !std::freopen("stderr.txt", "w", stderr) ||
            !std::freopen("stdout.txt", "w", stdout))
            _exit(126);
        setenv("ZMX_PLATFORM", "headless", 1);
        setenv("ZMX_SCRIPT", (dir + "/script.txt").c_str(), 1);
        setenv("ZMX_LOG", (dir + "/log.txt").c_str(), 1);
        if (options.wavName.empty()) unsetenv("ZMX_AUDIO_OUT");
        else setenv("ZMX_AUDIO_OUT", (options.wavName[0] == '/' ? options.wavName : dir + "/" + options.wavName).c_str(), 1);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        if (options.captureDir.empty()) unsetenv("ZMX_CAPTURE_DIR");
        else setenv("ZMX_CAPTURE_DIR", options.captureDir.c_str(), 1);
        unsetenv("ZMX_DISPLAY_MODES");
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        // no run reaches a session bus unless its test gives one
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Applied last so that a test's own values win over the defaults above.
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        // The alarm survives execv; when its signal kills the player, WIFEXITED is false and
        // exitCode stays -1.
        alarm(options.limitSeconds);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ZmxplayRun run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.log = test_ReadFile(dir + "/log.txt");
    run.out = test_ReadFile(dir + "/stdout.txt");
    run.err = test_ReadFile(dir + "/stderr.txt");
    return run;
}

ZmxplayRun test_RunZmxplay(const std::string& dir, const std::string& script, const std::string& file,
                           const std::string& wavName, unsigned limitSeconds) {
    return test_RunZmxplay(dir, {.script = script, .args = {file}, .wavName = wavName, .limitSeconds = limitSeconds});
}
