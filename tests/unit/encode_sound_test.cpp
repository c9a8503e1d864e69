// The encoder's sound track: WAV files read and resampled, and the records of each frame.
#include "encode/encode_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace {
using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// a WAV file with a fmt chunk (and a chunk before it, which readers skip) and data
Bytes Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put(b, 0, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'});
    Put(b, 3, 4);
    b.insert(b.end(), {1, 2, 3, 0});   // odd size, padded
    b.insert(b.end(), {'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, format, 2);
    Put(b, channels, 2);
    Put(b, rate, 4);
    Put(b, rate * channels * bits / 8, 4);
    Put(b, channels * bits / 8, 2);
    Put(b, bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Samples16(std::initializer_list<int> v) {
    Bytes b;
    for (int s : v) Put(b, uint32_t(uint16_t(int16_t(s))), 2);
    return b;
}
}

TEST(EncodeSound, ReadsWavFilesAtTheRateTheyNeed) {
    struct Case {
        const char* name;
        Bytes wav;
        bool stereo;
        uint32_t rate, shift;
        Bytes left, right;   // expected samples (empty: only the count is checked)
        size_t count;
    } cases[] = {
        {"8-bit mono at 22050 is copied", Wav(1, 1, 22050, 8, {0, 128, 255, 7}), false, 22050, 1, {0, 128, 255, 7}, {}, 4},
        {"16-bit stereo mixes down to mono", Wav(1, 2, 11025, 16, Samples16({16384, -16384, 32767, 32767})), false,
         11025, 2, {128, 255}, {}, 2},
        {"16-bit stereo kept as two channels", Wav(1, 2, 11025, 16, Samples16({16384, -16384, 0, -32768})), true,
         11025, 2, {192, 128}, {64, 0}, 2},
        {"mono made stereo", Wav(1, 1, 44100, 8, {10, 20}), true, 44100, 0, {10, 20}, {10, 20}, 2},
        {"8000 Hz goes up to 11025", Wav(1, 1, 8000, 8, Bytes(8000, 128)), false, 11025, 2, {}, {}, 11025},
        {"48000 Hz goes down to 44100", Wav(1, 1, 48000, 16, Bytes(96000, 0)), false, 44100, 0, {}, {}, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundTrack t;
        std::string error;
        ASSERT_TRUE(sound_FromWavBytes(c.wav, 0, c.stereo, t, error)) << error;
        EXPECT_EQ(t.rate, c.rate);
        EXPECT_EQ(t.rateShift, c.shift);
        EXPECT_EQ(t.channel[0].size(), c.count);
        if (!c.left.empty()) {
            EXPECT_EQ(t.channel[0], c.left);
        }
        if (!c.right.empty()) {
            EXPECT_EQ(t.channel[1], c.right);
        }
    }
}

TEST(EncodeSound, ResamplingKeepsATone) {
    // a 1 kHz sine at 48000 Hz resampled to 22050 Hz keeps its level and its zero crossings
    Bytes data;
    for (int i = 0; i < 4800; ++i) Put(data, uint32_t(uint16_t(int16_t(16000 * std::sin(2 * M_PI * 1000 * i / 48000.0)))), 2);
    SoundTrack t;
    std::string error;
    ASSERT_TRUE(sound_FromWavBytes(Wav(1, 1, 48000, 16, data), 22050, false, t, error)) << error;
    ASSERT_EQ(t.channel[0].size(), 2205u);
    double worst = 0;
    for (size_t i = 0; i < t.channel[0].size(); ++i) {
        double expected = 128 + 16000.0 / 32768 * 128 * std::sin(2 * M_PI * 1000 * i / 22050.0);
        worst = std::max(worst, std::fabs(t.channel[0][i] - expected));
    }
    EXPECT_LT(worst, 5.0);   // of an amplitude of 62
}

TEST(EncodeSound, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        Bytes wav;
        const char* message;
    } cases[] = {
        {"not RIFF", Bytes(64, 'x'), "not a WAV file"},
        {"float samples", Wav(3, 1, 22050, 32, Bytes(8, 0)), "not PCM"},
        {"24-bit samples", Wav(1, 1, 22050, 24, Bytes(9, 0)), "24-bit samples"},
        {"six channels", Wav(1, 6, 22050, 16, Bytes(12, 0)), "6 channels"},
        {"no data", [] { Bytes b = Wav(1, 1, 22050, 8, {}); b.resize(b.size() - 8); return b; }(), "without a data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundTrack t;
        std::string error;
        EXPECT_FALSE(sound_FromWavBytes(c.wav, 0, false, t, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// every frame interval gets its share of samples, and the shares add up to the whole track
TEST(EncodeSound, FramesShareTheSamplesExactly) {
    struct Case {
        uint32_t rate, interval, frames;
    } cases[] = {{22050, 8, 15}, {44100, 4, 30}, {11025, 7, 120}, {22050, 1, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate * 1000 + c.interval);
        SoundTrack t;
        sound_MakeTone(440, c.rate, false, t);
        uint64_t total = 0, expectedEnd = 0;
        for (uint32_t f = 0; f < c.frames; ++f) {
            uint64_t first, end;
            sound_FrameRange(t, c.interval, f, first, end);
            EXPECT_EQ(first, expectedEnd);
            expectedEnd = end;
            total += end - first;
        }
        EXPECT_EQ(total, uint64_t(c.rate) * c.interval * c.frames / 120);
    }
}

// a record holds the frame's share of samples after a pad byte, since the mixer never plays byte 0
TEST(EncodeSound, PayloadsAreSoundRecords) {
    SoundTrack t;
    std::string error;
    Bytes left(3000);
    for (size_t i = 0; i < left.size(); ++i) left[i] = uint8_t(i * 7);
    Bytes samples(2 * 3000);
    for (size_t i = 0; i < left.size(); ++i) samples[2 * i] = left[i];
    ASSERT_TRUE(sound_FromWavBytes(Wav(1, 2, 22050, 8, samples), 0, true, t, error));
    std::fill(t.channel[1].begin(), t.channel[1].end(), 200);
    Bytes payload;
    uint32_t count = sound_FramePayload(t, 8, 0, payload);
    ASSERT_EQ(count, 1471u);
    ASSERT_EQ(payload.size(), 2 * (16 + 1471u));
    for (size_t record : {size_t(0), size_t(16 + 1471)}) {
        const uint8_t* r = payload.data() + record;
        EXPECT_EQ(std::memcmp(r, "SAMP", 4), 0);
        EXPECT_EQ(bytes_Read32(r + 4), 1471u);
        EXPECT_EQ(bytes_Read32(r + 8), 0x20000000u >> 1);
        EXPECT_EQ(r[12], 0);   // attenuation
        EXPECT_EQ(r[14], 1);   // rate shift: 22050 Hz
        EXPECT_EQ(r[15], 0);
    }
    // left: the pad, then samples 0 to 1469 of the track; the next frame starts at sample 1470
    EXPECT_EQ(payload[16], t.channel[0][0]);
    for (size_t i = 0; i < 1470; ++i) ASSERT_EQ(payload[17 + i], t.channel[0][i]) << i;
    EXPECT_EQ(payload[16 + 1471 + 17], 200);   // right
    sound_FramePayload(t, 8, 1, payload);
    EXPECT_EQ(payload[17], t.channel[0][1470]);
    // the last frame with samples is padded with silence; after it there is no sound
    EXPECT_TRUE(sound_HasFrame(t, 8, 2));
    sound_FramePayload(t, 8, 2, payload);
    EXPECT_EQ(payload[17 + 3000 - 2940], 128);
    EXPECT_FALSE(sound_HasFrame(t, 8, 3));
}
