// The sound track of the encoder: a WAV file (8- or 16-bit PCM, mono or stereo, any rate)
// resampled to 44100, 22050 or 11025 Hz, or a generated tone; cut into one sound record per
// channel and frame interval.
#pragma once

#include "format/sound_record.h"

#include <cstdint>
#include <string>
#include <vector>

struct SoundTrack {
    uint32_t rate = 22050;          // 44100 >> rateShift
    uint32_t rateShift = 1;
    bool stereo = false;            // two records per chunk (left, right)
    double toneHz = 0;              // a generated tone instead of samples
    std::vector<uint8_t> channel[2];   // 8-bit unsigned samples (128 is silence)
};

// the output rate for a source rate: the lowest of 11025, 22050, 44100 that is not below it
uint32_t sound_RateFor(uint32_t sourceRate);
// reads and converts a WAV file; rate 0 picks one from the file's rate
bool sound_LoadWav(const std::string& path, uint32_t rate, bool stereo, SoundTrack& track, std::string& error);
// converts 16-bit little-endian PCM already in memory (used by the WAV loader and the tests)
bool sound_FromWavBytes(const std::vector<uint8_t>& file, uint32_t rate, bool stereo, SoundTrack& track,
                        std::string& error);
// starts an empty track of samples at a rate of 44100, 22050 or 11025, one or two channels
void sound_StartSamples(SoundTrack& track, uint32_t rate, bool stereo);
// appends count samples of -1 to 1 already at the track's rate: channels[0], and channels[1] when
// stereo
void sound_AppendSamples(SoundTrack& track, const float* const* channels, size_t count);
// sets the track up as a sine tone
void sound_MakeTone(double hz, uint32_t rate, bool stereo, SoundTrack& track);
// sample range of frame n: [first, end)
void sound_FrameRange(const SoundTrack& track, uint32_t interval, uint64_t frame, uint64_t& first, uint64_t& end);
// whether frame n has sound to carry (a WAV track ends with its samples)
bool sound_HasFrame(const SoundTrack& track, uint32_t interval, uint64_t frame);
// builds the audio payload of frame n: one record, or two back to back; returns the sample count
uint32_t sound_FramePayload(const SoundTrack& track, uint32_t interval, uint64_t frame, std::vector<uint8_t>& payload);
