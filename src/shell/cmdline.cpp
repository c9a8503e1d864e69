// Command-line parser, and the step that makes its text from the program's words.
#include "shell/cmdline.h"

#include "sys/system.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kExtSize = 4;
constexpr uint32_t kBuiltSize = 32768;       // the longest command line the text can hold
constexpr char kWordMark = '\x1A';           // starts a reference to a name word in a built text
constexpr const char* kBuiltProgram = "zmxplay";
constexpr const char* kIllegal = "CMDMGR: Illegal Command Line Parameter\r\n";

struct CmdLine {
    char* text;                               // parsed in place
    int32_t last;                             // index of the text's last character; -1 when empty
    char files[kCmdMaxFiles][kCmdEntrySize];
    char words[kCmdMaxFiles][kCmdPathSize];   // a name that came as a word, kept whole
    bool fromWord[kCmdMaxFiles];
    char defaultExt[kCmdMaxFiles][kExtSize];
    uint32_t fileCount;
    char built[kBuiltSize];                   // the text made by cmd_BuildText
    int argc;                                 // the words that built it
    char** argv;
} s_cmd;

// the names after the table's ten, in order, made whole as the table's are; any number of them
std::vector<std::string> s_beyond;

[[noreturn]] void cmd_Illegal() { sys_FatalError(kIllegal); }

uint8_t cmd_Upper(uint8_t c) { return c >= 96 ? uint8_t(c - 32) : c; }

// blanks a quoted string: the first '"' at 0..L-1 up to the next '"' at most at L
void cmd_TakeQuoted() {
    char* t = s_cmd.text;
    for (int32_t i = 0; i < s_cmd.last; ++i) {
        if (t[i] != '"') continue;
        int32_t j = i + 1;
        while (j <= s_cmd.last && t[j] != '"') ++j;
        if (j > s_cmd.last) cmd_Illegal();
        std::memset(t + i, ' ', std::size_t(j - i + 1));
        return;
    }
}

// blanks the program's name: everything before the first blank, at most L characters
void cmd_TakeProgramName() {
    char* t = s_cmd.text;
    for (int32_t i = 0; i < s_cmd.last && t[i] != ' '; ++i) t[i] = ' ';
}

bool cmd_EndsToken(char c) { return c == ' ' || c == '/' || c == '\0'; }

// checks and blanks one switch whose '/' stood just before index letter; returns the index after it
int32_t cmd_TakeSwitch(int32_t letter) {
    char* t = s_cmd.text;
    const int32_t last = s_cmd.last;
    if (cmd_Upper(uint8_t(t[letter])) <= 32) cmd_Illegal();
    int32_t end = letter + 1;
    while (end <= last && !cmd_EndsToken(t[end])) ++end;
    uint32_t base = 10;
    if (end - letter > 1 && (t[end - 1] == 'H' || t[end - 1] == 'h')) {
        t[end - 1] = ' ';
        base = 16;
    }
    // the value (negative after a '-', which counts as a digit 0) is never used: only its form counts
    int32_t i = letter + 1;
    t[letter] = ' ';
    uint32_t value = 0;
    for (; i <= last && !cmd_EndsToken(t[i]); ++i) {
        uint8_t c = cmd_Upper(uint8_t(t[i]));
        uint32_t digit;
        if (i == letter + 1 && c == '-') digit = 0;
        else if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else cmd_Illegal();
        t[i] = ' ';
        uint64_t next = uint64_t(value) * base;
        if (next > UINT32_MAX) cmd_Illegal();
        next += digit;
        if (next > UINT32_MAX) cmd_Illegal();
        value = uint32_t(next);
    }
    return i;
}

void cmd_TakeSwitches() {
    char* t = s_cmd.text;
    for (int32_t i = 0; i < s_cmd.last && t[i] != '\0';) {
        if (t[i] != '/') {
            ++i;
            continue;
        }
        t[i] = ' ';
        i = cmd_TakeSwitch(i + 1);
    }
}

// stores a name in an entry of the given size: a last '+' dropped, the default extension added
// when it has no dot
void cmd_StoreName(char* e, std::size_t size, uint32_t entry, const char* name, std::size_t len) {
    if (len > 0 && name[len - 1] == '+') --len;
    const char* ext = s_cmd.defaultExt[entry][0] ? s_cmd.defaultExt[entry] : s_cmd.defaultExt[0];
    std::size_t extLen = std::memchr(name, '.', len) ? 0 : strnlen(ext, kExtSize);
    if (len + extLen >= size) cmd_Illegal();   // a cut name would open another file
    std::memcpy(e, name, len);
    std::memcpy(e + len, ext, extLen);
    e[len + extLen] = '\0';
}

void cmd_TakeNames() {
    const char* t = s_cmd.text;
    for (int32_t i = 0; i < s_cmd.last;) {
        if (t[i] == ' ') {
            ++i;
            continue;
        }
        int32_t start = i;
        while (i <= s_cmd.last && t[i] != ' ') ++i;
        if (s_cmd.fileCount == kCmdMaxFiles) {
            // beyond the table the names join the list as they are; references are made whole below
            s_beyond.emplace_back(t + start, size_t(i - start));
            continue;
        }
        uint32_t entry = s_cmd.fileCount++;
        cmd_StoreName(s_cmd.files[entry], kCmdEntrySize, entry, t + start, std::size_t(i - start));
    }
}

// the number of the word a reference stands for, or 0 when the text is no reference
int cmd_WordOf(const char* f) {
    if (f[0] != kWordMark) return 0;
    int k = 0;
    for (const char* p = f + 1; *p >= '0' && *p <= '9' && k <= s_cmd.argc; ++p) k = k * 10 + (*p - '0');
    return k >= 1 && k < s_cmd.argc ? k : 0;
}

// a name beyond the table under the table's rules (the default extension of entry 0)
void cmd_MakeWhole(std::string& name) {
    const int k = s_cmd.text == s_cmd.built ? cmd_WordOf(name.c_str()) : 0;
    const char* from = k ? s_cmd.argv[k] : name.c_str();
    std::vector<char> whole(k ? kCmdPathSize : kCmdEntrySize);
    cmd_StoreName(whole.data(), whole.size(), 0, from, std::strlen(from));
    name = whole.data();
}

// replaces each reference to a name word by the word itself, under the same rules; a word
// holds a whole path, which the 64-byte entries of a typed text could not
void cmd_ResolveWords() {
    for (std::string& name : s_beyond) cmd_MakeWhole(name);
    if (s_cmd.text != s_cmd.built) return;
    for (uint32_t e = 0; e < s_cmd.fileCount; ++e) {
        const int k = cmd_WordOf(s_cmd.files[e]);
        if (k == 0) continue;
        cmd_StoreName(s_cmd.words[e], kCmdPathSize, e, s_cmd.argv[k], std::strlen(s_cmd.argv[k]));
        s_cmd.fromWord[e] = true;
    }
}

// a word is a switch when it starts with '/', unless it is a path into an existing folder
bool cmd_IsSwitchWord(const char* word) {
    if (word[0] != '/') return false;
    const char* lastSlash = std::strrchr(word, '/');
    if (lastSlash == word) return true;
    char dir[4096];
    std::size_t n = std::size_t(lastSlash - word);
    if (n >= sizeof dir) return true;
    std::memcpy(dir, word, n);
    dir[n] = '\0';
    struct stat st;
    return !(stat(dir[0] ? dir : "/", &st) == 0 && S_ISDIR(st.st_mode));
}

void cmd_Append(std::size_t& len, const char* s, std::size_t n) {
    if (len + n >= kBuiltSize) cmd_Illegal();
    std::memcpy(s_cmd.built + len, s, n);
    len += n;
}
}

void cmd_BuildText(int argc, char** argv, int namesFrom) {
    s_cmd.argc = argc;
    s_cmd.argv = argv;
    std::size_t len = 0;
    cmd_Append(len, kBuiltProgram, std::strlen(kBuiltProgram));
    for (int k = 1; k < argc; ++k) {
        const char* word = argv[k];
        if (word[0] == '\0') continue;
        cmd_Append(len, " ", 1);
        if (k < namesFrom && cmd_IsSwitchWord(word)) {
            cmd_Append(len, word, std::strlen(word));
            continue;
        }
        char ref[16];
        ref[0] = kWordMark;
        int n = 1;
        char digits[12];
        int d = 0;
        for (int v = k; v > 0; v /= 10) digits[d++] = char('0' + v % 10);
        while (d > 0) ref[n++] = digits[--d];
        cmd_Append(len, ref, std::size_t(n));
    }
    s_cmd.built[len] = '\0';
    s_cmd.text = s_cmd.built;
    s_cmd.last = int32_t(len) - 1;
}

void cmd_SetText(char* text, uint32_t length) {
    s_cmd.text = text;
    s_cmd.last = int32_t(length) - 1;
}

void cmd_SetDefaultExtension(uint32_t entry, const char* ext) {
    if (entry >= kCmdMaxFiles) return;
    std::memset(s_cmd.defaultExt[entry], 0, kExtSize);
    std::memcpy(s_cmd.defaultExt[entry], ext, strnlen(ext, kExtSize));
}

void cmd_Parse() {
    if (!s_cmd.text) return;
    cmd_TakeQuoted();
    cmd_TakeQuoted();
    cmd_TakeProgramName();
    cmd_TakeSwitches();
    cmd_TakeNames();
    cmd_ResolveWords();
}

const char* cmd_FileName(uint32_t entry) {
    if (entry >= kCmdMaxFiles) return entry - kCmdMaxFiles < s_beyond.size() ? s_beyond[entry - kCmdMaxFiles].c_str() : "";
    return s_cmd.fromWord[entry] ? s_cmd.words[entry] : s_cmd.files[entry];
}
uint32_t cmd_FileCount() { return s_cmd.fileCount + uint32_t(s_beyond.size()); }
const char* cmd_Text() { return s_cmd.text ? s_cmd.text : ""; }
void cmd_ResetForTest() {
    std::memset(&s_cmd, 0, sizeof s_cmd);
    s_beyond.clear();
}
