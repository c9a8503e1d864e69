// The open-file dialog's failures end the player with exit code 1; a termination request while
// the dialog is up ends the dialog and the player at once.
#include "paths.h"
#include "player_run.h"
#include "run_command.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kWaitLimitMs = 10000;

// starts zmxplay on SDL's dummy drivers with no name, stdin empty, PATH as given
pid_t StartSdlPlayer(const std::string& dir, const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (!std::freopen("stderr.txt", "w", stderr)) _exit(126);
        setenv("ZMX_PLATFORM", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("PATH", path.c_str(), 1);
        alarm(30);
        execl(test_ZmxplayBin(), test_ZmxplayBin(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// the exit code, or -1 when the player did not end within the limit (it is then killed)
int WaitForExit(pid_t pid) {
    int status = 0;
    for (int ms = 0; ms < kWaitLimitMs; ms += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(DialogExitTest, NoDialogProgramAndNoTerminalEndWithCodeOne) {
    std::string dir = test_TempDir();
    int code = WaitForExit(StartSdlPlayer(dir, dir + "/empty-path"));
    EXPECT_EQ(code, 1);
    EXPECT_NE(test_ReadFile(dir + "/stderr.txt").find("No file dialog is available."), std::string::npos);
}

TEST(DialogExitTest, SigtermWhileTheDialogIsUpEndsItAndThePlayer) {
    std::string dir = test_TempDir();
    std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    // a dialog that would answer only after a minute, and says when it was ended
    std::ofstream(bin + "/zenity") << "#!/bin/sh\ntrap 'echo ended > " << dir << "/ended; exit 1' TERM\n"
                                   << "echo up > " << dir << "/up\nsleep 60 & wait\n";
    chmod((bin + "/zenity").c_str(), 0755);
    pid_t pid = StartSdlPlayer(dir, bin + ":/usr/bin:/bin");
    for (int ms = 0; ms < kWaitLimitMs && access((dir + "/up").c_str(), F_OK) != 0; ms += 10) usleep(10000);
    ASSERT_EQ(access((dir + "/up").c_str(), F_OK), 0) << "the dialog never came up";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0);
    for (int ms = 0; ms < kWaitLimitMs && access((dir + "/ended").c_str(), F_OK) != 0; ms += 10) usleep(10000);
    EXPECT_EQ(access((dir + "/ended").c_str(), F_OK), 0) << "the dialog was left running";
}

TEST(DialogExitTest, AnAnswerTooLongForTheNameBufferEndsWithCodeOneAndABox) {
    std::string dir = test_TempDir();
    std::string name(300, 'n');
    ZmxplayRun run = test_RunZmxplay(dir, "dialog \"" + name + "\"\n", "", "device.wav", 30);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.log.find("msgbox \"ZMX Player\" \"The name chosen is too long"), std::string::npos) << run.log;
}
}
