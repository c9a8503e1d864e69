/*
 * Measures the text first, then prints it into a string of that size.
 */
#include "text/format.h"

#include <cstdarg>
#include <cstdio>

std::string text_Format(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The measuring pass uses up args.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length));
        // The extra byte is the string's own terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}
