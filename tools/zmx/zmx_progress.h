// The one updating line that long work (encode, export, bench) shows on a terminal: frames done
// of the total, the share done, the speed and the time left. Nothing is shown when stderr is not
// a terminal or when the command was given --quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    std::string label;        // "zmx encode"
    std::string unit;         // what is counted: "frames"
    bool on = false;
    bool shown = false;       // a line stands on the terminal
    std::chrono::steady_clock::time_point start, last;
};

// whether a progress line belongs on stderr: a terminal, and not --quiet
bool progress_Wanted(bool quiet);
void progress_Start(Progress& p, const std::string& label, const std::string& unit, bool on);
// done of total (total 0: not known); redrawn at most a few times a second
void progress_Update(Progress& p, uint64_t done, uint64_t total);
// clears the line, so that what follows starts on a clean one
void progress_End(Progress& p);
// the text of the line, for a given elapsed time (the tests read it)
std::string progress_Text(const Progress& p, uint64_t done, uint64_t total, double seconds);
