// The player's long options (--help, --window, --volume N, ...): taken out of the program's
// words before the command-line parser sees them, after the config file's lines
// (zmxplay.conf: the same options as name=value). Everything else (names and '/' switches)
// goes on to the parser as before.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kOptMaxScale = 4;
inline constexpr uint32_t kOptMaxVolume = 100;
inline constexpr uint32_t kOptVolumeStep = 10;
inline constexpr double kOptMinSpeed = 0.25;
inline constexpr double kOptMaxSpeed = 4.0;

struct PlayerOptions {
    bool windowed;        // --window (or --scale N): start in the window
    uint32_t scale;       // --scale N: the window at N times the picture's size; 0: 1x
    uint32_t volume;      // --volume N: 0 to 100
    bool mute;            // --mute
    uint64_t startMs;     // --start TIME: where each file starts, in milliseconds
    bool noLoop;          // --no-loop: each file once, then the next; the end after the last
    bool smooth;          // --smooth: a filtered, aspect-correct scale in the window
    int namesFrom;        // words from this index on are names, whatever they look like (after --)
    bool resume;          // a file left before its end starts there the next time (--no-resume)
    bool hasAbA, hasAbB;  // --ab-loop-a / --ab-loop-b given
    uint64_t abAMs, abBMs;
    double speed;         // --speed X: 0.25 to 4
    std::string ipcServer;    // --input-ipc-server=PATH: the JSON socket; empty: none
    std::string playlist;     // --playlist=FILE
    bool shuffle;         // --shuffle: the list in a random order
    bool loopPlaylist;    // --loop-playlist: each file once, the list again after its last
    bool keepOpen;        // --keep-open: pause on the last frame at the end of a file
    std::string screenshotDir;        // --screenshot-directory=DIR; empty: the current folder
    std::string screenshotTemplate;   // --screenshot-template=TEXT (without the .png)
    bool hasEnd;          // --end or --length given
    uint64_t endMs;       // --end TIME: each file ends there
    uint64_t lengthMs;    // --length TIME: each file ends that long after where it started
    bool hasLength;
    std::string title;    // --title=TEXT: the window's caption; empty: the player's name and version
    bool hasGeometry;     // --geometry=WxH+X+Y
    int32_t geoW, geoH, geoX, geoY;
    bool hasGeoPos;
    bool ontop;           // --ontop: the window stays above the others
    bool noAudio;         // --no-audio: no sound device at all
    bool noConfig;        // --no-config: neither zmxplay.conf nor input.conf is read
};

// reads the config file (unless --no-config is among the words), then takes the options out of
// argv (their words become empty); --help and --version print and end the program with 0, a
// malformed or unknown option prints one line to stderr and ends it with 2; a bad line of the
// config file is named with its number on stderr and skipped
void opt_Parse(int argc, char** argv);
// the options in force
const PlayerOptions& opt_Get();
// the usage text (every option and key)
const char* opt_Usage();
// a time as SECONDS[.FRACTION], M:SS or H:MM:SS; false when malformed
bool opt_ParseTime(const char* text, uint64_t* ms);
// applies one name=value line of the config file (name without the leading --; value null for
// a line without '='); the reason when it is refused, empty when taken
std::string opt_ApplyConfigLine(const std::string& name, const char* value);
// the folder of the player's config files: $XDG_CONFIG_HOME/zmxplay, else ~/.config/zmxplay
// (empty when neither is set)
std::string opt_ConfigDir();
// reads a config file's name=value lines; each bad line is named on stderr and skipped
void opt_ReadConfigFile(const std::string& path);
// returns the options to their defaults
void opt_ResetForTest();
