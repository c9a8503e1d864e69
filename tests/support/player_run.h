// Runs zmxplay on the headless backend for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ZmxplayRun {
    int exitCode = -1;   // -1 when the player did not exit normally (killed after the time limit)
    std::string log;     // the headless log
    std::string out;     // what it wrote on stdout
    std::string err;     // what it wrote on stderr
};

struct ZmxplayOptions {
    std::vector<std::string> args;   // after the program's name
    std::string wavName;             // the sound device's output (none: not written)
    bool capture = false;            // every picture as dir/shots/frame-NNNNNN.png
    unsigned limitSeconds = 60;      // killed after this long
};

// runs zmxplay in dir with the script text and the options: the log goes to dir/log.txt,
// stdout and stderr to dir/stdout.txt and dir/stderr.txt
ZmxplayRun test_RunZmxplayWith(const std::string& dir, const std::string& script, const ZmxplayOptions& options);
// the same on one FILE, with the sound device's output in dir/wavName
ZmxplayRun test_RunZmxplay(const std::string& dir, const std::string& script, const std::string& file,
                           const std::string& wavName, unsigned limitSeconds);
