// Dialog facility: the message box and the open-file dialog.
#pragma once

#include <cstddef>

struct PlatFileFilter {
    const char* description;   // shown to the user, "Video Files (*.EXT)"
    const char* pattern;       // "*.EXT"; matched without regard to letter case
};

// Failed: no dialog could be shown; TooLong: the name chosen does not fit the name buffer
enum class PlatDialogResult { Chosen, Cancelled, Failed, TooLong };

struct PlatDialogs {
    // shows a modal box with an OK button and waits for it; the text also goes to stderr
    void (*messageBox)(const char* caption, const char* text);
    // asks for a file to open; name holds the name offered (the last one chosen) and receives the
    // answer, NUL-terminated within size (an answer that does not fit is a failure)
    PlatDialogResult (*openFile)(const PlatFileFilter& filter, char* name, std::size_t size);
};
