// The conventions every zmx subcommand keeps: --help and "zmx help COMMAND" print the same usage
// on stdout with exit code 0; wrong use prints a message and the usage on stderr with exit code 2;
// a missing file is named with the reason in plain words, exit code 1. Then --version, and the
// progress line: on a terminal only, and never with --quiet.
#include "paths.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct ConventionsTest : testing::Test {
    std::string dir = test_TempDir();
    CommandResult zmx(const std::vector<std::string>& args) { return test_Run(test_ZmxBin(), args); }
};

TEST_F(ConventionsTest, EverySubcommandHasHelpWrongUseAndMissingFile) {
    const std::string missing = dir + "/clip.zmx";
    struct Case {
        const char* command;
        std::vector<std::string> wrongUse;   // arguments after the command
        const char* wrongUseMessage;
        std::vector<std::string> missingFile;
    } cases[] = {
        {"info", {"--fast"}, "zmx info: unknown option --fast", {missing}},
        {"info", {}, "zmx info: no FILE", {missing, "--chunks"}},
        {"export", {missing}, "zmx export: no output", {missing, "--png-dir", dir + "/png"}},
        {"export", {missing, "--png-dir", dir, "--depth", "12"}, "zmx export: --depth takes", {missing, "--wav", dir + "/a.wav"}},
        {"encode", {"pattern:32x32:1"}, "zmx encode: no output (-o OUT.zmx)", {missing, "-o", dir + "/out.zmx"}},
        {"encode", {"pattern:32x32:1", "-o", dir + "/o.zmx", "--fps", "fast"}, "zmx encode: --fps needs a rate",
         {"pattern:32x32:1", "-o", dir + "/out.zmx", "--wav", missing}},
        {"encode", {"pattern:64x48:0", "-o", dir + "/o.zmx"}, "zmx encode: pattern input must be pattern:WIDTHxHEIGHT:SECONDS",
         {missing, "-o", dir + "/out.zmx"}},
        {"encode", {"demo:30x30:1", "-o", dir + "/o.zmx"}, "zmx encode: demo size 30x30 must be", {missing, "-o", dir + "/out.zmx"}},
        {"setup", {"frobnicate"}, "zmx setup: no action 'frobnicate'", {"show", missing}},
        {"setup", {"write", dir + "/s.cfg", "--page-flip"}, "zmx setup: bad option or value: --page-flip",
         {"descramble", missing, dir + "/out.cfg"}},
        {"bench", {missing, "--time", "-1"}, "zmx bench: --time takes", {missing}},
        {"thumbnail", {missing}, "zmx thumbnail: give FILE and OUT.png", {missing, dir + "/out.png"}},
        {"thumbnail", {missing, dir + "/out.png", "--size", "0"}, "zmx thumbnail: bad size", {missing, dir + "/t.png", "-s", "64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CommandResult help = zmx({c.command, "--help"});
        CommandResult viaHelp = zmx({"help", c.command});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: zmx ") + c.command, 0), 0u) << help.out;
        EXPECT_EQ(help.out, viaHelp.out);
        EXPECT_EQ(help.err, "");

        std::vector<std::string> args = {c.command};
        args.insert(args.end(), c.wrongUse.begin(), c.wrongUse.end());
        CommandResult wrong = zmx(args);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err.rfind(c.wrongUseMessage, 0), 0u) << wrong.err;
        EXPECT_NE(wrong.err.find(std::string("usage: zmx ") + c.command), std::string::npos) << wrong.err;

        args = {c.command};
        args.insert(args.end(), c.missingFile.begin(), c.missingFile.end());
        CommandResult gone = zmx(args);
        EXPECT_EQ(gone.exitCode, 1);
        EXPECT_EQ(gone.err, "zmx: " + missing + ": no such file\n");
    }
}

TEST_F(ConventionsTest, TheCommandItself) {
    CommandResult version = zmx({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("zmx ", 0), 0u);
    EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stdoutStart;   // "" when stdout stays empty
        const char* stderrPart;    // "" when stderr stays empty
    } cases[] = {
        {{}, 2, "", "usage: zmx COMMAND"},
        {{"help"}, 0, "usage: zmx COMMAND", ""},
        {{"--help"}, 0, "usage: zmx COMMAND", ""},
        {{"squash"}, 2, "", "zmx: no command 'squash'"},
        {{"help", "squash"}, 2, "", "zmx help: no command 'squash'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "nothing" : c.args.back());
        CommandResult r = zmx(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (*c.stdoutStart) EXPECT_EQ(r.out.rfind(c.stdoutStart, 0), 0u) << r.out;
        else EXPECT_EQ(r.out, "");
        if (*c.stderrPart) EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
    // the list names every command
    CommandResult list = zmx({"help"});
    for (const char* command : {"info", "export", "encode", "setup", "bench", "thumbnail"})
        EXPECT_NE(list.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

// long work on a terminal shows one updating line; on a file or pipe, or with --quiet, nothing
TEST_F(ConventionsTest, ProgressOnlyOnATerminal) {
    const std::string clip = dir + "/clip.zmx";
    ASSERT_EQ(zmx({"encode", "pattern:64x48:2", "-o", clip}).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* label;
    } cases[] = {
        {"encode", {"encode", "pattern:64x48:2", "-o", dir + "/again.zmx"}, "zmx encode: "},
        {"export", {"export", clip, "--frames-raw", dir + "/frames.raw"}, "zmx export: "},
        {"bench", {"bench", clip, "--time", "0"}, "zmx bench: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // stderr a file: no line at all
        CommandResult plain = zmx(c.args);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
        EXPECT_EQ(plain.err.find(c.label), std::string::npos) << plain.err;

        // under a terminal (script gives the command a pseudo-terminal): frames done of the total,
        // the share, the speed and the time left, redrawn in place
        std::string command = std::string("'") + test_ZmxBin() + "'";
        for (const std::string& a : c.args) command += " '" + a + "'";
        CommandResult tty = test_Run("/usr/bin/script", {"-qec", command, "/dev/null"});
        ASSERT_EQ(tty.exitCode, 0) << tty.out;
        size_t line = tty.out.find(std::string("\r\033[K") + c.label);
        ASSERT_NE(line, std::string::npos) << tty.out;
        std::string shown = tty.out.substr(line, tty.out.find('\r', line + 1) - line);
        EXPECT_NE(shown.find("/"), std::string::npos) << shown;
        EXPECT_NE(shown.find("%"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" left"), std::string::npos) << shown;

        // --quiet on a terminal: nothing
        CommandResult quiet = test_Run("/usr/bin/script", {"-qec", command + " --quiet", "/dev/null"});
        ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
        EXPECT_EQ(quiet.out.find(c.label), std::string::npos) << quiet.out;
    }
}
}

namespace {
// what a command prints is its result: a standard output that cannot take it (a full disk) is a
// failure with a message, whichever command printed
TEST_F(ConventionsTest, AStandardOutputThatCannotBeWrittenIsAFailure) {
    const std::string sample = test_DataPath("samples/sample01.zmx");
    const std::string setup = dir + "/s.cfg";
    ASSERT_EQ(zmx({"setup", "write", setup}).exitCode, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"info", sample},
        {"info", sample, "--json"},
        {"info", sample, "--chunks"},
        {"encode", "pattern:8x8:0.2", "-o", dir + "/e.zmx", "--quiet"},
        {"encode", "pattern:8x8:0.2", "-o", dir + "/e.zmx", "--json", "--quiet"},
        {"setup", "show", setup},
        {"bench", sample, "--json", "--time", "0", "--quiet"},
        {"export", sample, "--frames-raw", "-", "--quiet"},
        {"--version"},
        {"help"},
        {"help", "info"},
        {"thumbnail", "--help"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args.back() : ""));
        CommandResult r = test_Run(test_ZmxBin(), args, "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("standard output: No space left on device"), std::string::npos) << r.err;
    }
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        CommandResult r = test_Run(test_ZmxplayBin(), {option}, "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "zmxplay: cannot write the standard output: No space left on device\n");
    }
}
}  // namespace
