// The player's long options: one table, read from the config file's lines and from the command
// line, in that order, so that the command line has the last word.
#include "shell/options.h"

#include "platform/platform.h"
#include "platform/plat_process.h"
#include "sys/system.h"
#include "text/quote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {
// Fills one static record, s_opt, from two readers that meet in the same table: each looks a name
// up in kOptions and calls the entry's routine, which checks the value, stores it and returns an
// empty string, or the reason for a refusal. The config reader prints that reason and skips the
// line; the command line ends the program with it. opt_Parse also blanks the argv words it has
// used, so that only the other words are left there. Until it has run, opt_Get gives the defaults.
constexpr int kExitUsage = 2;
// The cast makes the whole product 64-bit: 3,600,000,000 does not fit a 32-bit int.
constexpr uint64_t kMaxStartMs = uint64_t(1000) * 60 * 60 * 1000;   // a thousand hours
// Bounds each of the four numbers of --geometry, the place as well as the size.
constexpr int32_t kMaxGeometry = 16384;

// namesFrom starts far beyond any real argv index and gets a real one only when "--" is met. A
// scale of 0 means that no scale was asked for.
const PlayerOptions kDefaults{
    .windowed = false, .scale = 0, .volume = kOptMaxVolume, .mute = false,
    .startMs = 0, .noLoop = false, .smooth = false, .namesFrom = 1 << 30,
    .resume = true, .hasAbA = false, .hasAbB = false, .abAMs = 0, .abBMs = 0, .speed = 1.0,
    .ipcServer = {}, .playlist = {}, .shuffle = false, .loopPlaylist = false, .keepOpen = false,
    .screenshotDir = {}, .screenshotTemplate = {}, .hasEnd = false, .endMs = 0, .lengthMs = 0,
    .hasLength = false, .title = {}, .hasGeometry = false, .geoW = 0, .geoH = 0, .geoX = 0, .geoY = 0,
    .hasGeoPos = false, .ontop = false, .noAudio = false, .noConfig = false,
};
// Within one file statics are set up in the order they are defined, so kDefaults has to stay above
// this copy.
PlayerOptions s_opt = kDefaults;

// Printed with fputs, so the % signs come out as written; as a printf format this text would
// break. The ranges and defaults in it are typed by hand and must be changed along with the limits
// in the code.
constexpr const char* kUsage =
    "Usage: zmxplay [OPTION...] [/SWITCH...] [FILE...]\n"
    "Plays ZMX videos, each name in turn; with no name, asks for one in a file dialog.\n"
    "A name ending in .m3u, .m3u8 or .pls is a playlist: its entries are played.\n"
    "\n"
    "Options:\n"
    "  --help           this text, then exit\n"
    "  --version        the program's name and version, then exit\n"
    "  --window         start in the window\n"
    "  --fullscreen     start full-screen (the default)\n"
    "  --scale N        start in the window at N times the picture's size (1 to 4)\n"
    "  --smooth         scale the picture in the window smoothly, keeping its shape\n"
    "  --geometry WxH[+X+Y]  the window's client area (and its place on the desktop)\n"
    "  --ontop          keep the window above the others\n"
    "  --title TEXT     the window's caption\n"
    "  --volume N       sound volume, 0 to 100 (default 100)\n"
    "  --mute           start with the sound muted\n"
    "  --no-audio       no sound at all (no sound device is opened)\n"
    "  --speed X        play at X times the speed, 0.25 to 4, the pitch kept\n"
    "  --start TIME     start each file at TIME: seconds, M:SS or H:MM:SS\n"
    "  --end TIME       end each file at TIME\n"
    "  --length TIME    end each file TIME after where it started\n"
    "  --ab-loop-a TIME --ab-loop-b TIME   loop the section from A to B\n"
    "  --no-loop        play each file once and go on to the next; end after the last\n"
    "  --loop-playlist  play each file once, and the list again after its last\n"
    "  --keep-open      pause on the last frame at the end of a file instead of looping\n"
    "  --playlist FILE  play the entries of an M3U or PLS playlist\n"
    "  --shuffle        play the list in a random order\n"
    "  --no-resume      neither start where a file was left nor keep where it is left\n"
    "  --screenshot-directory DIR   save the pictures of S there\n"
    "  --screenshot-template TEXT   their names: %n number, %f file name, %F without extension,\n"
    "                   %p position (h:mm:ss), %P to the millisecond, %% a % (default zmxplay-%n)\n"
    "  --input-ipc-server PATH      answer JSON commands on a Unix socket at PATH\n"
    "  --no-config      read neither zmxplay.conf nor input.conf\n"
    "  --               every word after this is a file name\n"
    "\n"
    "Keys while playing:\n"
    "  Esc              stop the file and choose another in the dialog\n"
    "  Space            restart the file\n"
    "  F / W            full-screen / window\n"
    "  1 to 4           window at 1x to 4x the picture's size\n"
    "  double click     full-screen / window\n"
    "  P                pause / resume\n"
    "  Left / Right     back / forward 5 seconds\n"
    "  Down / Up        back / forward 60 seconds\n"
    "  Home             back to the start\n"
    "  . / ,            while paused: next / previous frame\n"
    "  9 / 0            volume down / up\n"
    "  M                mute / unmute\n"
    "  [ / ]            slower / faster by 10%\n"
    "  Backspace        normal speed\n"
    "  L                A-B loop: set A, set B, clear\n"
    "  Enter or >       next file\n"
    "  <                previous file\n"
    "  O                show the position and the seek bar for 3 seconds\n"
    "  I                information about the file on / off\n"
    "  S                save the picture as a PNG file in the current folder\n"
    "  Q                quit (the position is kept for the next time)\n"
    "  Shift+Q          quit without keeping the position\n"
    "Mouse: the seek bar at the bottom shows a preview where the pointer is, a click seeks there;\n"
    "the wheel seeks 5 seconds (with Shift: the volume).\n";

[[noreturn]] void opt_End(int code) {
    plat().process->exit(code);
    std::exit(code);   // the facility never returns; this tells the compiler so
}

// wrong use: the one thing that is wrong, and where to read the rest
[[noreturn]] void opt_Refuse(const std::string& what, const char* word) {
    // The reason is the first half of a sentence and the refused word completes it, as in
    // "--volume takes 0 to 100, not '150'". That is why the reasons in the table end in ", not".
    std::fprintf(stderr, "zmxplay: %s '%s'\nTry 'zmxplay --help' for more information.\n", what.c_str(),
                 text_Quote(word, QuoteStyle::Message).c_str());
    opt_End(kExitUsage);
}

// Digits only: a sign, a blank or an empty text is refused, and *value is then left alone. There
// is no lower bound here, so a caller that cannot use 0 tests for it.
bool opt_ParseNumber(const char* text, uint64_t limit, uint64_t* value) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        // Tested after each digit, so a long row of digits stops early and cannot wrap around.
        // With limit 100, "150" goes 1, 15, 150 and is refused.
        if (v > limit) return false;
    }
    *value = v;
    return true;
}

// a decimal number with an optional fraction ("1", "0.5", "2.25")
bool opt_ParseDecimal(const char* text, double* value) {
    // Read by hand rather than with strtod, whose decimal point depends on the locale and which
    // also takes exponents and "inf". The range is left to the caller.
    if (!text || !*text) return false;
    const char* p = text;
    double v = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p, digits = true) v = v * 10 + (*p - '0');
    if (*p == '.') {
        ++p;
        // Each digit counts a tenth of the one before: "2.25" is 2 + 2 * 0.1 + 5 * 0.01.
        double scale = 0.1;
        bool fraction = false;
        for (; *p >= '0' && *p <= '9'; ++p, scale /= 10, fraction = true) v += (*p - '0') * scale;
        // "1." and "." end here, while ".5" passes: a fraction alone is enough of a number.
        if (!fraction) return false;
        digits = true;
    }
    if (*p != '\0' || !digits) return false;
    *value = v;
    return true;
}

// WxH, WxH+X+Y
bool opt_ParseGeometry(const char* text, PlayerOptions& o) {
    // Filled in the order W, H, X, Y. After count numbers, seps[count - 1] is the only separator
    // that may follow.
    int32_t v[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = text;
    const char seps[] = {'x', '+', '+'};
    for (;;) {
        // Each number must begin with a digit, which refuses an empty text, a doubled or trailing
        // separator and a negative place such as "800x600+-5".
        if (*p < '0' || *p > '9') return false;
        int64_t n = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if ((n = n * 10 + (*p - '0')) > kMaxGeometry) return false;
        v[count++] = int32_t(n);
        if (*p == '\0') break;
        // The test for four numbers has to come first, as seps has no fourth element to compare
        // with.
        if (count == 4 || *p != seps[count - 1]) return false;
        ++p;
    }
    // One number ("800") or three ("800x600+10") is refused, and so is a width or height of 0; X
    // and Y may be 0.
    if ((count != 2 && count != 4) || v[0] < 1 || v[1] < 1) return false;
    // Nothing is written to o before the whole text has passed, so a refused config line leaves an
    // earlier geometry intact.
    o.hasGeometry = true;
    o.geoW = v[0];
    o.geoH = v[1];
    // Tells a place of 0,0 that was asked for from no place at all, since geoX and geoY are 0 in
    // both cases.
    o.hasGeoPos = count == 4;
    o.geoX = v[2];
    o.geoY = v[3];
    return true;
}

// one option: its name (with --), whether it takes a value, and what it does with it; the
// reason for a refused value, empty when taken
using Apply = std::string (*)(const char* value);
// apply gets nullptr for a switch and a non-null text for an option with takesValue, so only the
// latter may read its argument.
struct OptionDef {
    const char* name;
    bool takesValue;
    Apply apply;
    bool inConfig;   // may stand in zmxplay.conf
};

const char* kTimeForms = "SECONDS, M:SS or H:MM:SS";
// a time into ms; has (where given) is set only when the time is read, so that a refused value
// (a line of the config file skipped) leaves the option as it was
std::string opt_TimeInto(const char* name, const char* v, uint64_t* ms, bool* has = nullptr) {
    // opt_ParseTime writes *ms only on success, so neither the time nor its flag changes on a
    // refusal.
    if (!opt_ParseTime(v, ms)) return std::string(name) + " takes " + kTimeForms + ", not";
    if (has) *has = true;
    return {};
}
std::string opt_Text(const char* name, const char* v, std::string* into) {
    // Refused before the assignment, so "--title=" does not wipe a title set earlier.
    if (!*v) return std::string(name) + " takes a value, not";
    *into = v;
    return {};
}

// Names are matched whole, dashes included, and must stay shorter than the 32-byte buffer in
// opt_Parse. A new "--no-X" switch allowed in the config file also needs its "X=yes" case in
// opt_ApplyConfigLine.
const OptionDef kOptions[] = {
    {"--help", false, [](const char*) {
         std::fputs(kUsage, stdout);   // written out, and checked, at the end of the program
         opt_End(0);
         // Never reached, but it gives the lambda its std::string result, without which it would
         // not convert to Apply.
         return std::string();
     }, false},
    {"--version", false, [](const char*) {
         std::printf("%s %s\n", kTitle, kVersion);
         opt_End(0);
         return std::string();
     }, false},
    {"--no-config", false, [](const char*) { s_opt.noConfig = true; return std::string(); }, false},
    {"--window", false, [](const char*) { s_opt.windowed = true; return std::string(); }, true},
    {"--fullscreen", false, [](const char*) {
         // Undoes --window and --scale alike, so the later word wins: "--scale 2 --fullscreen" is
         // full-screen, the reverse order a window at 2x.
         s_opt.windowed = false;
         s_opt.scale = 0;
         return std::string();
     }, true},
    {"--scale", true, [](const char* v) {
         // Parsed into a local first; s_opt keeps its old scale if the value is refused.
         uint64_t n = 0;
         if (!opt_ParseNumber(v, kOptMaxScale, &n) || n < 1) return std::string("--scale takes 1 to 4, not");
         s_opt.scale = uint32_t(n);
         s_opt.windowed = true;
         return std::string();
     }, true},
    {"--smooth", false, [](const char*) { s_opt.smooth = true; return std::string(); }, true},
    {"--volume", true, [](const char* v) {
         uint64_t n = 0;
         if (!opt_ParseNumber(v, kOptMaxVolume, &n)) return std::string("--volume takes 0 to 100, not");
         s_opt.volume = uint32_t(n);
         return std::string();
     }, true},
    {"--mute", false, [](const char*) { s_opt.mute = true; return std::string(); }, true},
    {"--start", true, [](const char* v) { return opt_TimeInto("--start", v, &s_opt.startMs); }, true},
    {"--no-loop", false, [](const char*) { s_opt.noLoop = true; return std::string(); }, true},
    {"--no-resume", false, [](const char*) { s_opt.resume = false; return std::string(); }, true},
    {"--ab-loop-a", true, [](const char* v) { return opt_TimeInto("--ab-loop-a", v, &s_opt.abAMs, &s_opt.hasAbA); }, true},
    {"--ab-loop-b", true, [](const char* v) { return opt_TimeInto("--ab-loop-b", v, &s_opt.abBMs, &s_opt.hasAbB); }, true},
    {"--speed", true, [](const char* v) {
         double x = 0;
         // A very long row of digits becomes infinity in a double and is caught by the upper
         // bound.
         if (!opt_ParseDecimal(v, &x) || x < kOptMinSpeed || x > kOptMaxSpeed)
             return std::string("--speed takes 0.25 to 4, not");
         s_opt.speed = x;
         return std::string();
     }, true},
    {"--input-ipc-server", true, [](const char* v) { return opt_Text("--input-ipc-server", v, &s_opt.ipcServer); }, true},
    {"--playlist", true, [](const char* v) { return opt_Text("--playlist", v, &s_opt.playlist); }, true},
    {"--shuffle", false, [](const char*) { s_opt.shuffle = true; return std::string(); }, true},
    {"--loop-playlist", false, [](const char*) { s_opt.loopPlaylist = true; return std::string(); }, true},
    {"--keep-open", false, [](const char*) { s_opt.keepOpen = true; return std::string(); }, true},
    {"--screenshot-directory", true, [](const char* v) {
         return opt_Text("--screenshot-directory", v, &s_opt.screenshotDir);
     }, true},
    {"--screenshot-template", true, [](const char* v) {
         if (std::strchr(v, '/')) return std::string("--screenshot-template takes a name without '/', not");
         return opt_Text("--screenshot-template", v, &s_opt.screenshotTemplate);
     }, true},
    {"--end", true, [](const char* v) { return opt_TimeInto("--end", v, &s_opt.endMs, &s_opt.hasEnd); }, true},
    {"--length", true, [](const char* v) { return opt_TimeInto("--length", v, &s_opt.lengthMs, &s_opt.hasLength); }, true},
    {"--title", true, [](const char* v) { return opt_Text("--title", v, &s_opt.title); }, true},
    {"--geometry", true, [](const char* v) {
         if (!opt_ParseGeometry(v, s_opt)) return std::string("--geometry takes WxH or WxH+X+Y, not");
         // A window size makes sense only in the window, so it is switched on here, after the
         // value has been accepted.
         s_opt.windowed = true;
         return std::string();
     }, true},
    {"--ontop", false, [](const char*) { s_opt.ontop = true; return std::string(); }, true},
    {"--no-audio", false, [](const char*) { s_opt.noAudio = true; return std::string(); }, true},
};

const OptionDef* opt_Find(const std::string& name) {
    for (const OptionDef& d : kOptions)
        if (name == d.name) return &d;
    return nullptr;
}

// the option's value: the part after '=' or the next word (which is then taken)
const char* opt_Value(int argc, char** argv, int* k, const char* name, const char* inlineValue) {
    // An inline value counts even when empty: "--title=" does not take the next word, and opt_Text
    // then refuses it.
    if (inlineValue) return inlineValue;
    if (*k + 1 >= argc) opt_Refuse("a value is missing after", name);
    // k is the caller's loop index; moving it on keeps the value from being read as an option. The
    // next word is taken whatever it looks like, even with a leading '-'.
    ++*k;
    const char* v = argv[*k];
    // The slot is blanked so that the value is not left standing among the file names. v was
    // fetched before and still points at the real text.
    argv[*k] = const_cast<char*>("");
    return v;
}

// --no-config among the options (before --)
bool opt_NoConfigAsked(int argc, char** argv) {
    // A pass of its own, because the config file is read before the options are, and by then it
    // must be known whether to read it.
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0) return false;
        if (std::strcmp(argv[k], "--no-config") == 0) return true;
    }
    return false;
}

std::string opt_Trim(const std::string& s) {
    // '\r' is included because getline removes only the '\n' of a file with CRLF line ends.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    // Both ends are inclusive, hence the + 1: in "  a b " a is 2 and b is 4, which gives the 3
    // characters "a b".
    return s.substr(a, b - a + 1);
}
}

bool opt_ParseTime(const char* text, uint64_t* ms) {
    if (!text || !*text) return false;
    uint64_t parts[3] = {0, 0, 0};
    int count = 0;
    const char* p = text;
    uint64_t fractionMs = 0;
    for (;;) {
        // Runs before each field: it refuses an empty one ("1::2", "5:") and a fourth one, before
        // parts could be written past its end.
        if (*p < '0' || *p > '9' || count == 3) return false;
        uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + uint64_t(*p - '0');
            // Capping each field also keeps the sums below far inside 64 bits.
            if (v > kMaxStartMs) return false;
        }
        parts[count++] = v;
        if (*p == ':') {
            ++p;
            continue;
        }
        // The text must end after the fraction, so only the last field can have one: "1.5:00" is
        // refused.
        if (*p == '.') {
            ++p;
            uint64_t scale = 100;
            if (*p < '0' || *p > '9') return false;
            // scale goes 100, 10, 1 and then 0, so digits after the third are read but add
            // nothing: ".2349" is 234 ms.
            for (; *p >= '0' && *p <= '9'; ++p, scale /= 10) fractionMs += uint64_t(*p - '0') * scale;
        }
        if (*p != '\0') return false;
        break;
    }
    // minutes and seconds after the first field are below 60
    for (int i = 1; i < count; ++i)
        if (parts[i] >= 60) return false;
    // Each field shifts the ones before it by 60: "1:02:03.5" goes 1, 62, 3723 seconds, then
    // 3,723,500 ms. The first field may exceed 59, so "90:00" is an hour and a half.
    uint64_t seconds = 0;
    for (int i = 0; i < count; ++i) seconds = seconds * 60 + parts[i];
    uint64_t total = seconds * 1000 + fractionMs;
    // The fields passed one by one, but together they may still be too much: "1000:00:00" is just
    // allowed, "1000:00:01" is not.
    if (total > kMaxStartMs) return false;
    *ms = total;
    return true;
}

// name comes without dashes, and value is nullptr when the line has no '='. The result is empty
// when the line was taken, else the full reason with the refused word already quoted.
std::string opt_ApplyConfigLine(const std::string& name, const char* value) {
    std::string full = "--" + name;
    const OptionDef* d = opt_Find(full);
    // a switch "no-X" is also written "X=no" (and "X=yes" undoes it), as resume=no
    if (!d && value && (std::strcmp(value, "no") == 0 || std::strcmp(value, "yes") == 0)) {
        const OptionDef* negated = opt_Find("--no-" + name);
        // The inConfig test keeps "config=no" out: --no-config may not stand in the file, so that
        // line is reported as unknown.
        if (negated && negated->inConfig) {
            if (std::strcmp(value, "no") == 0) return negated->apply(nullptr);
            // The table's routines can only switch "no-X" on, so each "X=yes" is undone by name
            // here.
            if (name == "resume") s_opt.resume = true;
            else if (name == "loop") s_opt.noLoop = false;
            else if (name == "audio") s_opt.noAudio = false;
            return {};
        }
    }
    if (!d || !d->inConfig) return "unknown option '" + text_Quote(name.c_str(), QuoteStyle::Message) + "'";
    if (d->takesValue) {
        if (!value) return "a value is missing after '" + name + "'";
        std::string why = d->apply(value);
        // The same half sentence that opt_Refuse completes on the command line is completed here,
        // as a config line must not end the program.
        if (!why.empty()) return why + " '" + text_Quote(value, QuoteStyle::Message) + "'";
        return {};
    }
    // a switch: alone, or =yes; =no leaves it off
    if (value && std::strcmp(value, "yes") != 0 && std::strcmp(value, "no") != 0)
        return name + " takes yes or no, not '" + text_Quote(value, QuoteStyle::Message) + "'";
    if (!value || std::strcmp(value, "yes") == 0) return d->apply(nullptr);
    return {};
}

std::string opt_ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over as if unset. With no usable HOME either, the
    // result is empty and opt_Parse reads no file.
    if (xdg && *xdg == '/') return std::string(xdg) + "/zmxplay";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/zmxplay";
    return {};
}

void opt_ReadConfigFile(const std::string& path) {
    std::ifstream in(path);
    // Having no config file is normal and gives no message.
    if (!in) return;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines and remarks are skipped, so the number in a message is the
        // one an editor shows.
        ++number;
        line = opt_Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The first '=' parts name and value, so a value may hold more of them. '#' starts a
        // remark only at the beginning of a line.
        const size_t eq = line.find('=');
        const std::string name = opt_Trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : opt_Trim(line.substr(eq + 1));
        // nullptr stands for a line without '=' and an empty text for "name=", which are judged
        // differently. The pointer is good only while value lives; opt_Text copies it.
        const std::string why = opt_ApplyConfigLine(name, eq == std::string::npos ? nullptr : value.c_str());
        if (!why.empty())
            std::fprintf(stderr, "zmxplay: %s line %d: %s (skipped)\n", text_Quote(path.c_str(), QuoteStyle::Message).c_str(),
                         number, why.c_str());
    }
}

void opt_Parse(int argc, char** argv) {
    if (opt_NoConfigAsked(argc, argv)) {
        // Set ahead of the loop below, which meets the word again and sets the same flag.
        s_opt.noConfig = true;
    } else {
        const std::string dir = opt_ConfigDir();
        if (!dir.empty()) opt_ReadConfigFile(dir + "/zmxplay.conf");
    }
    for (int k = 1; k < argc; ++k) {
        char* word = argv[k];
        // Names and /SWITCH words stay in argv untouched.
        if (word[0] != '-') continue;
        // every word that starts with '-' is an option, a lone '-' too (there is no standard input to play)
        if (word[1] == '\0') opt_Refuse("unknown option", word);
        if (std::strcmp(word, "--") == 0) {
            argv[k] = const_cast<char*>("");
            // The index of the first word that is a name whatever it starts with; returning here
            // leaves all of them unread.
            s_opt.namesFrom = k + 1;
            return;
        }
        if (word[1] != '-') opt_Refuse("unknown option", word);
        // --name=value or --name value
        char name[32];
        const char* eq = std::strchr(word, '=');
        size_t len = eq ? size_t(eq - word) : std::strlen(word);
        // Checked before the copy: at most 31 characters fit beside the closing zero.
        if (len >= sizeof name) opt_Refuse("unknown option", word);
        std::memcpy(name, word, len);
        name[len] = '\0';
        // For "--volume=40" len is 8, name is "--volume" and this points at "40" inside the word.
        const char* inlineValue = eq ? eq + 1 : nullptr;
        const OptionDef* d = opt_Find(name);
        if (!d) opt_Refuse("unknown option", word);
        // Only the pointer in argv is replaced, so inlineValue still points into the old word.
        argv[k] = const_cast<char*>("");
        if (!d->takesValue && inlineValue) opt_Refuse(std::string(name) + " takes no value, not", inlineValue);
        // May move k on by one when the value is the next word.
        const char* v = d->takesValue ? opt_Value(argc, argv, &k, name, inlineValue) : nullptr;
        const std::string why = d->apply(v);
        if (!why.empty()) opt_Refuse(why, v ? v : "");
    }
}

// A reference to the live record, not a copy: a caller that keeps it sees later changes.
const PlayerOptions& opt_Get() { return s_opt; }
const char* opt_Usage() { return kUsage; }
void opt_ResetForTest() { s_opt = kDefaults; }
