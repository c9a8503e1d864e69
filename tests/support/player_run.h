// Runs zmxplay on the headless backend for end-to-end tests.
#pragma once

#include <string>

struct ZmxplayRun {
    int exitCode = -1;   // -1 when the player did not exit normally (killed after the time limit)
    std::string log;     // the headless log
    std::string err;     // what it wrote on stderr
};

// runs zmxplay in dir on FILE with the script text: the log goes to dir/log.txt, stderr to
// dir/stderr.txt and the sound device's output to dir/wavName; killed after limitSeconds
ZmxplayRun test_RunZmxplay(const std::string& dir, const std::string& script, const std::string& file,
                           const std::string& wavName, unsigned limitSeconds);
