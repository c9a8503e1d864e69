// Where files were left. A line is "SIZE MILLISECONDS PATH", the path last with '\' and
// line breaks written as \\ and \n, so that any name fits on one line. A line that cannot be read
// is dropped at the next write.
#include "shell/resume.h"

#include "files/output.h"
#include "text/quote.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Remembers a playing position for each file in one small text file. A file is known by its
// resolved path, with its size as a check that it is still the same one. resume_PositionOf reads
// the whole store and searches it from the end; resume_Keep reads it, replaces the file's entry
// and writes everything back. Entries stand from the oldest kept to the newest, and both the
// search and the trimming rely on that order.
constexpr const char* kFileName = "positions";

struct Entry {
    uint64_t size;
    uint64_t ms;
    std::string path;
};

// An XDG_STATE_HOME that is not absolute is passed over for HOME. An empty result means there is
// no place for the store: reading then finds no entries and resume_Keep gives false.
std::string resume_Folder() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/zmxplay";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/zmxplay";
    return {};
}

// the full path of a name, and its size; false when it cannot be looked at
bool resume_Identify(const char* name, std::string* path, uint64_t* size) {
    struct stat st;
    // Anything but a regular file, such as a pipe or a folder, gets no position.
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Links and relative parts are resolved, so a file reached by two names shares one entry.
    // realpath allocates the result, which must be copied before it is freed.
    char* real = realpath(name, nullptr);
    if (!real) return false;
    *path = real;
    std::free(real);
    *size = uint64_t(st.st_size);
    return true;
}

std::string resume_Escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Undoes resume_Escape, taking the characters after a backslash in pairs: \\n is a backslash and
// the letter n, not a line break. A lone backslash at the end, an unknown escape or an empty path
// gives false.
bool resume_Unescape(const std::string& text, std::string* path) {
    path->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *path += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\') *path += '\\';
        else if (text[i] == 'n') *path += '\n';
        else return false;
    }
    return !path->empty();
}

std::vector<Entry> resume_Read() {
    std::vector<Entry> out;
    const std::string folder = resume_Folder();
    if (folder.empty()) return out;
    std::ifstream in(folder + "/" + kFileName);
    for (std::string line; std::getline(in, line);) {
        unsigned long long size = 0, ms = 0;
        int used = 0;
        // %n stores where the path begins and is not counted in the result, hence 2. For "1000
        // 5000 /v/a" used is 10. The blank before %n skips all white space, which costs nothing as
        // stored paths begin with '/'.
        if (std::sscanf(line.c_str(), "%llu %llu %n", &size, &ms, &used) != 2 || used <= 0) continue;
        Entry e{size, ms, {}};
        if (!resume_Unescape(line.substr(size_t(used)), &e.path)) continue;
        out.push_back(std::move(e));
    }
    return out;
}

// every folder of the path made (mode 0700, as a state folder is)
bool resume_MakeFolders(const std::string& folder) {
    // Goes from the top down, since mkdir makes one level at a time: /h/u gives /h, then /h/u. At
    // the last part find returns npos, substr takes the whole path and the loop ends.
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}

std::string resume_Path() {
    const std::string folder = resume_Folder();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

int64_t resume_PositionOf(const char* name) {
    std::string path;
    uint64_t size = 0;
    if (!resume_Identify(name, &path, &size)) return -1;
    const std::vector<Entry> entries = resume_Read();
    // The newest entry for the path decides. If its size differs, the file has changed and older
    // entries are not tried.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->path == path) return it->size == size ? int64_t(it->ms) : -1;
    return -1;
}

bool resume_Keep(const char* name, uint64_t positionMs) {
    std::string path;
    uint64_t size = 0;
    const std::string folder = resume_Folder();
    if (folder.empty() || !resume_Identify(name, &path, &size)) return false;
    std::vector<Entry> entries = resume_Read();
    const size_t before = entries.size();
    // The old entry goes first, so the path appears once and moves to the end as the newest.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; }),
                  entries.end());
    if (positionMs == 0 && entries.size() == before) return true;   // nothing kept, nothing to forget
    // A position of 0 adds no entry, so the write below just forgets the file.
    if (positionMs > 0) entries.push_back({size, positionMs, path});
    // Drops from the front, where the entries kept longest ago stand.
    if (entries.size() > kResumeEntries) entries.erase(entries.begin(), entries.end() - kResumeEntries);
    std::string text;
    for (const Entry& e : entries)
        text += std::to_string(e.size) + " " + std::to_string(e.ms) + " " + resume_Escape(e.path) + "\n";
    Output out;
    // Each step runs only if the one before it succeeded, so the folders exist before the file is
    // opened.
    const bool ok = resume_MakeFolders(folder) && out_Open(out, folder + "/" + kFileName) &&
                    out_Write(out, text.data(), text.size()) && out_Finish(out);
    if (!ok) {
        out_Abandon(out);
        const std::string why = out.message.empty() ? std::strerror(errno) : out.message;
        std::fprintf(stderr, "zmxplay: cannot keep the position: %s\n", text_Quote(why, QuoteStyle::Message).c_str());
    }
    return ok;
}
