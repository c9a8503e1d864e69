// The time-stretch through SoundTouch (WSOLA): the mixer's output at the device's format is taken
// in, as much as the speed needs, and given out at the device's pace with its pitch as it was.
#include "stretch/stretch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr uint32_t kChunkFrames = 256;     // frames mixed at a time
constexpr uint32_t kMostChunks = 256;      // at most this many a fill (the stretcher's start-up included)
constexpr uint8_t kSilence8 = 0x80;

struct Stretch {
    std::unique_ptr<soundtouch::SoundTouch> touch;
    uint32_t rate = 0, channels = 0;
    double tempo = 0;
    std::vector<uint8_t> mixed;
    std::vector<float> in, out;
} s_st;

void stretch_Prepare(const PlatSoundFormat& format, double speed) {
    if (!s_st.touch || s_st.rate != format.rate || s_st.channels != format.channels) {
        s_st.touch = std::make_unique<soundtouch::SoundTouch>();
        s_st.touch->setSampleRate(format.rate);
        s_st.touch->setChannels(format.channels);
        s_st.rate = format.rate;
        s_st.channels = format.channels;
        s_st.tempo = 0;
    }
    if (s_st.tempo != speed) {
        s_st.touch->setTempo(speed);
        s_st.tempo = speed;
    }
}

// device frames (8-bit unsigned or 16-bit signed) to floats and back
void stretch_ToFloat(const uint8_t* src, uint32_t samples, bool eight, float* dst) {
    for (uint32_t i = 0; i < samples; ++i)
        dst[i] = eight ? (int32_t(src[i]) - kSilence8) / 128.0f : int16_t(uint16_t(src[2 * i] | src[2 * i + 1] << 8)) / 32768.0f;
}

void stretch_FromFloat(const float* src, uint32_t samples, bool eight, uint8_t* dst) {
    for (uint32_t i = 0; i < samples; ++i) {
        const float v = std::clamp(src[i], -1.0f, 1.0f);
        if (eight) {
            dst[i] = uint8_t(std::clamp(int32_t(kSilence8 + v * 127.0f), 0, 255));
        } else {
            const uint16_t s = uint16_t(int16_t(std::clamp(int32_t(v * 32767.0f), -32768, 32767)));
            dst[2 * i] = uint8_t(s);
            dst[2 * i + 1] = uint8_t(s >> 8);
        }
    }
}

void stretch_Fill(uint8_t* dest, uint32_t bytes, const PlatSoundFormat& format, double speed,
                  void (*mix)(void* dest, uint32_t bytes)) {
    const bool eight = format.bitsPerSample == 8;
    const uint32_t align = std::max<uint32_t>(1, format.blockAlign);
    const uint32_t frames = bytes / align;
    stretch_Prepare(format, speed);
    s_st.mixed.resize(size_t(kChunkFrames) * align);
    s_st.in.resize(size_t(kChunkFrames) * format.channels);
    for (uint32_t chunks = 0; s_st.touch->numSamples() < frames && chunks < kMostChunks; ++chunks) {
        mix(s_st.mixed.data(), kChunkFrames * align);
        stretch_ToFloat(s_st.mixed.data(), kChunkFrames * format.channels, eight, s_st.in.data());
        s_st.touch->putSamples(s_st.in.data(), kChunkFrames);
    }
    s_st.out.assign(size_t(frames) * format.channels, 0.0f);
    // what the stretcher cannot give yet (at its start) stays silence
    s_st.touch->receiveSamples(s_st.out.data(), frames);
    stretch_FromFloat(s_st.out.data(), frames * format.channels, eight, dest);
    std::fill(dest + size_t(frames) * align, dest + bytes, eight ? kSilence8 : uint8_t(0));
}

void stretch_Reset() {
    if (s_st.touch) s_st.touch->clear();
}

const AudioStretcher kStretcher = {.fill = stretch_Fill, .reset = stretch_Reset};
}

const AudioStretcher* stretch_Stretcher() { return &kStretcher; }
