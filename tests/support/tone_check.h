// Measures how steady a recorded sine is: its periods from one rising zero crossing to the next
// (placed between samples by linear interpolation) and its pitch over the whole recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ToneFigures {
    std::size_t periods = 0;         // periods measured after the skipped start
    double expectedPeriod = 0;       // samples per period of the tone asked for
    double meanHz = 0;               // the pitch heard: periods over the time they take
    double pitchError = 0;           // (meanHz - toneHz) / toneHz
    double worstPeriodError = 0;     // the largest |period - expected|, in samples
    std::size_t periodsOffByHalf = 0;   // periods off by more than half a sample
    std::size_t periodsOffByOne = 0;    // periods off by more than one sample
};

// a WAV's first channel as samples from -1 to 1 (8-bit unsigned or 16-bit signed PCM); rate set
bool tone_ReadWav(const std::string& path, std::vector<float>& samples, uint32_t& rate, std::string& error);
// raw signed 16-bit little-endian samples of `channels` interleaved channels, the first kept
std::vector<float> tone_FromS16(const std::string& bytes, unsigned channels);
// the figures of a tone of toneHz in samples at rate, from skipSeconds after the sound starts to
// a twentieth of a second before it ends (silence before and after it is passed over: a
// recording starts before the player and is stopped after it)
ToneFigures tone_Measure(const std::vector<float>& samples, uint32_t rate, double toneHz, double skipSeconds);
// one line of figures
std::string tone_Describe(const ToneFigures& f);
