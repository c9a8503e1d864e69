// The player's long options.
#include "shell/options.h"

#include "platform/platform.h"
#include "platform/plat_process.h"
#include "sys/system.h"
#include "text/quote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kExitUsage = 2;
constexpr uint64_t kMaxStartMs = uint64_t(1000) * 60 * 60 * 1000;   // a thousand hours

constexpr PlayerOptions kDefaults{
    .windowed = false, .scale = 0, .volume = kOptMaxVolume, .mute = false,
    .startMs = 0, .noLoop = false, .smooth = false, .namesFrom = 1 << 30,
};
PlayerOptions s_opt = kDefaults;

constexpr const char* kUsage =
    "Usage: zmxplay [OPTION...] [/SWITCH...] [FILE...]\n"
    "Plays ZMX videos, each name in turn; with no name, asks for one in a file dialog.\n"
    "\n"
    "Options:\n"
    "  --help           this text, then exit\n"
    "  --version        the program's name and version, then exit\n"
    "  --window         start in the window\n"
    "  --fullscreen     start full-screen (the default)\n"
    "  --scale N        start in the window at N times the picture's size (1 to 4)\n"
    "  --smooth         scale the picture in the window smoothly, keeping its shape\n"
    "  --volume N       sound volume, 0 to 100 (default 100)\n"
    "  --mute           start with the sound muted\n"
    "  --start TIME     start each file at TIME: seconds, M:SS or H:MM:SS\n"
    "  --no-loop        play each file once and go on to the next; end after the last\n"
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
    "  . / ,            while paused: next / previous frame\n"
    "  9 / 0            volume down / up\n"
    "  M                mute / unmute\n"
    "  Enter or >       next file\n"
    "  <                previous file\n"
    "  O                show the position for 3 seconds\n"
    "  I                information about the file on / off\n"
    "  S                save the picture as a PNG file in the current folder\n"
    "  Q                quit\n";

[[noreturn]] void opt_End(int code) {
    plat().process->exit(code);
    std::exit(code);   // the facility never returns; this tells the compiler so
}

[[noreturn]] void opt_Refuse(const char* what, const char* word) {
    std::fprintf(stderr, "zmxplay: %s '%s'\n%s", what, text_Quote(word, QuoteStyle::Message).c_str(), kUsage);
    opt_End(kExitUsage);
}

bool opt_ParseNumber(const char* text, uint64_t limit, uint64_t* value) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > limit) return false;
    }
    *value = v;
    return true;
}

// the option's value: the part after '=' or the next word (which is then taken)
const char* opt_Value(int argc, char** argv, int* k, const char* inlineValue) {
    if (inlineValue) return inlineValue;
    if (*k + 1 >= argc) opt_Refuse("a value is missing after", argv[*k]);
    ++*k;
    const char* v = argv[*k];
    argv[*k] = const_cast<char*>("");
    return v;
}
}

bool opt_ParseTime(const char* text, uint64_t* ms) {
    if (!text || !*text) return false;
    uint64_t parts[3] = {0, 0, 0};
    int count = 0;
    const char* p = text;
    uint64_t fractionMs = 0;
    for (;;) {
        if (*p < '0' || *p > '9' || count == 3) return false;
        uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + uint64_t(*p - '0');
            if (v > kMaxStartMs) return false;
        }
        parts[count++] = v;
        if (*p == ':') {
            ++p;
            continue;
        }
        if (*p == '.') {
            ++p;
            uint64_t scale = 100;
            if (*p < '0' || *p > '9') return false;
            for (; *p >= '0' && *p <= '9'; ++p, scale /= 10) fractionMs += uint64_t(*p - '0') * scale;
        }
        if (*p != '\0') return false;
        break;
    }
    // minutes and seconds after the first field are below 60
    for (int i = 1; i < count; ++i)
        if (parts[i] >= 60) return false;
    uint64_t seconds = 0;
    for (int i = 0; i < count; ++i) seconds = seconds * 60 + parts[i];
    uint64_t total = seconds * 1000 + fractionMs;
    if (total > kMaxStartMs) return false;
    *ms = total;
    return true;
}

void opt_Parse(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        char* word = argv[k];
        if (word[0] != '-' || word[1] == '\0') continue;
        if (std::strcmp(word, "--") == 0) {
            argv[k] = const_cast<char*>("");
            s_opt.namesFrom = k + 1;
            return;
        }
        if (word[1] != '-') opt_Refuse("unknown option", word);
        // --name=value or --name value
        char name[32];
        const char* eq = std::strchr(word, '=');
        size_t len = eq ? size_t(eq - word) : std::strlen(word);
        if (len >= sizeof name) opt_Refuse("unknown option", word);
        std::memcpy(name, word, len);
        name[len] = '\0';
        const char* inlineValue = eq ? eq + 1 : nullptr;
        argv[k] = const_cast<char*>("");
        auto noValue = [&] {
            if (inlineValue) opt_Refuse("takes no value:", word);
        };
        uint64_t n = 0;
        if (std::strcmp(name, "--help") == 0) {
            noValue();
            std::fputs(kUsage, stdout);   // written out, and checked, at the end of the program
            opt_End(0);
        } else if (std::strcmp(name, "--version") == 0) {
            noValue();
            std::printf("%s %s\n", kTitle, kVersion);
            opt_End(0);
        } else if (std::strcmp(name, "--window") == 0) {
            noValue();
            s_opt.windowed = true;
        } else if (std::strcmp(name, "--fullscreen") == 0) {
            noValue();
            s_opt.windowed = false;
            s_opt.scale = 0;
        } else if (std::strcmp(name, "--scale") == 0) {
            const char* v = opt_Value(argc, argv, &k, inlineValue);
            if (!opt_ParseNumber(v, kOptMaxScale, &n) || n < 1) opt_Refuse("--scale takes 1 to 4, not", v);
            s_opt.scale = uint32_t(n);
            s_opt.windowed = true;
        } else if (std::strcmp(name, "--smooth") == 0) {
            noValue();
            s_opt.smooth = true;
        } else if (std::strcmp(name, "--volume") == 0) {
            const char* v = opt_Value(argc, argv, &k, inlineValue);
            if (!opt_ParseNumber(v, kOptMaxVolume, &n)) opt_Refuse("--volume takes 0 to 100, not", v);
            s_opt.volume = uint32_t(n);
        } else if (std::strcmp(name, "--mute") == 0) {
            noValue();
            s_opt.mute = true;
        } else if (std::strcmp(name, "--start") == 0) {
            const char* v = opt_Value(argc, argv, &k, inlineValue);
            if (!opt_ParseTime(v, &s_opt.startMs)) opt_Refuse("--start takes SECONDS, M:SS or H:MM:SS, not", v);
        } else if (std::strcmp(name, "--no-loop") == 0) {
            noValue();
            s_opt.noLoop = true;
        } else {
            opt_Refuse("unknown option", word);
        }
    }
}

const PlayerOptions& opt_Get() { return s_opt; }
const char* opt_Usage() { return kUsage; }
void opt_ResetForTest() { s_opt = kDefaults; }
