// The headless backend's dialogs: a message box is a log line and a line on stderr.
#include "platform/dialogs.h"
#include "platform/headless/headless.h"

#include <cstdio>

namespace {
void hl_MessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    hl_Log("msgbox " + hl_Quote(caption) + " " + hl_Quote(text));
}
}

extern const PlatDialogs g_hlDialogs;
const PlatDialogs g_hlDialogs{hl_MessageBox};
