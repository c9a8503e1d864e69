// The file list and the check of names.
#include "shell/file_list.h"

#include "display/display.h"
#include "files/file.h"
#include "input/keys.h"
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "shell/cmdline.h"
#include "sys/system.h"
#include "text/quote.h"

#include <cstdio>
#include <string>

namespace {
constexpr const char* kCannotPlay = "Can not play file";

struct FileList {
    const char* name;       // the name being played
    uint32_t index;         // the command line's entry being played, or played last
    uint32_t count;         // the command line's names
    bool active;            // the command line's names are being played (until the dialog is used)
    bool fromList;          // the name is the list's entry, not the dialog's or a drop's
    char dropped[4096];     // the name of a file dropped on the window
} s_list;
}

bool list_Start() {
    s_list.count = cmd_FileCount();
    s_list.index = 0;
    s_list.active = s_list.fromList = s_list.count > 0;
    if (s_list.active) s_list.name = cmd_FileName(0);
    return s_list.active;
}

const char* list_Name() { return s_list.name; }
bool list_FromList() { return s_list.fromList; }

void list_Chose(const char* name) {
    s_list.name = name;
    s_list.active = s_list.fromList = false;
}

ListNext list_After(PlayResult result) {
    switch (result) {
    case PlayResult::PlayAgain: return ListNext::Play;
    case PlayResult::ChooseAnother:
    case PlayResult::NoFrame:
    case PlayResult::Missing: return ListNext::Choose;
    case PlayResult::Ended:
    case PlayResult::Next:
        // the dialog's file once with --no-loop, then the dialog again
        if (!s_list.active) return ListNext::Choose;
        // after a dropped file the list goes on after the entry that played before it
        if (s_list.index + 1 < s_list.count) {
            ++s_list.index;
        } else if (result == PlayResult::Ended) {
            return ListNext::End;
        } else {
            s_list.index = 0;
        }
        s_list.name = cmd_FileName(s_list.index);
        s_list.fromList = true;
        return ListNext::Play;
    case PlayResult::Previous:
        if (s_list.fromList) --s_list.index;   // the keys make sure there is one before
        s_list.name = cmd_FileName(s_list.index);
        s_list.fromList = true;
        return ListNext::Play;
    case PlayResult::Dropped:
        std::snprintf(s_list.dropped, sizeof s_list.dropped, "%s", key_DroppedName());
        s_list.name = s_list.dropped;
        s_list.fromList = false;
        return ListNext::Play;
    }
    return ListNext::Choose;
}

bool list_CanMove(bool next) {
    if (!s_list.active) return false;
    if (!s_list.fromList) return true;   // from a dropped file: the list's next, or back to its entry
    return next ? s_list.count > 1 : s_list.index > 0;
}

// a name that cannot be played: why, on stderr and in a box; fatal for the command line's names,
// else the caller goes on (the dialog again, the file that played)
bool list_CheckName(const char* name, NameCheck mode) {
    const char* why = file_WhyUnplayable(name);
    if (!why) return true;
    const std::string text = std::string(kCannotPlay) + "\n" + text_Quote(name, QuoteStyle::Message) + "\n" + why;
    if (mode == NameCheck::Fatal) sys_SetExitCode(1);
    if (mode != NameCheck::WhileSuspended) disp_Suspend();
    plat().dialogs->messageBox(kTitle, text.c_str());
    if (mode == NameCheck::Fatal) sys_Exit();
    if (mode == NameCheck::WhilePlaying) disp_Resume();
    return false;
}
