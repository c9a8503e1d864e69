// The file list and the check of names.
#include "shell/file_list.h"

#include "display/display.h"
#include "files/file.h"
#include "input/keys.h"
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "shell/cmdline.h"
#include "shell/options.h"
#include "shell/playlist.h"
#include "sys/system.h"
#include "text/quote.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr const char* kCannotPlay = "Can not play file";

struct FileList {
    const char* name;       // the name being played
    uint32_t index;         // the list's entry being played, or played last
    uint32_t count;         // the list's names
    bool active;            // the list's names are being played (until the dialog is used)
    bool fromList;          // the name is the list's entry, not the dialog's or a drop's
    char dropped[4096];     // the name of a file dropped on the window
    std::deque<std::string> names;   // the list (a deque: a name's place never moves when one joins)
    // the lists that loadfile replaced, kept whole (moved, their names stay where they are): the
    // player still reads the name it was playing until it moves to another name
    std::deque<std::deque<std::string>> replaced;
} s_list;

// the name to play from now on; the names of the lists replaced before are read no more
void list_PlayName(const char* name, bool fromList) {
    s_list.name = name;
    s_list.fromList = fromList;
    s_list.replaced.clear();
}

// the box's text for a name that cannot be played
std::string list_CannotPlayText(const std::string& name, const std::string& why) {
    return std::string(kCannotPlay) + "\n" + text_Quote(name, QuoteStyle::Message) + "\n" + why;
}

// a playlist that cannot be read, or holds nothing to play, ends the program as a name does
[[noreturn]] void list_RefusePlaylist(const std::string& name, const std::string& why) {
    const std::string text = list_CannotPlayText(name, why);
    sys_SetExitCode(1);
    plat().dialogs->messageBox(kTitle, text.c_str());
    sys_Exit();
}

void list_AddPlaylist(const std::string& name) {
    if (!list_CheckName(name.c_str(), NameCheck::Fatal)) return;
    std::vector<std::string> entries;
    std::string why;
    if (!pls_Read(name, &entries, &why)) list_RefusePlaylist(name, why);
    size_t taken = 0;
    for (const std::string& e : entries) {
        if (const char* cannot = file_WhyUnplayable(e.c_str())) {
            std::fprintf(stderr, "zmxplay: %s: cannot play %s, left out: %s\n", text_Quote(name, QuoteStyle::Message).c_str(),
                         text_Quote(e, QuoteStyle::Message).c_str(), cannot);
            continue;
        }
        s_list.names.push_back(e);
        ++taken;
    }
    if (taken == 0) list_RefusePlaylist(name, "The playlist has no entry that can be played");
}
}

void list_Prepare() {
    s_list.names.clear();
    for (uint32_t i = 0; i < cmd_FileCount(); ++i) {
        const std::string name = cmd_FileName(i);
        if (pls_IsPlaylist(name)) {
            list_AddPlaylist(name);
        } else {
            list_CheckName(name.c_str(), NameCheck::Fatal);
            s_list.names.push_back(name);
        }
    }
    if (!opt_Get().playlist.empty()) list_AddPlaylist(opt_Get().playlist);
    if (opt_Get().shuffle) {
        std::vector<std::string> order(s_list.names.begin(), s_list.names.end());
        std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
        s_list.names.assign(order.begin(), order.end());
    }
}

bool list_Start() {
    s_list.count = uint32_t(s_list.names.size());
    s_list.index = 0;
    s_list.active = s_list.fromList = s_list.count > 0;
    if (s_list.active) s_list.name = s_list.names[0].c_str();
    return s_list.active;
}

uint32_t list_Count() { return s_list.active ? s_list.count : 0; }
uint32_t list_Index() { return s_list.index; }

void list_Append(const char* name) {
    s_list.names.push_back(name);
    if (!s_list.active) {
        // after the dialog there is no list: the file being played becomes its first entry
        s_list.names.clear();
        if (s_list.name) s_list.names.push_back(s_list.name);
        s_list.names.push_back(name);
        s_list.index = 0;
        s_list.active = true;
        s_list.fromList = false;
    }
    s_list.count = uint32_t(s_list.names.size());
}

void list_Replace(const char* name) {
    s_list.replaced.push_back(std::move(s_list.names));
    s_list.names.assign(1, name);
    s_list.count = 1;
    s_list.index = 0;
    s_list.active = true;
    s_list.fromList = false;   // the next move plays the list's only entry
}

const char* list_Name() { return s_list.name; }
bool list_FromList() { return s_list.fromList; }

void list_Chose(const char* name) {
    list_PlayName(name, false);
    s_list.active = false;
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
        } else if (result == PlayResult::Ended && !opt_Get().loopPlaylist) {
            return ListNext::End;
        } else {
            s_list.index = 0;
        }
        list_PlayName(s_list.names[s_list.index].c_str(), true);
        return ListNext::Play;
    case PlayResult::Previous:
        if (s_list.fromList) --s_list.index;   // the keys make sure there is one before
        list_PlayName(s_list.names[s_list.index].c_str(), true);
        return ListNext::Play;
    case PlayResult::Dropped:
        std::snprintf(s_list.dropped, sizeof s_list.dropped, "%s", key_DroppedName());
        list_PlayName(s_list.dropped, false);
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
    const std::string text = list_CannotPlayText(name, why);
    if (mode == NameCheck::Fatal) sys_SetExitCode(1);
    if (mode != NameCheck::WhileSuspended) disp_Suspend();
    plat().dialogs->messageBox(kTitle, text.c_str());
    if (mode == NameCheck::Fatal) sys_Exit();
    if (mode == NameCheck::WhilePlaying) disp_Resume();
    return false;
}
