// Names, values and file bytes made safe to print: whatever a file name, an option's value or a
// file's bytes hold, what reaches a terminal or a log cannot move the cursor, set a title, clear
// the screen or start an escape sequence. Printable UTF-8 stays as it is (except in file bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class QuoteStyle {
    // a name or a value in a message: control bytes (ESC, CR, LF, ...), DEL, the C1 controls
    // (0x9b, the CSI, as a lone byte or as UTF-8), bytes that are not valid UTF-8 and '\' as \xNN
    Message,
    // the same for a text that goes through the fatal-error routine, which ends its copy at '$'
    // and '<': those two as \xNN too
    FatalMessage,
    // a quoted text of the headless log: \\, \", \r and \n, the other bytes of Message as \xNN
    // in upper case
    Log,
    // the inside of a JSON string: \" and \\, controls as \u00XX, bytes that are not valid UTF-8
    // as the text \xNN (a JSON string holds only characters)
    Json,
    // bytes of a file (a token, a character of a setup file): everything outside printable ASCII,
    // and '$', '<' and '\', as \xNN
    FileBytes,
};

// text made safe in the given style
std::string text_Quote(std::string_view text, QuoteStyle style);
// the same into out (size bytes, NUL included), cut before the first escape that does not fit;
// returns out
char* text_QuoteInto(std::string_view text, QuoteStyle style, char* out, std::size_t size);
