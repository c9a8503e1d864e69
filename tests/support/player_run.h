// Runs zmxplay on the headless backend for end-to-end tests: the one way the tests start the player.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ZmxplayRun {
    int exitCode = -1;   // -1 when the player did not exit normally (killed after the time limit)
    std::string log;     // the headless log
    std::string out;     // what it wrote on stdout
    std::string err;     // what it wrote on stderr
};

struct ZmxplayOptions {
    std::string script = "";          // the headless script's text
    std::vector<std::string> args{};  // the command line after the program's name
    std::string wavName = "";         // the sound device's output, in dir; empty: none
    std::string captureDir = "";      // pictures are captured there, emptied first; empty: none
    unsigned limitSeconds = 30;       // the player is killed after this
    std::string workDir = "";         // the player's current folder; empty: dir
    // the player's state folder (XDG_STATE_HOME: the positions kept); empty: a new one for this
    // run, so that no run starts where another left a file
    std::string stateHome = "";
    // further environment settings; XDG_CONFIG_HOME is dir/config unless set here, so that no
    // run reads the home folder's config, and DBUS_SESSION_BUS_ADDRESS is unset
    std::vector<std::pair<std::string, std::string>> env{};
};

// runs zmxplay in dir (or options.workDir): the script is written to dir/script.txt, the log goes
// to dir/log.txt, stdout and stderr to dir/stdout.txt and dir/stderr.txt
ZmxplayRun test_RunZmxplay(const std::string& dir, const ZmxplayOptions& options);

// runs zmxplay in dir on FILE with the script text, the sound device's output going to dir/wavName
ZmxplayRun test_RunZmxplay(const std::string& dir, const std::string& script, const std::string& file,
                           const std::string& wavName, unsigned limitSeconds);
