// printf-style texts of any length.
#pragma once

#include <string>

// the text the format and its arguments make, whole
std::string text_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
