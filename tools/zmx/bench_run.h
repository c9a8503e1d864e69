// The measurements of zmx bench: the engine's own decode, mixer and presentation paths run
// headless over a file as fast as they go, timed by the wall clock and the process's CPU clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BenchTime {
    double wall = 0;   // seconds
    double cpu = 0;    // seconds of user and system time of the process
};

// what one pass over the file showed
struct BenchFileFacts {
    uint32_t width = 0, height = 0;   // of the first header
    uint32_t depth = 0;               // 8 or 24, of the first header
    uint64_t frames = 0;              // in the whole file
    double videoSeconds = 0;          // sum of the frame intervals
};

struct BenchDecode {
    uint32_t form = 0;     // the frame buffer's form: 8 (palette indexes), 32, 24 or 16
    uint64_t frames = 0;   // decoded while measuring (whole passes over the file)
    BenchTime time;
};

struct BenchMix {
    uint32_t channels = 0;      // busy channels
    uint32_t rate = 0;          // output frames per second
    bool stereo16 = true;       // 16-bit stereo (else 8-bit mono)
    uint64_t outputFrames = 0;  // mixed while measuring
    BenchTime time;
};

struct BenchEngine {
    bool windowed = false;
    uint32_t depth = 0;         // the presentation's depth: 8 or 32
    uint64_t frames = 0;        // presented while measuring
    double videoSeconds = 0;    // of the frames presented
    BenchTime time;
};

struct BenchReport {
    std::string file;
    BenchFileFacts facts;
    std::vector<BenchDecode> decode;
    std::vector<BenchMix> mix;
    std::vector<BenchEngine> engine;
};

// runs every measurement on the file, each for at least minSeconds of wall time (and one whole
// pass); false, with a message on stderr, when the file holds no frame
// onStep, when set, is told after each measurement how many are done of how many
bool bench_Run(const std::string& file, double minSeconds, BenchReport* report,
               const std::function<void(uint32_t done, uint32_t total)>& onStep = {});
