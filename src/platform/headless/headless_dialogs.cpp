// The headless dialogs: a message box is a log line and a line on stderr; the open-file dialog
// takes the script's next answer (cancel when there is none left).
#include "platform/plat_dialogs.h"
#include "platform/headless/headless.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
void hl_MessageBox(const char* caption, const char* text) {
    if (!hl_Quiet()) std::fprintf(stderr, "%s: %s\n", caption, text);
    hl_Log("msgbox " + hl_Quote(caption) + " " + hl_Quote(text));
}

PlatDialogResult hl_OpenFile(const PlatFileFilter& filter, char* name, std::size_t size) {
    std::string line = "dialog " + hl_Quote(filter.description) + " " + hl_Quote(filter.pattern) + " offered " +
                       hl_Quote(name) + " answer ";
    std::string answer;
    HlAnswer kind = hl_TakeDialogAnswer(&answer);
    if (kind != HlAnswer::Name) {
        hl_Log(line + (kind == HlAnswer::Cancel ? "cancel" : "none"));
        return PlatDialogResult::Cancelled;
    }
    hl_Log(line + hl_Quote(answer.c_str()));
    if (answer.size() >= size) return PlatDialogResult::TooLong;
    std::memcpy(name, answer.c_str(), answer.size() + 1);
    return PlatDialogResult::Chosen;
}
}

extern const PlatDialogs g_hlDialogs;
const PlatDialogs g_hlDialogs = {
    .messageBox = hl_MessageBox,
    .openFile = hl_OpenFile,
};
