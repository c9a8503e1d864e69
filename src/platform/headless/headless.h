// Headless backend core: the log that records what a user would have seen and heard.
#pragma once

#include <string>

// appends one line to the file named by ZMX_LOG (nothing when it is unset)
void hl_Log(const std::string& line);
// a text quoted for the log: double quotes, with backslash, quote, CR, LF and control bytes escaped
std::string hl_Quote(const char* text);
