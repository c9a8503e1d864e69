// tone_check FILE HZ [--s16 CHANNELS]: the figures of a recorded sine (a WAV, or raw signed 16-bit
// samples) after its first half second; exit 0 when no period is off by more than one sample and
// the pitch is within 0.05 %, else 1.
#include "tone_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    constexpr double kSkipSeconds = 0.5;
    constexpr double kPitchLimit = 0.0005;
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: tone_check FILE HZ [--s16 CHANNELS --rate RATE]\n");
        return 2;
    }
    std::vector<float> samples;
    uint32_t rate = 0;
    std::string error;
    if (argc == 5 && std::strcmp(argv[3], "--s16") == 0) {
        // raw samples: the rate is given with the channels as CHANNELS:RATE
        unsigned channels = 0;
        if (std::sscanf(argv[4], "%u:%u", &channels, &rate) != 2 || channels == 0) return 2;
        std::ifstream in(argv[1], std::ios::binary);
        samples = tone_FromS16(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), channels);
    } else if (!tone_ReadWav(argv[1], samples, rate, error)) {
        std::fprintf(stderr, "tone_check: %s\n", error.c_str());
        return 1;
    }
    ToneFigures f = tone_Measure(samples, rate, std::atof(argv[2]), kSkipSeconds);
    std::printf("%s: %.2f s at %u Hz: %s\n", argv[1], double(samples.size()) / rate, rate, tone_Describe(f).c_str());
    bool good = f.periods > 0 && f.periodsOffByOne == 0 && std::fabs(f.pitchError) <= kPitchLimit;
    return good ? 0 : 1;
}
