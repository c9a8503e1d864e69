// The mixer as a type: instances share nothing, and a skip leaves an instance exactly as a mix of
// as many frames would, in every kind of stretch (silence, records at their rate, slow records,
// records that do not move, queues, loops, both output widths, the clamps, an effect).
#include "audio/mix.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {
// a mixer as a sound device leaves it: every channel idle, at level 2
AudioMixer StartedMixer(bool stereo16 = true, uint32_t rateShift = 1, uint8_t level = 2) {
    AudioMixer m{};
    audio_ResetMixer(m, rateShift);
    audio_StartMixer(m, stereo16, level);
    return m;
}

void MixFrames(AudioMixer& m, uint64_t frames) {
    std::vector<uint8_t> out(size_t(frames) * audio_BlockSize(m));
    audio_Mix(m, out.data(), uint32_t(out.size()));
}

// noise whose bytes differ from one to the next
Bytes Noise(uint32_t length, uint32_t seed) {
    Bytes samples(length);
    for (uint8_t& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = uint8_t(seed >> 24);
    }
    return samples;
}

TEST(MixTest, InstancesShareNothing) {
    Bytes loud = zmxw_SoundRecord(Noise(4000, 1));
    AudioMixer a = StartedMixer(), b = StartedMixer();
    const AudioMixer untouched = b;
    audio_PlayNow(a, 0, loud.data(), 0, 64, 255);
    MixFrames(a, 1000);
    EXPECT_TRUE(b == untouched);
    EXPECT_FALSE(a == untouched);
}

TEST(MixTest, ASkipLeavesTheMixerAsTheMixOfAsManyFramesWould) {
    // the records live as long as the table: the mixers point into them
    const Bytes noise = zmxw_SoundRecord(Noise(3000, 7));
    const Bytes shortNoise = zmxw_SoundRecord(Noise(40, 3));
    const Bytes quiet = zmxw_SoundRecord(Bytes(500, 128));
    const Bytes loud = zmxw_SoundRecord(Bytes(200, 255));
    // rate shift 31: a step of 0, so the record never moves on and never ends
    const Bytes still = zmxw_SoundRecord({128, 250, 3}, 31);
    struct Case {
        const char* name;
        std::function<void(AudioMixer&)> setUp;
        uint64_t frames;
        bool stereo16 = true;
        uint8_t level = 2;
    };
    const Case cases[] = {
        {"silence after loud sound", [&](AudioMixer& m) {
             audio_PlayNow(m, 0, loud.data(), 0, 0, 255);
             MixFrames(m, 300);
         }, 200000},
        {"a record at its rate, then its queue", [&](AudioMixer& m) {
             audio_Queue(m, 0, noise.data(), 0, 64, 255);
             audio_Queue(m, 0, shortNoise.data(), 0, 64, 255);
             audio_Queue(m, 1, noise.data(), 0, 192, 255);
         }, 9000},
        {"slow records, one byte over many frames", [&](AudioMixer& m) {
             audio_PlayNow(m, 0, shortNoise.data(), 0x40, 0, 255);
             audio_PlayNow(m, 1, noise.data(), 0x300, 130, 200);
         }, 300000},
        {"a slow record looping for ever", [&](AudioMixer& m) {
             audio_PlayLoop(m, 2, shortNoise.data(), 0x1F0, 40, 255);
         }, 400000},
        {"a record that does not move, beside one that does", [&](AudioMixer& m) {
             audio_PlayNow(m, 0, still.data(), 0, 0, 255);
             audio_PlayNow(m, 1, noise.data(), 0, 100, 255);
         }, 20000},
        {"loud sound held at the clamp of level 3", [&](AudioMixer& m) {
             for (int c = 0; c < kChannels; ++c) audio_PlayLoop(m, c, loud.data(), 0x20, 64, 255);
         }, 100000, true, 3},
        {"8-bit mono output", [&](AudioMixer& m) {
             audio_PlayNow(m, 0, noise.data(), 0x200, 0, 255);
             audio_PlayNow(m, 3, still.data(), 0, 0, 255);
         }, 50000, false},
        {"a quiet record queued behind silence", [&](AudioMixer& m) {
             audio_PlayNow(m, 0, quiet.data(), 0x10, 0, 255);
             audio_Queue(m, 0, noise.data(), 0, 0, 255);
         }, 300000},
        {"a record whose step ends it in every frame", [&](AudioMixer& m) {
             audio_PlayLoop(m, 4, shortNoise.data(), 0xFFFFFFF0u, 0, 255);
         }, 500},
        {"the echo", [&](AudioMixer& m) {
             audio_SetEffect(m, 2);
             audio_PlayNow(m, 0, noise.data(), 0, 64, 255);
         }, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMixer mixed = StartedMixer(c.stereo16, 1, c.level);
        c.setUp(mixed);
        AudioMixer skipped = mixed;
        MixFrames(mixed, c.frames);
        audio_Skip(skipped, c.frames);
        EXPECT_TRUE(skipped == mixed);
        EXPECT_EQ(skipped.leftSum, mixed.leftSum);
        EXPECT_EQ(skipped.rightSum, mixed.rightSum);
        EXPECT_EQ(skipped.channels[0].position, mixed.channels[0].position);
        // and the sound from there on is the same
        std::vector<uint8_t> a(4096), b(4096);
        audio_Mix(mixed, a.data(), uint32_t(a.size()));
        audio_Mix(skipped, b.data(), uint32_t(b.size()));
        EXPECT_EQ(a, b);
    }
}

TEST(MixTest, SilenceOfAnyLengthIsPassedOverAtOnce) {
    // frames of 2^31/120 s each: more sound than any mix could write
    AudioMixer m = StartedMixer();
    const Bytes loud = zmxw_SoundRecord(Bytes(100, 250));
    audio_PlayNow(m, 0, loud.data(), 0, 0, 255);
    MixFrames(m, 50);
    AudioMixer settled = m;
    audio_Skip(m, uint64_t(0x7FFFFFFF) * 22050 / 120 * 4);
    audio_Skip(settled, 100000);
    EXPECT_TRUE(m == settled);
}
}  // namespace
