// Setup-file reader: numbers, sections, line errors, the scrambled form, and files that end
// anywhere; plus the zmx setup tool that writes and reads them.
#include "engine_reset.h"
#include "files/file.h"
#include "format/bytes.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "sys/system.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Feeds small setup texts to the reader and compares g_setup, or the exit message, with what each
// text should give. Most tests go through load, which writes WSETUP.CFG and runs mis_LoadSetup;
// the reader opens that name in the current directory, so SetUp must move into the temporary
// directory first and TearDown moves back. g_setup is shared and load does not clear it, so the
// tables reset it before each case. Texts that end the program run under EXPECT_EXIT, or under a
// handler that throws. The last tests drive the zmx setup tool on files in the same directory.
struct SetupTest : testing::Test {
    std::filesystem::path old;
    std::string dir;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine({.arena = true}));
        file_SetErrorsFatal(1);
        dir = test_TempDir();
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);   // short names, as the player opens them
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        mis_ResetForTest();
        mem_ResetForTest();
    }
    // Binary mode keeps CR, LF and scrambled bytes exactly as given. The stream is a temporary, so
    // the file is closed and complete before the reader opens it.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void load(const std::string& text) {
        write("WSETUP.CFG", text);
        mis_LoadSetup();
    }
};

std::string soun(const std::string& first) { return "[SOUN\r\n" + first + "\r\n0\r\n0\r\n"; }

// Each text arrives as outputMode, the first value of the section. Digits accumulate as value * 10
// + digit: 7ab gives 7, then 80, then 811. 4294967297 is 2^32 + 1, so 1 is left after the wrap.
TEST_F(SetupTest, NumberForms) {
    const std::pair<const char*, int32_t> cases[] = {
        {"10H", 16},
        {"0FFh", 255},
        {"-12", -12},
        {"1A", 20},                   // A to F count 10 to 15 in decimal too
        {"-FFh", -255},
        {"  ,  , 7 ; seven", 7},      // blanks and commas before, a comment after
        {"7ab", 811},                 // 7, 10, 11 in decimal
        {"12345678901", 1234567890},  // ten digits at most
        {"4294967297", 1},            // wraps in 32 bits
        {"0FFFFFFFFH", -1},
        {"0FFFFFFFFFH", -1},          // ten of eleven digits, still hexadecimal
        {"-", 0},
        {"3H9", 3},                   // the number ends at its H
        {"\t 42", 42},                // leading control bytes belong to the line start
        {",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,, "
         ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,, 9", 9},   // 78 separators: the 79th character starts it
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        g_setup = SetupSettings{};
        load(soun(text));
        EXPECT_EQ(g_setup.outputMode, value);
    }
}

// A number has to begin with a decimal digit or a minus: FF is refused here though 0FFh and -FFh
// are read above. A control byte or the end of the text is shown as "!".
TEST_F(SetupTest, BadNumbersNameTheCharacterAndTheLine) {
    // The messages are regular expressions, so "\\+" stands for a plain plus and "\\\\x9b" for a
    // backslash followed by x9b. The literal "\x9b" "c" is split because the hex escape would
    // otherwise take in the c.
    const std::pair<std::string, const char*> cases[] = {
        {soun("FF"), "\"F\" Bad Number - Line #0002"},
        {soun("x1"), "\"x\" Bad Number - Line #0002"},
        {"[SOUN\r\n1\r\n+2\r\n", "\"\\+\" Bad Number - Line #0003"},
        {soun(",\x01"), "\"!\" Bad Number - Line #0002"},
        // bytes outside printable ASCII are escaped, and '$' and '<' no longer cut the message
        {soun("\x9b" "c"), "\"\\\\x9b\" Bad Number - Line #0002"},
        {soun("$1"), "\"\\\\x24\" Bad Number - Line #0002"},
        {soun("<1"), "\"\\\\x3c\" Bad Number - Line #0002"},
        {"; c\r\n\r\n[SYST]\r\n1\r\n2\r\n\r\n;x\r\nq\r\n", "\"q\" Bad Number - Line #0008"},
        {"[SOUN\r\n1\r\n", "\"!\" Bad Number - Line #0003"},            // the text ends
        {"[SOUN", "\"!\" Bad Number - Line #0001"},                       // a header and nothing
        {"[SOUN\r\n" + std::string(80, ',') + "1\r\n", "\",\" Bad Number - Line #0002"},
        // the number must start within the first 79 characters: 79 separators leave no room
        {"[SOUN\r\n" + std::string(79, ',') + "1\r\n", "\"1\" Bad Number - Line #0002"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        // The load runs in a child process, so the reader's exit does not end the test and g_setup
        // here stays untouched.
        EXPECT_EXIT(load(text), testing::ExitedWithCode(1), std::string("ZMX Player: MISMGR: ") + message + "\r\n");
    }
}

// The five expected values stand for pageFlip, outputMode, rateShift, sampleWidth and
// reverseStereo, in that order.
struct SectionCase {
    const char* name;
    std::string text;
    SetupSettings expected;
};

// Of the four SYST lines only the first shows in the compared fields, as pageFlip. SOUN needs
// three lines; when a new header or the end of the text follows them, reverseStereo stays 0. A
// section that is missing, or stands after [FINI], leaves its fields at the defaults 1, 1, 1, 1,
// 0.
TEST_F(SetupTest, SectionsAndValueLines) {
    const SectionCase cases[] = {
        {"all_in_order", "[SYST]\r\n0\r\n1\r\n2\r\n3\r\n[MILI]\r\nhello\r\n[SOUN]\r\n2\r\n0\r\n0\r\n1\r\n",
         {0, 2, 0, 0, 1}},
        {"any_order", "[SOUN]\r\n0\r\n2\r\n0\r\n[SYST]\r\n0\r\n0\r\n0\r\n0\r\n", {0, 0, 2, 0, 0}},
        {"header_suffix_ignored", "[SYSTEM settings]\r\n0\r\n0\r\n0\r\n0\r\n", {0, 1, 1, 1, 0}},
        {"case_matters", "[syst]\r\n0\r\n0\r\n0\r\n0\r\n", {1, 1, 1, 1, 0}},
        {"comments_and_blank_lines", "[SOUN]\r\n; mode\r\n\r\n   \r\n2\r\n\r\n;rate\r\n0\r\n0\r\n", {1, 2, 0, 0, 0}},
        {"fourth_line_before_next_section", "[SOUN]\r\n2\r\n2\r\n0\r\n[SYST]\r\n0\r\n0\r\n0\r\n0\r\n",
         {0, 2, 2, 0, 0}},
        {"fourth_line_at_the_end", "[SOUN]\r\n2\r\n2\r\n0\r\n", {1, 2, 2, 0, 0}},
        {"fourth_line_without_line_end", "[SOUN]\r\n2\r\n2\r\n0", {1, 2, 2, 0, 0}},
        {"fourth_line_present", "[SOUN]\r\n2\r\n2\r\n0\r\n1 ; reversed\r\n", {1, 2, 2, 0, 1}},
        {"after_fini_not_found", "[SYST]\r\n0\r\n0\r\n0\r\n0\r\n[FINI]\r\n[SOUN]\r\n0\r\n0\r\n0\r\n", {0, 1, 1, 1, 0}},
        {"fini_first_hides_all", "[FINI\r\n[SYST]\r\n0\r\n0\r\n0\r\n0\r\n", {1, 1, 1, 1, 0}},
        {"bracket_inside_value_line", "[SOUN]\r\n2 [x\r\n1\r\n0\r\n", {1, 2, 1, 0, 0}},
        {"cr_only_lines", "[SOUN]\r0\r0\r0\r", {1, 0, 0, 0, 0}},
        {"empty_file", "", {1, 1, 1, 1, 0}},
        {"bracket_at_the_end", "[SOU", {1, 1, 1, 1, 0}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_setup = SetupSettings{};
        load(c.text);
        EXPECT_EQ(g_setup.pageFlip, c.expected.pageFlip);
        EXPECT_EQ(g_setup.outputMode, c.expected.outputMode);
        EXPECT_EQ(g_setup.rateShift, c.expected.rateShift);
        EXPECT_EQ(g_setup.sampleWidth, c.expected.sampleWidth);
        EXPECT_EQ(g_setup.reverseStereo, c.expected.reverseStereo);
    }
}

TEST_F(SetupTest, NoFileKeepsTheDefaultsAndReportsNothing) {
    // 2 differs from the default 1, so finding it afterwards shows that a missing file does not
    // even reset the settings.
    g_setup.outputMode = 2;
    mis_LoadSetup();
    EXPECT_EQ(g_setup.outputMode, 2);
    EXPECT_EQ(g_setup.pageFlip, 1);
    EXPECT_EQ(sys_ExitCode(), 0);
}

// Blanks before the semicolon are dropped too. The empty line comes last, so it also shows that
// the 127 characters of the case before it do not linger.
TEST_F(SetupTest, TheTextValueIsCutAtSemicolonControlByteAndLimit) {
    const std::pair<std::string, std::string> cases[] = {
        {"Player name   ; comment", "Player name"},
        {"tab\there", "tab"},
        {std::string(200, 'm'), std::string(127, 'm')},
        {"", ""},
    };
    for (const auto& [line, text] : cases) {
        SCOPED_TRACE(text);
        load("[MILI]\r\n" + line + "\r\n");
        EXPECT_EQ(std::string(mis_MiliText()), text);
    }
}

TEST_F(SetupTest, ALineWithoutEndNamesTheLineAndTheFile) {
    // The length limit holds for the whole line, comment included: the value 2 is fine, but its
    // line end comes too late. A 200-character MILI line, by contrast, is merely cut.
    std::string longComment = "[SOUN]\r\n1\r\n2 ;" + std::string(200, 'c') + "\r\n0\r\n";
    EXPECT_EXIT(load(longComment), testing::ExitedWithCode(1),
                "ZMX Player: MISMGR: Error L - Line #0003 in WSETUP.CFG\r\n");
    write("setup-with-a-long-name.cfg", "[SYST" + std::string(170, ' ') + "\r\n1\r\n");
    // mis_LoadSetup has a fixed file name, so these two calls are made directly to try a longer
    // one. The message shows it in capitals, cut to 12 characters.
    EXPECT_EXIT(
        {
            mis_Open("setup-with-a-long-name.cfg");
            mis_ReadSections();
        },
        testing::ExitedWithCode(1), "ZMX Player: MISMGR: Error L - Line #0001 in SETUP-WITH-A\r\n");
    // With -1 as the second argument the given text is replaced by the EDI message.
    EXPECT_EXIT(mis_Error("MISMGR: \"x\" Bad Number - Line #0000\r\n", -1), testing::ExitedWithCode(1),
                "ZMX Player: MISMGR: EDI Error\r\n");
}

TEST_F(SetupTest, LineNumbersCountACrAndTheByteAfterIt) {
    // with CR-only lines a blank line's CR is taken as part of the line end before it
    EXPECT_EXIT(load("[SOUN]\r1\r\r\rZ\r"), testing::ExitedWithCode(1), "\"Z\" Bad Number - Line #0004\r\n");
    char field[5] = "xxxx";
    // Only the lowest digits that fit the width are kept, so 12345 becomes 2345; shorter numbers
    // are padded with zeros.
    mis_FormatNumber(field, 12345, 4);
    EXPECT_STREQ(field, "2345");
    mis_FormatNumber(field, 7, 4);
    EXPECT_STREQ(field, "0007");
}

// n must be 1 to 31; at 0 the right shift would be by 32, which is undefined.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

TEST_F(SetupTest, ScrambledFilesUseTheDocumentedKeyStream) {
    // the key words of the first two blocks from the documented seeds and addend
    uint32_t a = 0x2F6B1C39, b = 0x9E3779B9, keyA[2], keyB[2];
    // Both words carry over from block to block. In the first round a turns from 0x2F6B1C39 into
    // 0xD638725E; its top bit is set, so the addend applies and the sum wraps to 0x4363EC53.
    for (int i = 0; i < 2; ++i) {
        a = rotl(a, 9);
        if (a & 0x80000000u) a += 0x6D2B79F5;
        b = rotl(b, 31);
        keyA[i] = a;
        keyB[i] = b;
    }
    std::vector<uint8_t> text(20);
    // Gives 00 11 22 to 77, then 01 12 to 78, then four bytes more. No two bytes are equal, so a
    // misplaced one cannot go unnoticed.
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t(0x11 * (i % 8) + i / 8);
    std::vector<uint8_t> scrambled = text;
    mis_ScrambleBytes(scrambled.data(), uint32_t(scrambled.size()));
    auto word = [](const std::vector<uint8_t>& v, size_t at) { return bytes_Read32(v.data() + at); };
    // Undoes the scrambling by hand: the key comes off first, then the byte order is restored. The
    // first word swaps its two low bytes, 0x33220011 to 0x33221100; the second swaps its halves.
    for (int blk = 0; blk < 2; ++blk) {
        uint32_t w0 = word(scrambled, blk * 8) ^ keyA[blk];
        uint32_t w1 = word(scrambled, blk * 8 + 4) ^ keyB[blk];
        w0 = (w0 & 0xFFFF0000u) | ((w0 & 0xFF) << 8) | ((w0 >> 8) & 0xFF);
        w1 = rotl(w1, 16);
        EXPECT_EQ(w0, word(text, blk * 8));
        EXPECT_EQ(w1, word(text, blk * 8 + 4));
    }
    EXPECT_TRUE(std::equal(text.begin() + 16, text.end(), scrambled.begin() + 16));   // no whole block
    mis_DescrambleBytes(scrambled.data(), uint32_t(scrambled.size()));
    EXPECT_EQ(scrambled, text);
}

TEST_F(SetupTest, ASignedFileIsDescrambledBeforeItIsRead) {
    std::string plain = "[SOUN]\r\n2\r\n2\r\n0\r\n1\r\n[SYST]\r\n0\r\n0\r\n0\r\n0\r\n1234567";
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    // The text is 47 bytes: five blocks are scrambled and the last seven stay as they are. The
    // signature is added afterwards and is not part of the scrambled length.
    mis_ScrambleBytes(bytes.data(), uint32_t(bytes.size()));
    std::string file(bytes.begin(), bytes.end());
    // Without this, a scrambler that did nothing would let the test pass.
    ASSERT_NE(file, plain);
    load(file + "Zent");
    EXPECT_EQ(g_setup.outputMode, 2);
    EXPECT_EQ(g_setup.rateShift, 2);
    EXPECT_EQ(g_setup.sampleWidth, 0);
    EXPECT_EQ(g_setup.reverseStereo, 1);
    EXPECT_EQ(g_setup.pageFlip, 0);
    // a file that is only the signature is an empty text
    g_setup = SetupSettings{};
    load("Zent");
    EXPECT_EQ(g_setup.outputMode, 1);
}

// Throwing leaves the reader without ending the process, so all prefixes can run in one loop.
[[noreturn]] void throwOnExit(int code) { throw code; }

TEST_F(SetupTest, FilesEndingAnywhereStayInsideTheText) {
    // every prefix of a file, plain and signed, either reads or ends with a reader message
    hl_SetExitHandler(throwOnExit);
    const std::string full =
        "; setup\r\n[SYST]\r\n1\r\n-2\r\n3H\r\n4\r\n[MILI]\r\nname ; c\r\n[SOUN]\r\n1\r\n,1\r\n 1\r\n0\r\n[FINI]\r\n";
    for (bool sign : {false, true}) {
        // The bounds take in both the empty text and the complete file.
        for (size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(testing::Message() << (sign ? "signed " : "plain ") << n);
            std::string text = full.substr(0, n);
            if (sign) {
                std::vector<uint8_t> b(text.begin(), text.end());
                mis_ScrambleBytes(b.data(), uint32_t(b.size()));
                text.assign(b.begin(), b.end());
                text += "Zent";
            }
            // A throw can leave the reader, memory and file layers half-way, so each prefix starts
            // from cleared state. Fatal file errors are switched on again after the file reset.
            sys_ResetForTest();
            mis_ResetForTest();
            mem_ResetForTest();
            file_ResetForTest();
            file_SetErrorsFatal(1);
            bool ended = false;
            try {
                load(text);
            } catch (int) {
                ended = true;
            }
            if (ended) {
                // Both outcomes are accepted, but an ending must carry the reader's own prefix; a
                // fatal error from another layer fails here.
                EXPECT_EQ(std::strncmp(sys_LastFatalText(), "MISMGR: ", 8), 0) << sys_LastFatalText();
            }
        }
    }
    // TearDown does not remove the handler, so it has to go here or later tests would throw on
    // exit.
    hl_SetExitHandler(nullptr);
}

// Runs the tool through the shell, so args may hold quotes. Error output is merged into the
// result, and the exit code is appended so that one comparison covers both.
std::string runTool(const std::string& args) {
    std::string cmd = std::string(test_ZmxBin()) + " setup " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return out + "exit " + std::to_string(WEXITSTATUS(status));
}

TEST_F(SetupTest, TheToolWritesScramblesAndReadsBackTheSettings) {
    // Each numeric option differs from its default, so one that got lost would show up below.
    EXPECT_EQ(runTool("write plain.cfg --page-flip 0 --output-mode 2 --rate-shift 2 --sample-width 0 "
                      "--reverse-stereo 1 --mili 'my player'"),
              "exit 0");
    const std::string shown =
        "page-flip 0\noutput-mode 2\nrate-shift 2\nsample-width 0\nreverse-stereo 1\nmili \"my player\"\nexit 0";
    EXPECT_EQ(runTool("show plain.cfg"), shown);
    EXPECT_EQ(runTool("scramble plain.cfg WSETUP.CFG"), "exit 0");
    std::string signedFile = read("WSETUP.CFG");
    EXPECT_EQ(signedFile.substr(signedFile.size() - 4), "Zent");
    EXPECT_EQ(signedFile.find("[SOUN"), std::string::npos);
    EXPECT_EQ(runTool("show WSETUP.CFG"), shown);
    EXPECT_EQ(runTool("descramble WSETUP.CFG back.cfg"), "exit 0");
    EXPECT_EQ(read("back.cfg"), read("plain.cfg"));
    // the player's own reader takes the same settings from the scrambled file
    mis_LoadSetup();
    EXPECT_EQ(g_setup.outputMode, 2);
    EXPECT_EQ(g_setup.rateShift, 2);
    EXPECT_EQ(g_setup.sampleWidth, 0);
    EXPECT_EQ(g_setup.reverseStereo, 1);
    EXPECT_EQ(g_setup.pageFlip, 0);
    EXPECT_EQ(runTool("write direct.cfg --output-mode 0 --scramble"), "exit 0");
    // The 26 characters are the first two lines, 12 and 14 long; page-flip was not given and shows
    // its default.
    EXPECT_EQ(runTool("show direct.cfg").substr(0, 26), "page-flip 1\noutput-mode 0\n");
}

TEST_F(SetupTest, TheToolRefusesWhatThePlayerWouldRefuse) {
    write("bad.cfg", "[SOUN]\r\nFF\r\n");
    // The reader's message ends in CR LF and the tool's output has one more LF, hence the empty
    // line before the exit code.
    EXPECT_EQ(runTool("show bad.cfg"), "ZMX Player: MISMGR: \"F\" Bad Number - Line #0002\r\n\nexit 1");
    EXPECT_EQ(runTool("show missing.cfg"), "zmx: missing.cfg: no such file\nexit 1");
    EXPECT_EQ(runTool("descramble bad.cfg out.cfg"), "zmx setup: bad.cfg is not scrambled\nexit 1");
}
}
