// Command-line parser: the passes over the text, and the text built from the program's words.
#include "engine_reset.h"
#include "platform/platform.h"
#include "shell/cmdline.h"
#include "sys/system.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
// Feeds command lines to the parser and checks either the list of file names that comes out or the
// fatal exit. Two ways lead in: a whole text is handed over as it is, or program words are first
// built into a text, and both then run the same parse. Results are read back through the parser's
// own global state, so cases that succeed in one test need a reset between them. Switch values are
// not compared; a switch counts as accepted when the names around it come out right.
const char* kIllegal = "ZMX Player: CMDMGR: Illegal Command Line Parameter\r\n";

struct CmdlineTest : testing::Test {
    // Holds the characters whose address the parser is given, so that the pointer stays valid
    // after parseText returns. The parse writes into this buffer.
    std::string text;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        cmd_SetDefaultExtension(0, ".ZMX");
    }
    void parseText(const std::string& t) {
        text = t;
        cmd_SetText(text.data(), uint32_t(text.size()));
        cmd_Parse();
    }
    // Walks the entries up to the first empty name, then checks that the parser's own count
    // agrees. The entry after the last name must therefore be readable and empty, even with more
    // than ten names.
    std::vector<std::string> table() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; cmd_FileName(i)[0]; ++i) names.push_back(cmd_FileName(i));
        EXPECT_EQ(names.size(), cmd_FileCount());
        return names;
    }
    // Takes the words by value because argv needs writable characters. The null pointer closes
    // argv as it does for main and is not counted. The words are gone on return, so the names read
    // by table() afterwards must not point into them.
    void parseWords(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        cmd_BuildText(int(words.size()), argv.data());
        cmd_Parse();
    }
};

// The first word of a text stands for the program and does not become a name, so "player.exe"
// alone gives an empty list.
struct TextCase {
    const char* name;
    std::string text;
    std::vector<std::string> files;
};

TEST_F(CmdlineTest, TextsGiveTheirNames) {
    // Ends in two letters because a one-letter name at the very end of a text is not taken: "p ab
    // c" gives only ab.ZMX.
    const std::string ten = "p a b c d e f g h i jj";
    // A finished name may have 63 characters, extension included: 59 letters plus ".ZMX" and 60
    // plus ".ab" both just fit. The first two quoted stretches are dropped whatever they hold, and
    // a third is kept as a name with its quotes.
    const TextCase cases[] = {
        {"empty", "", {}},
        {"program_only", "player.exe", {}},
        {"default_extension", "player.exe clip", {"clip.ZMX"}},
        {"own_extension", "player.exe clip.mov", {"clip.mov"}},
        {"plus_dropped", "player.exe clip+", {"clip.ZMX"}},
        {"plus_then_dot", "player.exe clip.avi+", {"clip.avi"}},
        {"quoted_program_and_name", "\"C:\\Program Files\\player.exe\" \"clip.zmx\"", {}},
        {"quoted_program_then_name", "\"C:\\My Player\\player.exe\" clip", {"clip.ZMX"}},
        {"third_quote_stays", "p \"a\" \"b\" \"c\"", {"\"c\".ZMX"}},
        {"switches_before_name", "player.exe /W12 /X1FH clip", {"clip.ZMX"}},
        {"lower_case_hex", "player.exe /wffh clip", {"clip.ZMX"}},
        {"minus_as_letter", "player.exe /-3 clip", {"clip.ZMX"}},
        {"negative_value", "player.exe /W-12 clip", {"clip.ZMX"}},
        {"chained_switches", "player.exe /W12/X3/Y clip", {"clip.ZMX"}},
        {"letter_only", "player.exe /Q clip", {"clip.ZMX"}},
        {"hex_without_digits", "player.exe /WH clip", {"clip.ZMX"}},
        {"largest_decimal", "p /W4294967295 ab", {"ab.ZMX"}},
        {"largest_hex", "p /WFFFFFFFFH ab", {"ab.ZMX"}},
        {"decimal_af_digits", "p /W1A ab", {"ab.ZMX"}},
        {"order_kept", "p b.x a.y", {"b.x", "a.y"}},
        {"extra_blanks", "p    one   two  ", {"one.ZMX", "two.ZMX"}},
        {"ten_names", ten, {"a.ZMX", "b.ZMX", "c.ZMX", "d.ZMX", "e.ZMX", "f.ZMX", "g.ZMX", "h.ZMX", "i.ZMX", "jj.ZMX"}},
        // the names after the tenth join the list under the same rules
        {"beyond_ten", ten + " kk+ l.mov mm", {"a.ZMX", "b.ZMX", "c.ZMX", "d.ZMX", "e.ZMX", "f.ZMX", "g.ZMX", "h.ZMX", "i.ZMX",
                                              "jj.ZMX", "kk.ZMX", "l.mov", "mm.ZMX"}},
        {"name_must_start_before_last", "p ab c", {"ab.ZMX"}},
        {"longest_name", "p " + std::string(59, 'n'), {std::string(59, 'n') + ".ZMX"}},
        {"longest_with_dot", "p " + std::string(60, 'n') + ".ab", {std::string(60, 'n') + ".ab"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Names from the previous case must not remain in the list. The extension is given again
        // after the reset, not before it.
        cmd_ResetForTest();
        cmd_SetDefaultExtension(0, ".ZMX");
        parseText(c.text);
        EXPECT_EQ(table(), c.files);
    }
}

TEST_F(CmdlineTest, TheParseOverwritesWhatItTakesWithBlanks) {
    parseText("\"C:\\p.exe\" /W12 \"x y\" clip");
    // The 22 blanks are the quoted program (10), a blank, /W12 (4), a blank, the second quoted
    // stretch (5) and a blank. The name itself stays in the text.
    EXPECT_EQ(std::string(cmd_Text()), std::string(22, ' ') + "clip");
    EXPECT_EQ(table(), std::vector<std::string>{"clip.ZMX"});
}

TEST_F(CmdlineTest, AnEntrysOwnDefaultExtensionComesFirst) {
    // Entries count from 0, so this one serves "second". "third" has none of its own and falls
    // back to the extension of entry 0.
    cmd_SetDefaultExtension(1, ".WAV");
    parseText("p first second third");
    EXPECT_EQ(table(), (std::vector<std::string>{"first.ZMX", "second.WAV", "third.ZMX"}));
}

TEST_F(CmdlineTest, MalformedTextsAreFatal) {
    // The decimal limits fail at different steps: 4294967296 reaches 4294967290 and overflows 32
    // bits on adding 6, while 42949672950 overflows when 4294967295 is multiplied by ten. 60
    // letters plus ".ZMX" make 64 characters, one too many.
    const std::pair<const char*, std::string> cases[] = {
        {"unclosed_quote", "player.exe \"clip"},
        {"unclosed_second_quote", "p \"a\" \"b"},
        {"blank_after_slash", "player.exe / clip"},
        {"control_after_slash", "player.exe /\x01 clip"},
        {"bad_digit", "player.exe /W1G clip"},
        {"forward_slash_path", "player.exe C:/video/clip.zmx"},
        {"minus_inside", "p /W1-2 a"},
        {"decimal_overflow_add", "p /W4294967296 a"},
        {"decimal_overflow_multiply", "p /W42949672950 a"},
        {"hex_overflow", "p /W100000000H a"},
        {"name_too_long_beyond_ten", "p a b c d e f g h i j " + std::string(60, 'n') + " x"},
        {"name_too_long", "p " + std::string(60, 'n')},
        {"name_too_long_with_dot", "p " + std::string(62, 'n') + ".a"},
    };
    for (const auto& [name, t] : cases) {
        SCOPED_TRACE(name);
        // The parse runs in a child process, so its exit does not end the test and leaves the
        // parser's state here untouched; no reset is needed between cases. The message is matched
        // as a pattern against the child's error output.
        EXPECT_EXIT(parseText(t), testing::ExitedWithCode(1), kIllegal);
    }
}

struct WordCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> files;
};

TEST_F(CmdlineTest, WordsBecomeNamesAndSwitches) {
    // A word that starts with a slash may be a path or a switch. It passes as a path when its
    // folder exists, so these cases need a real folder, though the file need not be there.
    const std::string tmp = std::filesystem::temp_directory_path().string();
    // Names from words may hold blanks, slashes and quotes and are not bound by the 63 characters
    // of a plain text. Here 4091 letters plus ".ZMX" give 4095, the longest accepted.
    const WordCase cases[] = {
        {"no_words", {"zmxplay"}, {}},
        {"bare_name", {"zmxplay", "clip"}, {"clip.ZMX"}},
        {"relative_path", {"zmxplay", "videos/clip.zmx"}, {"videos/clip.zmx"}},
        {"relative_path_no_extension", {"zmxplay", "videos/clip"}, {"videos/clip.ZMX"}},
        {"absolute_path", {"zmxplay", tmp + "/clip.zmx"}, {tmp + "/clip.zmx"}},
        {"root_folder", {"zmxplay", "//clip.zmx"}, {"//clip.zmx"}},
        {"blank_in_name", {"zmxplay", "my clip.zmx"}, {"my clip.zmx"}},
        {"blank_no_extension", {"zmxplay", "my clip"}, {"my clip.ZMX"}},
        {"quotes_in_name", {"zmxplay", "say \"hi\".zmx"}, {"say \"hi\".zmx"}},
        {"plus_dropped", {"zmxplay", "clip+"}, {"clip.ZMX"}},
        {"switches_then_name", {"zmxplay", "/W12", "/X1FH", "clip"}, {"clip.ZMX"}},
        {"quoted_program", {"/opt/my player/zmxplay", "clip"}, {"clip.ZMX"}},
        {"empty_word", {"zmxplay", "", "clip"}, {"clip.ZMX"}},
        {"order_kept", {"zmxplay", "b", "/W1", "a.zmx"}, {"b.ZMX", "a.zmx"}},
        {"long_path", {"zmxplay", tmp + "/" + std::string(300, 'n')}, {tmp + "/" + std::string(300, 'n') + ".ZMX"}},
        {"longest_word", {"zmxplay", std::string(4091, 'n')}, {std::string(4091, 'n') + ".ZMX"}},
        {"twelve_names", {"zmxplay", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "my k.zmx", "/W1", tmp + "/l+"},
         {"a.ZMX", "b.ZMX", "c.ZMX", "d.ZMX", "e.ZMX", "f.ZMX", "g.ZMX", "h.ZMX", "i.ZMX", "j.ZMX", "my k.zmx", tmp + "/l.ZMX"}},
        {"longest_word_beyond_ten", {"zmxplay", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", std::string(4091, 'n')},
         {"a.ZMX", "b.ZMX", "c.ZMX", "d.ZMX", "e.ZMX", "f.ZMX", "g.ZMX", "h.ZMX", "i.ZMX", "j.ZMX", std::string(4091, 'n') + ".ZMX"}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        cmd_ResetForTest();
        cmd_SetDefaultExtension(0, ".ZMX");
        parseWords(c.words);
        EXPECT_EQ(table(), c.files);
    }
}

TEST_F(CmdlineTest, MalformedWordsAreFatal) {
    // 4092 letters plus ".ZMX" would make 4096 characters, one over the limit, both among the
    // first ten names and after them.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"bad_switch", {"zmxplay", "/W1G", "clip"}},
        {"path_into_no_folder", {"zmxplay", "/no-such-folder-zmx/clip.zmx"}},
        {"bad_switch_beyond_ten", {"zmxplay", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "/W1G"}},
        {"name_too_long_beyond_ten", {"zmxplay", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", std::string(4092, 'n')}},
        {"name_too_long", {"zmxplay", std::string(4092, 'n')}},
        {"quote_in_switch", {"zmxplay", "/W\"1", "clip"}},
    };
    for (const auto& [name, words] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(parseWords(words), testing::ExitedWithCode(1), kIllegal);
    }
}

TEST_F(CmdlineTest, TheBuiltTextHoldsReferencesInPlaceOfNames) {
    std::vector<std::string> words = {"zmxplay", "/W12", "my clip", "x/y.zmx"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    cmd_BuildText(int(argv.size()), argv.data());
    // Each name becomes the character 1A and its index in argv, so "my clip" is 2 and its blank
    // cannot split it; switches stay as written. The literal is cut after \x1A because the digit
    // would otherwise be read as part of the hex escape.
    EXPECT_EQ(std::string(cmd_Text()), "zmxplay /W12 \x1A" "2 \x1A" "3");
}
}
