// Measures how steady a recorded sine is.
#include "tone_check.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {
// An absolute value on the -1 to 1 scale of the samples.
constexpr float kSilence = 0.02f;      // below this the recording has not started, or has ended
constexpr double kEndSeconds = 0.05;   // the last period before the sound ends may be cut short

// Builds a little-endian value from its last byte down: for 0x34 0x12 and bytes = 2, v is 0x12 and
// then 0x1234. The caller keeps at + bytes inside the string.
uint32_t tone_Get(const std::string& s, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | uint8_t(s[at + std::size_t(i)]);
    return v;
}
}

bool tone_ReadWav(const std::string& path, std::vector<float>& samples, uint32_t& rate, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    unsigned channels = 0, bits = 0;
    // A chunk is a 4-byte tag, a 4-byte size and a body at at + 8. The format chunk has to come
    // before the data, whose layout depends on channels and bits.
    for (std::size_t at = 12; at + 8 <= s.size();) {
        uint32_t size = tone_Get(s, at + 4, 4);
        if (s.compare(at, 4, "fmt ") == 0 && at + 24 <= s.size()) {
            channels = tone_Get(s, at + 10, 2);
            rate = tone_Get(s, at + 12, 4);
            bits = tone_Get(s, at + 22, 2);
        } else if (s.compare(at, 4, "data") == 0) {
            if (channels == 0 || (bits != 8 && bits != 16)) break;
            std::size_t block = channels * bits / 8;
            // A size field that runs past the end of the file is cut to the bytes present.
            std::size_t end = std::min<std::size_t>(s.size(), at + 8 + std::size_t(size));
            samples.clear();
            // Moves by whole blocks and decodes the first channel of each: 16-bit stereo has a
            // block of 4, of which 2 bytes are read. An 8-bit 192 becomes (192 - 128) / 128 = 0.5.
            for (std::size_t p = at + 8; p + block <= end; p += block)
                samples.push_back(bits == 8 ? (float(uint8_t(s[p])) - 128.0f) / 128.0f
                                            : float(int16_t(tone_Get(s, p, 2))) / 32768.0f);
            return true;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + std::size_t(size) + (size & 1);
    }
    error = path + " holds no 8- or 16-bit PCM data";
    return false;
}

std::vector<float> tone_FromS16(const std::string& bytes, unsigned channels) {
    std::vector<float> samples;
    // channels must be at least 1, or the loop would not advance. An incomplete block at the end
    // is dropped.
    std::size_t block = 2 * std::size_t(channels);
    for (std::size_t p = 0; p + block <= bytes.size(); p += block)
        samples.push_back(float(int16_t(tone_Get(bytes, p, 2))) / 32768.0f);
    return samples;
}

ToneFigures tone_Measure(const std::vector<float>& samples, uint32_t rate, double toneHz, double skipSeconds) {
    ToneFigures f;
    f.expectedPeriod = double(rate) / toneHz;
    std::size_t start = 0;
    while (start < samples.size() && std::fabs(samples[start]) < kSilence) ++start;
    std::size_t end = samples.size();
    while (end > start && std::fabs(samples[end - 1]) < kSilence) --end;
    // The min keeps the unsigned end from wrapping below zero in a very short recording; at 48000
    // Hz about 2400 samples are cut.
    end -= std::min(end, std::size_t(kEndSeconds * rate));
    start += std::size_t(skipSeconds * rate);
    std::vector<double> crossings;
    for (std::size_t i = start + 1; i < end; ++i) {
        float a = samples[i - 1], b = samples[i];
        // With a = -0.25 and b = 0.75 the crossing lies 0.25 of a sample after i - 1. A sample of
        // exactly zero counts as risen, so it gives one crossing and not two.
        if (a < 0 && b >= 0) crossings.push_back(double(i - 1) + double(a) / double(a - b));
    }
    // One period needs two crossings; with fewer, expectedPeriod is the one figure set.
    if (crossings.size() < 2) return f;
    f.periods = crossings.size() - 1;
    for (std::size_t k = 1; k < crossings.size(); ++k) {
        double error = std::fabs(crossings[k] - crossings[k - 1] - f.expectedPeriod);
        f.worstPeriodError = std::max(f.worstPeriodError, error);
        // An error above one sample is counted in both figures.
        if (error > 0.5) ++f.periodsOffByHalf;
        if (error > 1.0) ++f.periodsOffByOne;
    }
    f.meanHz = double(f.periods) * rate / (crossings.back() - crossings.front());
    f.pitchError = (f.meanHz - toneHz) / toneHz;
    return f;
}

std::string tone_Describe(const ToneFigures& f) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu periods, pitch %.3f Hz (%+.4f %%), worst period off by %.3f samples, "
                  "%zu off by more than half a sample, %zu by more than one",
                  f.periods, f.meanHz, 100.0 * f.pitchError, f.worstPeriodError, f.periodsOffByHalf, f.periodsOffByOne);
    return text;
}
