// Runs a program with its output caught in files, without a shell in between.
#include "run_command.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

std::string test_ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's output goes to files, not pipes, so it cannot stall on a full pipe while the parent
// only waits.
CommandResult test_Run(const std::string& program, const std::vector<std::string>& args, const std::string& stdoutTo) {
    // Keeps file names apart between calls: process 1200 uses run-1200-0.out, then run-1200-1.out.
    static int serial = 0;
    const std::filesystem::path dir = test_ProcessDir();
    std::string base = (dir / ("run-" + std::to_string(getpid()) + "-" + std::to_string(serial++))).string();
    std::string outPath = base + ".out", errPath = base + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative stdoutTo counts from the caller's folder.
        int out = open((stdoutTo.empty() ? outPath : stdoutTo).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        // in a folder of the tests' own: what the program writes beside it (a dump) stays there
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No PATH search happens here, and a relative program is looked up from the folder entered
        // above.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Both files are read before they are unlinked. With stdoutTo named, outPath was never created
    // and out is empty.
    CommandResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_ReadFile(outPath), test_ReadFile(errPath)};
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
}
