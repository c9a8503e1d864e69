// Key bindings.
#include "shell/bindings.h"

#include "input/keys.h"
#include "shell/commands.h"
#include "text/quote.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>

namespace {
// One bound line of the file. bind_Load keeps at most one entry for each pair of code and mods, so
// a search may stop at its first match.
struct Binding {
    uint8_t code;
    uint8_t mods;
    std::vector<std::string> command;   // empty: "ignore"
};

std::vector<Binding> s_bindings;

// the keys by name: the set-1 scan codes of a US keyboard, the grey keys as the key table has them
const std::map<std::string, uint8_t>& bind_Names() {
    // Built on the first call and kept. Letters are stored in lower case and longer names in
    // capitals, the forms bind_KeyOf turns a name into before it looks here.
    static const std::map<std::string, uint8_t> names = [] {
        std::map<std::string, uint8_t> n;
        const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
        const uint8_t firsts[] = {2, 16, 30, 43};
        // Keys of a row have consecutive codes, so a sign's code is the row's first plus its
        // place: "e" is third in the row that starts at 16 and gets 18.
        for (int r = 0; r < 4; ++r)
            for (int i = 0; rows[r][i]; ++i) n[std::string(1, rows[r][i])] = uint8_t(firsts[r] + i);
        n["ESC"] = 1;
        n["BS"] = 14;
        n["TAB"] = 15;
        n["ENTER"] = 28;
        n["SPACE"] = 57;
        for (int f = 1; f <= 10; ++f) {
            std::string name = "F";
            name += std::to_string(f);
            // F1 to F10 run from 59 to 68; F11 and F12 do not follow on and are set apart below.
            n[name] = uint8_t(58 + f);
        }
        n["F11"] = 87;
        n["F12"] = 88;
        n["HOME"] = kKeyHome;
        n["UP"] = kKeyUp;
        n["PGUP"] = 114;
        n["LEFT"] = kKeyLeft;
        n["RIGHT"] = kKeyRight;
        n["END"] = 120;
        n["DOWN"] = kKeyDown;
        n["PGDWN"] = 122;
        n["INS"] = 123;
        n["DEL"] = 124;
        return n;
    }();
    return names;
}

// a shifted sign and the key it is on
const std::map<char, char>& bind_Shifted() {
    static const std::map<char, char> shifted = {
        {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'}, {'*', '8'}, {'(', '9'}, {')', '0'},
        {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'}, {':', ';'}, {'"', '\''}, {'~', '`'}, {'|', '\\'}, {'<', ','}, {'>', '.'},
        {'?', '/'},
    };
    return shifted;
}

// The command names a line may use, checked once at load. Each must also be known to cmd_Run, and
// a command added there stays unusable for keys until it is listed here. Arguments are not checked
// at load: a wrong one shows only as an error reply at the key press, which act_OnKey drops.
const char* kCommands[] = {"seek", "cycle", "add", "multiply", "set", "frame-step", "frame-back-step", "loadfile",
                           "playlist-next", "playlist-prev", "screenshot-to-file", "quit", "set_property"};
}

// Writes code and mods only on success. "A" and "Shift+a" both give the code of "a" with
// kModShift.
bool bind_KeyOf(const std::string& name, uint8_t* code, uint8_t* mods) {
    uint8_t m = 0;
    std::string rest = name;
    // modifiers before the key: Shift+, Ctrl+, Alt+ (a lone "+" is the key itself)
    for (;;) {
        const size_t plus = rest.find('+');
        // Stopping at a "+" in first or last place keeps the plus key usable: "Ctrl++" takes off
        // "Ctrl" and leaves "+", which becomes "=" with Shift.
        if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string mod = rest.substr(0, plus);
        for (char& c : mod) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (mod == "shift") m |= kModShift;
        else if (mod == "ctrl") m |= kModCtrl;
        else if (mod == "alt") m |= kModAlt;
        else return false;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1) {
        char c = rest[0];
        if (std::isupper(static_cast<unsigned char>(c))) {
            m |= kModShift;
            c = char(std::tolower(static_cast<unsigned char>(c)));
        } else if (auto s = bind_Shifted().find(c); s != bind_Shifted().end()) {
            m |= kModShift;
            c = s->second;
        }
        rest = std::string(1, c);
    } else {
        for (char& c : rest) c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto it = bind_Names().find(rest);
    if (it == bind_Names().end()) return false;
    *code = it->second;
    *mods = m;
    return true;
}

void bind_Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = cmd_Words(line);
        if (words.empty()) continue;
        std::string why;
        Binding b{};
        if (!bind_KeyOf(words[0], &b.code, &b.mods)) {
            why = "unknown key '" + text_Quote(words[0], QuoteStyle::Message) + "'";
        } else if (words.size() < 2) {
            why = "no command after '" + text_Quote(words[0], QuoteStyle::Message) + "'";
        } else if (words[1] != "ignore") {
            // "ignore" does not come here, so its command stays empty; bind_Find still returns it,
            // which keeps the built-in action from running.
            bool known = false;
            for (const char* c : kCommands) known = known || words[1] == c;
            if (!known) why = "unknown command '" + text_Quote(words[1], QuoteStyle::Message) + "'";
            else b.command.assign(words.begin() + 1, words.end());
        }
        if (!why.empty()) {
            std::fprintf(stderr, "zmxplay: %s line %d: %s (skipped)\n", text_Quote(path, QuoteStyle::Message).c_str(), number,
                         why.c_str());
            continue;
        }
        // a key bound again takes the later line
        for (auto it = s_bindings.begin(); it != s_bindings.end(); ++it)
            if (it->code == b.code && it->mods == b.mods) {
                // The erase invalidates the iterator, so the loop must end here.
                s_bindings.erase(it);
                break;
            }
        s_bindings.push_back(std::move(b));
    }
}

// The modifiers must match exactly, unlike in the key table: with only RIGHT bound, Shift+RIGHT
// gives null and falls to the built-in action. The pointer refers into s_bindings and holds until
// the next bind_Load changes the list.
const std::vector<std::string>* bind_Find(uint8_t code, uint8_t mods) {
    const uint8_t held = mods & (kModShift | kModCtrl | kModAlt);
    for (const Binding& b : s_bindings)
        if (b.code == code && b.mods == held) return &b.command;
    return nullptr;
}

bool bind_KeyWaits() {
    // Compares codes only, so a press with other modifiers, or of an ignored key, counts as
    // waiting too.
    for (const Binding& b : s_bindings)
        if (key_Queued(b.code)) return true;
    return false;
}
