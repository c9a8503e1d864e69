// The web dialogs: a message box is a box on the page (and a line on the console) that waits for
// its OK; the open-file dialog asks the page for a file, which the user picks or drops and the
// page puts into the module's file system.
#include "platform/plat_dialogs.h"
#include "platform/web/web.h"

#include <cstdio>
#include <cstring>

namespace {
void web_MessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    zmxweb_message_box(caption, text);
}

PlatDialogResult web_OpenFile(const PlatFileFilter& filter, char* name, std::size_t size) {
    char chosen[4096];
    if (!zmxweb_open_file(filter.description, filter.pattern, chosen, sizeof chosen)) return PlatDialogResult::Cancelled;
    const size_t length = std::strlen(chosen);
    if (length >= size) return PlatDialogResult::TooLong;
    std::memcpy(name, chosen, length + 1);
    return PlatDialogResult::Chosen;
}
}

extern const PlatDialogs g_webDialogs;
const PlatDialogs g_webDialogs = {
    .messageBox = web_MessageBox,
    .openFile = web_OpenFile,
};
