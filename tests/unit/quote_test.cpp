// Quoting names, values and file bytes for terminals, logs and JSON.
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Checks quoting against a table: each row holds one input and the text expected from each of the
// five styles, and the first test runs every row through all of them. The second test has its own
// small table for output into a buffer of limited size, where the question is where the text
// stops.
struct QuoteCase {
    const char* name;
    // A std::string, so that the row with a NUL inside can give its length and keep the byte after
    // it.
    std::string text;
    // what each style makes of it
    std::string message, fatal, log, json, fileBytes;
};

const QuoteCase kCases[] = {
    {"plain ASCII", "clips/intro 1.zmx", "clips/intro 1.zmx", "clips/intro 1.zmx", "clips/intro 1.zmx",
     "clips/intro 1.zmx", "clips/intro 1.zmx"},
    {"window title (OSC ... BEL)", "\x1b]0;owned\x07.zmx", "\\x1b]0;owned\\x07.zmx", "\\x1b]0;owned\\x07.zmx",
     "\\x1B]0;owned\\x07.zmx", "\\u001b]0;owned\\u0007.zmx", "\\x1b]0;owned\\x07.zmx"},
    {"clear screen (ESC [ 2 J)", "\x1b[2J", "\\x1b[2J", "\\x1b[2J", "\\x1B[2J", "\\u001b[2J", "\\x1b[2J"},
    {"lone CSI byte 0x9b", "a\x9b" "31m", "a\\x9b31m", "a\\x9b31m", "a\\x9B31m", "a\\\\x9b31m", "a\\x9b31m"},
    {"CSI as UTF-8 (U+009B)", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J", "a\\xc2\\x9b2J", "a\\xC2\\x9B2J", "a\\u009b2J",
     "a\\xc2\\x9b2J"},
    {"DEL", "a\x7f", "a\\x7f", "a\\x7f", "a\\x7F", "a\\u007f", "a\\x7f"},
    {"line ends", "a\r\nb", "a\\x0d\\x0ab", "a\\x0d\\x0ab", "a\\r\\nb", "a\\u000d\\u000ab", "a\\x0d\\x0ab"},
    {"accented letter", "caf\xc3\xa9.zmx", "caf\xc3\xa9.zmx", "caf\xc3\xa9.zmx", "caf\xc3\xa9.zmx", "caf\xc3\xa9.zmx",
     "caf\\xc3\\xa9.zmx"},
    {"CJK and a four-byte character", "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xac", "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xac",
     "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xac", "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xac",
     "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xac", "\\xe6\\x97\\xa5\\xe6\\x9c\\xac\\xf0\\x9f\\x8e\\xac"},
    {"invalid bytes", "\xff\xfe", "\\xff\\xfe", "\\xff\\xfe", "\\xFF\\xFE", "\\\\xff\\\\xfe", "\\xff\\xfe"},
    {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", "\\xC0\\xAF", "\\\\xc0\\\\xaf", "\\xc0\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", "\\xED\\xA0\\x80", "\\\\xed\\\\xa0\\\\x80",
     "\\xed\\xa0\\x80"},
    {"cut sequence, then a letter", "\xe2\x82z", "\\xe2\\x82z", "\\xe2\\x82z", "\\xE2\\x82z", "\\\\xe2\\\\x82z",
     "\\xe2\\x82z"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80",
     "\\\\xf4\\\\x90\\\\x80\\\\x80", "\\xf4\\x90\\x80\\x80"},
    {"backslash and quote", "a\\b\"c", "a\\x5cb\"c", "a\\x5cb\"c", "a\\\\b\\\"c", "a\\\\b\\\"c", "a\\x5cb\"c"},
    {"message marks", "$5 <x>", "$5 <x>", "\\x245 \\x3cx>", "$5 <x>", "$5 <x>", "\\x245 \\x3cx>"},
    {"NUL inside", std::string("a\0b", 3), "a\\x00b", "a\\x00b", "a\\x00b", "a\\u0000b", "a\\x00b"},
};

TEST(QuoteTest, EveryStyleEscapesWhatATerminalWouldActOnAndKeepsPrintableText) {
    for (const QuoteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_Quote(c.text, QuoteStyle::Message), c.message);
        EXPECT_EQ(text_Quote(c.text, QuoteStyle::FatalMessage), c.fatal);
        EXPECT_EQ(text_Quote(c.text, QuoteStyle::Log), c.log);
        EXPECT_EQ(text_Quote(c.text, QuoteStyle::Json), c.json);
        EXPECT_EQ(text_Quote(c.text, QuoteStyle::FileBytes), c.fileBytes);
    }
}

// into a fixed buffer the text is cut before the first escape or character that does not fit whole
TEST(QuoteTest, AFixedBufferIsCutBetweenWholeEscapes) {
    struct Case {
        std::string text;
        // Counts the terminating NUL: two letters and a four-character escape need 7, and size 1
        // leaves room for no text.
        std::size_t size;
        std::string shown;
    } cases[] = {
        {"ab\x1b", 4, "ab"},            // \x1b needs 4 more
        {"ab\x1b", 7, "ab\\x1b"},
        {"a\xc3\xa9", 3, "a"},          // the two bytes of one letter go together
        {"a\xc3\xa9", 4, "a\xc3\xa9"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Larger than the largest size in the table; the call is told c.size, not the array's real
        // length.
        char out[16];
        EXPECT_EQ(std::string(text_QuoteInto(c.text, QuoteStyle::Message, out, c.size)), c.shown);
    }
}
}  // namespace
