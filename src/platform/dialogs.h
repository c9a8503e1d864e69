// Dialog facility: the message box and the open-file dialog.
#pragma once

struct PlatDialogs {
    // shows a modal box with an OK button and waits for it; the text also goes to stderr
    void (*messageBox)(const char* caption, const char* text);
};
