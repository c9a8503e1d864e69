// The progress line of long work.
#include "zmx_progress.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {
// Keeps one line on stderr up to date by erasing and rewriting it, with speed and time left worked
// out from a steady clock. The caller owns the Progress and passes it to start, update and end in
// that order; with its on flag false, nothing is printed.
constexpr double kRedrawSeconds = 0.2;
// Back to the first column, then erase to the end of the line, so a shorter text leaves nothing of
// a longer one.
constexpr const char* kClearLine = "\r\033[K";

// Rounds before splitting, so 59.6 gives "1:00" and never "0:60"; 3725 gives "1:02:05".
std::string progress_Clock(double seconds) {
    long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}
}

bool progress_Wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

void progress_Start(Progress& p, const std::string& label, const std::string& unit, bool on) {
    p = Progress{};
    p.label = label;
    p.unit = unit;
    p.on = on;
    p.start = p.last = std::chrono::steady_clock::now();
}

std::string progress_Text(const Progress& p, uint64_t done, uint64_t total, double seconds) {
    char text[160];
    double speed = seconds > 0 ? done / seconds : 0;
    if (total > 0) {
        double share = 100.0 * double(done) / double(total);
        // 50 of 200 after 10 s is 5 a second, so 150 / 5 gives "0:30". The min keeps the unsigned
        // difference from wrapping when done passes total.
        std::string left = speed > 0 ? progress_Clock(double(total - std::min(done, total)) / speed) : "?";
        std::snprintf(text, sizeof text, "%s: %llu/%llu %s  %3.0f%%  %.1f %s/s  %s left", p.label.c_str(),
                      (unsigned long long)done, (unsigned long long)total, p.unit.c_str(), share, speed, p.unit.c_str(),
                      left.c_str());
    } else {
        // "1 frame", "2 frames"
        const std::string counted = done == 1 && !p.unit.empty() && p.unit.back() == 's' ? p.unit.substr(0, p.unit.size() - 1) : p.unit;
        std::snprintf(text, sizeof text, "%s: %llu %s  %.1f %s/s", p.label.c_str(), (unsigned long long)done,
                      counted.c_str(), speed, p.unit.c_str());
    }
    return text;
}

void progress_Update(Progress& p, uint64_t done, uint64_t total) {
    if (!p.on) return;
    auto now = std::chrono::steady_clock::now();
    bool finished = total > 0 && done >= total;
    // The first line and the finished one are drawn at once; those between wait out the interval.
    if (p.shown && !finished && std::chrono::duration<double>(now - p.last).count() < kRedrawSeconds) return;
    p.last = now;
    double seconds = std::chrono::duration<double>(now - p.start).count();
    std::fprintf(stderr, "%s%s", kClearLine, progress_Text(p, done, total, seconds).c_str());
    std::fflush(stderr);
    p.shown = true;
}

void progress_End(Progress& p) {
    if (p.on && p.shown) std::fputs(kClearLine, stderr);
    p.shown = false;
}
