#include "player_run.h"

#include "paths.h"
#include "run_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

ZmxplayRun test_RunZmxplay(const std::string& dir, const std::string& script, const std::string& file,
                           const std::string& wavName, unsigned limitSeconds) {
    std::ofstream(dir + "/script.txt") << script;
    std::remove((dir + "/log.txt").c_str());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !std::freopen("stderr.txt", "w", stderr)) _exit(126);
        setenv("ZMX_PLATFORM", "headless", 1);
        setenv("ZMX_SCRIPT", "script.txt", 1);
        setenv("ZMX_LOG", "log.txt", 1);
        setenv("ZMX_AUDIO_OUT", wavName.c_str(), 1);
        unsetenv("ZMX_CAPTURE_DIR");
        unsetenv("ZMX_DISPLAY_MODES");
        alarm(limitSeconds);
        execl(test_ZmxplayBin(), test_ZmxplayBin(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ZmxplayRun run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.log = test_ReadFile(dir + "/log.txt");
    run.err = test_ReadFile(dir + "/stderr.txt");
    return run;
}
