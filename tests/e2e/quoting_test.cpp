// File names and option values reach the terminal and the log quoted: a name that holds escape
// sequences, a CSI byte or bytes that are not UTF-8 is shown escaped by every message of zmxplay
// and zmx, while printable UTF-8 stays as it is.
#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// sets the window title, clears the screen, starts a CSI, then a byte that is no UTF-8 and an é
const std::string kHostile = "evil\x1b]0;owned\x07\x1b[2J\x9b\xff-\xc3\xa9";
const std::string kQuoted = "evil\\x1b]0;owned\\x07\\x1b[2J\\x9b\\xff-\xc3\xa9";

// true when nothing in the text could act on a terminal: no control byte but line ends and
// tabs, no C1 control, only valid UTF-8
bool terminalSafe(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) return false;
            ++i;
            continue;
        }
        const size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;   // U+0080 to U+009F
        i += n;
    }
    return true;
}

struct QuotingTest : testing::Test {
    std::string dir, video, bad;
    void SetUp() override {
        dir = test_TempDir();
        video = dir + "/" + kHostile + ".zmx";
        bad = dir + "/" + kHostile + "-bad.zmx";
        ASSERT_TRUE(ZmxWriter().header(16, 16, 8).frame8({zmxw_Solid8(1)}).frame8({zmxw_Solid8(2)}).save(video));
        ASSERT_TRUE(ZmxWriter().header(16, 16, 8).raw({'Q', 'Q', 'Q', 'Z', 8, 0, 0, 0}).save(bad));
    }
};

TEST_F(QuotingTest, EveryMessageOfTheToolQuotesNamesAndValues) {
    const std::string missing = dir + "/" + kHostile + "-missing.zmx";
    std::ofstream(dir + "/setup.cfg", std::ios::binary) << "[MILI]\r\nmy \x9b" "31m player\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string shown;   // on stdout or stderr
    } cases[] = {
        {"info's file line", {"info", video}, 0, "file: " + dir + "/" + kQuoted + ".zmx, "},
        {"info's JSON", {"info", video, "--json"}, 0, "\"file\": \"" + dir + "/evil\\u001b]0;owned\\u0007\\u001b[2J\\\\x9b\\\\xff-\xc3\xa9.zmx\""},
        {"a missing file", {"info", missing}, 1, "zmx: " + dir + "/" + kQuoted + "-missing.zmx: no such file"},
        {"an output that cannot be written", {"export", video, "--wav", missing + "/x.wav"}, 1, kQuoted + "-missing.zmx/x.wav"},
        {"an unknown option", {"info", video, "--" + kHostile}, 2, "zmx info: unknown option --" + kQuoted},
        {"a bad value", {"thumbnail", video, dir + "/t.png", "--size", kHostile}, 2, "bad size (1 to 4096) " + kQuoted},
        {"an unknown command", {kHostile}, 2, "zmx: no command '" + kQuoted + "'"},
        {"encode's summary", {"encode", "pattern:8x8:0.2", "-o", dir + "/" + kHostile + "-out.zmx", "--quiet"}, 0,
         dir + "/" + kQuoted + "-out.zmx: 8x8"},
        {"a text of the setup file", {"setup", "show", dir + "/setup.cfg"}, 0, "mili \"my \\x9b31m player\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = test_Run(test_ZmxBin(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(terminalSafe(r.out + r.err)) << r.out << r.err;
    }
}

TEST_F(QuotingTest, ThePlayersMessagesAndItsLogQuoteNamesAndValues) {
    const std::string missing = dir + "/" + kHostile + "-missing.zmx";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string script;
        int exitCode;
        std::string shown;   // on stderr
    } cases[] = {
        {"a missing name", {missing}, "", 1, "Can not play file\n" + dir + "/" + kQuoted + "-missing.zmx\n"},
        {"a malformed file", {bad}, "", 1, "Invalid Digital Video Token\r\n\r\n" + dir + "/" + kQuoted + "-bad.zmx"},
        {"a name from the dialog", {}, "dialog \"" + missing + "\"\ndialog cancel\n", 0, "\n" + dir + "/" + kQuoted + "-missing.zmx\n"},
        {"a dropped name", {video}, "frame 2 drop \"" + missing + "\"\nframe 4 key 1\ndialog cancel\n", 0,
         "\n" + dir + "/" + kQuoted + "-missing.zmx\n"},
        {"an option's value", {"--volume", kHostile, video}, "", 2, "--volume takes 0 to 100, not '" + kQuoted + "'"},
        {"an unknown option", {"--" + kHostile}, "", 2, "unknown option '--" + kQuoted + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZmxplayRun r = test_RunZmxplay(dir, {.script = c.script, .args = c.args});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_TRUE(terminalSafe(r.out + r.err)) << r.err;
        EXPECT_TRUE(terminalSafe(r.log)) << r.log;
    }
}

// the log's own quoting: what a dialog answered, and a caption's UTF-8 kept
TEST_F(QuotingTest, TheHeadlessLogEscapesBytesThatAreNotUtf8) {
    ZmxplayRun r = test_RunZmxplay(dir, {.script = "dialog \"" + kHostile + "-none\"\ndialog cancel\n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.log.find("answer \"evil\\x1B]0;owned\\x07\\x1B[2J\\x9B\\xFF-\xc3\xa9-none\""), std::string::npos) << r.log;
    EXPECT_TRUE(terminalSafe(r.log)) << r.log;
}
}  // namespace
