// The player's long options (--help, --window, --volume N, ...): taken out of the program's
// words before the command-line parser sees them. Everything else (names and '/' switches)
// goes on to the parser as before.
#pragma once

#include <cstdint>

inline constexpr uint32_t kOptMaxScale = 4;
inline constexpr uint32_t kOptMaxVolume = 100;
inline constexpr uint32_t kOptVolumeStep = 10;

struct PlayerOptions {
    bool windowed;        // --window (or --scale N): start in the window
    uint32_t scale;       // --scale N: the window at N times the picture's size; 0: 1x
    uint32_t volume;      // --volume N: 0 to 100
    bool mute;            // --mute
    uint64_t startMs;     // --start TIME: where each file starts, in milliseconds
    bool noLoop;          // --no-loop: each file once, then the next; the end after the last
    bool smooth;          // --smooth: a filtered, aspect-correct scale in the window
    int namesFrom;        // words from this index on are names, whatever they look like (after --)
};

// takes the options out of argv (their words become empty); --help and --version print and end
// the program with 0, a malformed or unknown option prints the usage to stderr and ends it with 2
void opt_Parse(int argc, char** argv);
// the options in force
const PlayerOptions& opt_Get();
// the usage text (every option and key)
const char* opt_Usage();
// a time as SECONDS[.FRACTION], M:SS or H:MM:SS; false when malformed
bool opt_ParseTime(const char* text, uint64_t* ms);
// returns the options to their defaults
void opt_ResetForTest();
