// A termination request (SIGTERM, SIGINT) is a close request on the headless backend as on the
// desktop: the player ends in order, with exit code 0, whatever it was doing.
#include "paths.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kWaitLimitMs = 10000;

TEST(TerminationTest, ATerminationRequestEndsTheHeadlessPlayerInOrderWithCodeZero) {
    const std::string dir = test_TempDir();
    ZmxWriter w;
    w.header(16, 16, 8);
    for (int i = 0; i < 50; ++i) w.frame8({zmxw_Solid8(uint8_t(i))});
    ASSERT_TRUE(w.save(dir + "/clip.zmx"));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string log = dir + "/log-" + std::to_string(sig) + ".txt";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("ZMX_PLATFORM", "headless", 1);
            setenv("ZMX_LOG", log.c_str(), 1);
            unsetenv("ZMX_SCRIPT");
            alarm(30);
            execl(test_ZmxplayBin(), test_ZmxplayBin(), "clip.zmx", static_cast<char*>(nullptr));
            _exit(127);
        }
        // playing: the file loops for ever until it is asked to end
        for (int ms = 0; ms < kWaitLimitMs && test_ReadFile(log).find("present 3 ") == std::string::npos; ms += 10)
            usleep(10000);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string text = test_ReadFile(log);
        EXPECT_NE(text.find("window destroy\nexit 0\n"), std::string::npos) << text;
    }
}
}  // namespace
