// Playlists.
#include "shell/playlist.h"

#include "text/quote.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {
// Turns a playlist into a flat list of paths. pls_Read hands over to pls_ReadInto, which collects
// the raw entries of one list in order and then passes each through pls_Resolve. A nested list is
// read by the same method into the same vector, so its entries land where its name stood. Only a
// list that cannot be opened gives false; an entry that cannot be used costs a line on stderr and
// the rest goes on. The depth limit also ends lists that name each other.
constexpr int kMostDepth = 8;

std::string pls_Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the tail of s is lowered, so end must be given in lower case.
bool pls_EndsWith(const std::string& s, const char* end) {
    const size_t n = std::strlen(end);
    return s.size() >= n && pls_Lower(s.substr(s.size() - n)) == end;
}

// The '\r' goes too, so a list with CRLF line ends gives the same names as one with plain line
// feeds.
std::string pls_Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// -1 for a character that is no hex digit, which lets pls_Resolve keep a stray % as it stands.
int pls_Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// an entry as a path: file:// URLs decoded, relative names from the list's folder; empty for
// another URL
std::string pls_Resolve(const std::string& entry, const std::string& folder) {
    std::string path = entry;
    if (pls_Lower(path.substr(0, 7)) == "file://") {
        path = path.substr(7);
        if (path.rfind("localhost/", 0) == 0) path = path.substr(9);
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            // Both digits must be there: a%20b gets its space, while %zz stays unchanged. Output
            // is not scanned again, so %2541 ends as %41.
            if (path[i] == '%' && i + 2 < path.size() && pls_Hex(path[i + 1]) >= 0 && pls_Hex(path[i + 2]) >= 0) {
                decoded += char(pls_Hex(path[i + 1]) * 16 + pls_Hex(path[i + 2]));
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        return decoded;
    }
    if (const size_t colon = path.find("://"); colon != std::string::npos && colon > 0 &&
        std::all_of(path.begin(), path.begin() + long(colon), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return {};
    if (path[0] == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

bool pls_ReadInto(const std::string& name, std::vector<std::string>* entries, std::string* why, int depth) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        *why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::stringstream all;
    all << in.rdbuf();
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : name.substr(0, slash);
    std::vector<std::string> raw;
    if (pls_EndsWith(name, ".pls")) {
        // FileN=... in the order of N
        std::map<long, std::string> files;
        std::string line;
        while (std::getline(all, line)) {
            line = pls_Trim(line);
            if (pls_Lower(line.substr(0, 4)) != "file") continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            char* end = nullptr;
            const long n = std::strtol(line.c_str() + 4, &end, 10);
            // The number must run right up to the = sign: File2=b is taken, File2x=b and File=b
            // are not.
            if (end != line.c_str() + eq || n < 1) continue;
            // The map sorts by number, so File10 follows File2; a number given twice keeps its
            // later entry.
            files[n] = pls_Trim(line.substr(eq + 1));
        }
        for (auto& [n, entry] : files) raw.push_back(entry);
    } else {
        std::string line;
        bool first = true;
        while (std::getline(all, line)) {
            // a UTF-8 byte-order mark before the first line
            if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
            first = false;
            line = pls_Trim(line);
            if (line.empty() || line[0] == '#') continue;
            raw.push_back(line);
        }
    }
    for (const std::string& entry : raw) {
        // File1= with nothing after it gets here; pls_Resolve looks at the first character and
        // relies on there being one.
        if (entry.empty()) continue;
        const std::string path = pls_Resolve(entry, folder);
        if (path.empty()) {
            std::fprintf(stderr, "zmxplay: %s: not a file, left out: %s\n", text_Quote(name, QuoteStyle::Message).c_str(),
                         text_Quote(entry, QuoteStyle::Message).c_str());
            continue;
        }
        // The list asked for has depth 0, so one at depth 8 still gives its files but opens no
        // further list.
        if (pls_IsPlaylist(path) && depth >= kMostDepth) {
            std::fprintf(stderr, "zmxplay: %s: playlists nested too deep, left out: %s\n",
                         text_Quote(name, QuoteStyle::Message).c_str(), text_Quote(path, QuoteStyle::Message).c_str());
            continue;
        }
        if (pls_IsPlaylist(path)) {
            std::string inner;
            if (!pls_ReadInto(path, entries, &inner, depth + 1))
                std::fprintf(stderr, "zmxplay: %s: cannot read %s: %s\n", text_Quote(name, QuoteStyle::Message).c_str(),
                             text_Quote(path, QuoteStyle::Message).c_str(), inner.c_str());
            continue;
        }
        entries->push_back(path);
    }
    return true;
}
}

bool pls_IsPlaylist(const std::string& name) {
    return pls_EndsWith(name, ".m3u") || pls_EndsWith(name, ".m3u8") || pls_EndsWith(name, ".pls");
}

bool pls_Read(const std::string& name, std::vector<std::string>* entries, std::string* why) {
    // Cleared so that an error left by earlier work is not given as the reason for this one.
    errno = 0;
    return pls_ReadInto(name, entries, why, 0);
}
