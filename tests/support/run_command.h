// Runs a program for end-to-end tests and keeps what it printed.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exitCode;          // the program's exit code, or -1 when it did not exit normally
    std::string out, err;  // what it wrote on stdout and stderr
};

// runs program with the arguments (no shell involved), stdin empty; its standard output goes to
// stdoutTo instead of out when one is named (/dev/full, for instance)
CommandResult test_Run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdoutTo = "");
// the whole content of a file (empty when it cannot be read)
std::string test_ReadFile(const std::string& path);
