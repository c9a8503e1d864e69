// Channel mixer: record timing, queues, loops, gains, output stages and effects, checked against
// values worked out by hand from the mixing rules.
#include "engine_reset.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/timer.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// One stereo frame in the layout audio_Mix writes for 16-bit output: left first, then right, 4
// bytes in all. Mix16 hands a vector of these straight to the mixer, so the order and size of the
// fields must stay as they are.
struct Frame16 {
    int16_t left, right;
};

// The mixer counts its destination in bytes, hence 4 per frame here and 1 per frame in Mix8. The
// vector starts out zeroed, and its size and the byte count must agree or the mixer would write
// past its end.
std::vector<Frame16> Mix16(uint32_t frames) {
    std::vector<Frame16> out(frames);
    audio_Mix(out.data(), frames * 4);
    return out;
}

// Needs the output set to 8 bits first, where one byte holds a whole frame; at 16 bits the same
// count would cover only a quarter as many frames.
Bytes Mix8(uint32_t frames) {
    Bytes out(frames);
    audio_Mix(out.data(), frames);
    return out;
}

// Widens the samples to int so that a whole run can be compared with a list of worked values in
// one check, and a failure prints both lists.
std::vector<int> Lefts(const std::vector<Frame16>& f) {
    std::vector<int> v;
    for (const Frame16& x : f) v.push_back(x.left);
    return v;
}
std::vector<int> Rights(const std::vector<Frame16>& f) {
    std::vector<int> v;
    for (const Frame16& x : f) v.push_back(x.right);
    return v;
}

// Puts the mixer into a known state before each test. The worked values depend on it: sums at
// zero, no channel playing, and level 2, which doubles each sum on its way out. Tests that want
// the plain sums switch to level 1.
struct MixerTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        // as the sound device starts it: reset, all channels idle, 16-bit stereo at level 2
        audio_ResetMixer();
        audio_StopAll();
        audio_SetOutputWidth(true);
        audio_SetOutputLevel(2);
    }
    // a fresh mixer within a case of a table: its sums and channels back at the start, at this level
    static void restart(uint8_t level) {
        // Stopping the channels is not enough between cases, because audio_StopAll leaves the sums
        // to fade out by halves. The first frame of the next case would then hold half of what the
        // last case left behind, and single-frame checks would fail.
        audio_MixerResetForTest();
        audio_ResetMixer();
        audio_StopAll();
        audio_SetOutputLevel(level);
    }
};

// A record of L bytes plays bytes 1 to L - 1, one per frame, then the channel is idle again.
// Gain 76 at pan 0 and full volume; each output is (previous + 76 x (byte - 128)) / 2, doubled by level 2.
TEST_F(MixerTest, RecordOfLBytesPlaysLMinusOneFramesWithoutByteZero) {
    // Byte 0 is 200, far from the bytes after it, so playing it by mistake would show at once in
    // the first output.
    Bytes r = zmxw_SoundRecord({200, 130, 140, 150, 160});
    audio_PlayNow(0, r.data(), 0, 0, 255);
    EXPECT_EQ(audio_ChannelState(0).step, 512u);
    // The position counts up towards 0 in steps of 512 per byte, with 0 as the end of the record.
    // It starts one step before byte 1, because each frame first advances and then reads: -2560
    // becomes -2048, which is byte 1.
    EXPECT_EQ(audio_ChannelState(0).position, -(4 * 512) - 512);

    std::vector<Frame16> out = Mix16(4);
    // Contributions are 152, 912, 1672 and 2432. The sums run 76, (76 + 912) / 2 = 494, (494 +
    // 1672) / 2 = 1083 and (1083 + 2432) / 2 = 1757 after rounding down, and level 2 doubles each
    // of them.
    EXPECT_EQ(Lefts(out), (std::vector<int>{152, 988, 2166, 3514}));
    EXPECT_EQ(Rights(out), Lefts(out));
    EXPECT_EQ(audio_ChannelState(0).record, r.data());
    // Four steps of 512 from -2560 give -512, the last byte. The record still counts as playing
    // here; only the next frame brings the position to 0 and releases the channel.
    EXPECT_EQ(audio_ChannelState(0).position, -512);

    out = Mix16(3);
    EXPECT_EQ(Lefts(out), (std::vector<int>{1756, 878, 438}));   // the sums halve after the end
    EXPECT_EQ(audio_ChannelState(0).record, audio_SilentRecord());
}

// Two playable bytes per record make four frames without a gap: the third frame finds the first
// record at its end and already plays byte 1 of the second. A silent frame in between would show
// up as a halved sum in the third output.
TEST_F(MixerTest, QueuedRecordsFollowInTheFrameTheFirstEnds) {
    Bytes a = zmxw_SoundRecord({0, 138, 148});
    Bytes b = zmxw_SoundRecord({0, 158, 168});
    EXPECT_TRUE(audio_Queue(0, a.data(), 0, 0, 255));   // idle channel: starts at once
    EXPECT_EQ(audio_QueueCount(0), 0u);
    EXPECT_EQ(audio_ChannelState(0).record, a.data());
    EXPECT_TRUE(audio_Queue(0, b.data(), 0, 0, 255));
    EXPECT_EQ(audio_QueueCount(0), 1u);

    // contributions 760, 1520, 2280, 3040: sums 380, 950, 1615, 2327
    std::vector<Frame16> out = Mix16(4);
    EXPECT_EQ(Lefts(out), (std::vector<int>{760, 1900, 3230, 4654}));
    EXPECT_EQ(audio_ChannelState(0).record, b.data());
    EXPECT_EQ(audio_QueueCount(0), 0u);
    // After four frames the second record stands on its last byte, so it takes a fifth frame to
    // reach the end and fall back to the silent record.
    Mix16(1);
    EXPECT_EQ(audio_ChannelState(0).record, audio_SilentRecord());
}

// Nothing is mixed in this test, so no waiting record is taken off the queue and the count depends
// on the calls alone. The playing record is not part of the count, and a refused call leaves the
// queue as it was.
TEST_F(MixerTest, QueueFailsAtThirtyOneWaiting) {
    Bytes r = zmxw_SoundRecord({0, 128, 128});
    audio_PlayNow(0, r.data(), 0, 0, 255);
    for (uint32_t i = 0; i < kQueueFull; ++i) ASSERT_TRUE(audio_Queue(0, r.data(), 0, 0, 255));
    EXPECT_EQ(audio_QueueCount(0), 31u);
    EXPECT_FALSE(audio_Queue(0, r.data(), 0, 0, 255));
    EXPECT_EQ(audio_QueueCount(0), 31u);
    audio_PlayNow(0, r.data(), 0, 0, 255);   // play-now empties the queue
    EXPECT_EQ(audio_QueueCount(0), 0u);
}

// Volume is looked at when a mix call begins, not at each frame. A channel at volume 0 at that
// moment neither advances nor reaches its queue, so the record waiting behind it does not start
// however long the call is.
TEST_F(MixerTest, ChannelAtVolumeZeroStaysStillForTheWholeCall) {
    Bytes quiet = zmxw_SoundRecord({0, 255, 255, 255});
    Bytes next = zmxw_SoundRecord({0, 255, 255});
    audio_PlayNow(0, quiet.data(), 0, 0, 0);
    ASSERT_TRUE(audio_Queue(0, next.data(), 0, 0, 255));
    int32_t before = audio_ChannelState(0).position;
    std::vector<Frame16> out = Mix16(8);
    EXPECT_EQ(audio_ChannelState(0).position, before);
    EXPECT_EQ(audio_ChannelState(0).record, quiet.data());
    EXPECT_EQ(audio_QueueCount(0), 1u);
    for (const Frame16& f : out) EXPECT_EQ(f.left, 0);

    // a channel busy when the call begins keeps going even once a record at volume 0 starts on it
    Bytes loud = zmxw_SoundRecord({0, 128});
    Bytes silentNext = zmxw_SoundRecord({0, 1, 2, 3, 4, 5, 6, 7});
    audio_PlayNow(1, loud.data(), 0, 0, 255);
    ASSERT_TRUE(audio_Queue(1, silentNext.data(), 0, 0, 0));
    Mix16(4);
    EXPECT_EQ(audio_ChannelState(1).record, silentNext.data());
    // Frame 1 plays the single byte of the first record. Frame 2 starts the silent one and steps
    // to -(7 x 512), and frames 3 and 4 add 512 each. The next call finds volume 0 at its start
    // and leaves the position there.
    EXPECT_EQ(audio_ChannelState(1).position, -(7 * 512) + 2 * 512);
    Mix16(4);
    EXPECT_EQ(audio_ChannelState(1).position, -(7 * 512) + 2 * 512);
}

// One row of the gain table. The attenuation comes from the record itself and shifts the volume
// further to the right; left and right are the signed gains expected, where a negative one means
// opposite phase.
struct GainCase {
    const char* name;
    uint32_t pan;
    int32_t reverse;
    uint32_t volume;
    uint8_t attenuation;
    int32_t left, right;
};

// Each side is (pan value x (volume >> (1 + attenuation)) + 127) >> 7. For front centre that is 76
// x 127 + 127 = 9779, giving 76. Behind, the right side starts from -76: -9652 + 127 = -9525,
// which the shift rounds down to -75, so the two sides differ by one in size.
TEST_F(MixerTest, GainsFollowPanVolumeAttenuationAndTheReverseFlag) {
    const GainCase cases[] = {
        {"front_centre", 0, 0, 255, 0, 76, 76},
        {"full_left", 64, 0, 255, 0, 127, 0},
        {"full_right", 192, 0, 255, 0, 0, 127},
        {"behind", 128, 0, 255, 0, 76, -75},
        {"left_reversed", 64, 1, 255, 0, 0, 127},
        {"right_reversed", 192, 1, 255, 0, 127, 0},
        {"pan_32", 32, 0, 255, 0, 103, 43},        // A(32) = 103, B(32) = 43
        {"pan_96", 96, 0, 255, 0, 103, -42},       // a negative side rounds towards zero here
        {"pan_160", 160, 0, 255, 0, -42, 103},
        {"pan_224", 224, 0, 255, 0, 43, 103},
        {"half_volume", 0, 0, 128, 0, 38, 38},     // 76 x 64 = 4864, + 127 >> 7 = 38
        {"attenuated", 64, 0, 255, 1, 63, 0},      // 255 >> 2 = 63; 127 x 63 + 127 = 8128 -> 63
        {"attenuated_away", 0, 0, 255, 7, 0, 0},
        {"volume_zero", 0, 0, 0, 0, 0, 0},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the record starts, because the gains read back below are worked out by that
        // call. The reported pan stays the one passed in; the flag only swaps the two gains.
        g_setup.reverseStereo = c.reverse;
        Bytes r = zmxw_SoundRecord({0, 128, 128}, 1, c.attenuation);
        audio_PlayNow(2, r.data(), 0, c.pan, c.volume);
        AudioChannelState s = audio_ChannelState(2);
        EXPECT_EQ(s.leftGain, c.left);
        EXPECT_EQ(s.rightGain, c.right);
        EXPECT_EQ(s.pan, c.pan);
        // The channel keeps a pointer to the record's bytes, and the vector holding them is freed
        // at the end of this pass. Going back to the silent record keeps the channel from pointing
        // at freed memory.
        audio_PlayNow(2, audio_SilentRecord(), kSilentPitch, 0, 0);
    }
}

struct PanCase {
    const char* name;
    uint32_t pan;
    uint8_t level;
    int left, right;   // the first frame of byte 255 (+127) at full volume
};

// One frame on cleared sums gives half of one contribution. At level 2 the shift comes before the
// doubling, so 16129 becomes 8064 and then 16128. The right side behind is -9525 >> 1 = -4763,
// rounded down and not towards zero.
TEST_F(MixerTest, PanSidesReachOnlyTheirOutputAndBehindPlaysInOppositePhase) {
    const PanCase cases[] = {
        {"full_left", 64, 2, (127 * 127 >> 1) * 2, 0},
        {"full_right", 192, 2, 0, (127 * 127 >> 1) * 2},
        {"behind", 128, 1, 76 * 127 >> 1, (-75 * 127) >> 1},   // gain -75 plays with multiplier 75, subtracted
    };
    Bytes r = zmxw_SoundRecord({0, 255});
    for (const PanCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.level);
        audio_PlayNow(0, r.data(), 0, c.pan, 255);
        Frame16 f = Mix16(1)[0];
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.right, c.right);
    }
}

// The gain a channel reports and the multiplier its samples get can differ by one or two, so each
// row lists both.
struct MultiplierCase {
    uint32_t volume;   // at pan 0: gain (76 x (volume >> 1) + 127) >> 7
    int gain;
    int multiplier;
};

// byte 255 (+127) for one frame at level 1: the output is multiplier x 127 halved
TEST_F(MixerTest, GainsPlayThroughTheMultiplierTable) {
    const MultiplierCase cases[] = {
        {114, 34, 33}, {134, 40, 40}, {170, 51, 50}, {194, 58, 57}, {196, 59, 60},
        {206, 62, 61}, {220, 66, 65}, {224, 67, 65}, {250, 75, 75}, {255, 76, 76},
    };
    for (const MultiplierCase& c : cases) {
        SCOPED_TRACE(c.volume);
        restart(1);
        Bytes r = zmxw_SoundRecord({0, 255});
        audio_PlayNow(0, r.data(), 0, 0, c.volume);
        EXPECT_EQ(audio_ChannelState(0).leftGain, c.gain);
        // Volume 114 shows the difference: gain (76 x 57 + 127) >> 7 = 34, but the sample is
        // multiplied by 33, so the output is 4191 >> 1 = 2095. With the reported gain it would
        // have been 2159.
        EXPECT_EQ(Mix16(1)[0].left, c.multiplier * 127 >> 1);
    }
}

// Rates are given as shifts, each one halving 44100 Hz: 0 is 44100, 1 is 22050 and 2 is 11025. The
// step is in 512ths of a byte per output frame.
struct StepCase {
    const char* name;
    int32_t outputShift;
    uint8_t recordShift;
    uint32_t pitch;
    uint32_t step;
};

// The step is 512 x pitch / 0x10000, doubled for each output shift and halved for each record
// shift. A 44100 Hz record on 22050 Hz output gives 512 x 2 = 1024, so every second byte is read.
// A shift too large for the word must give 0.
TEST_F(MixerTest, StepFollowsPitchAndBothRates) {
    const StepCase cases[] = {
        {"own_rate", 1, 1, 0, 512},
        {"pitch_0x10000", 1, 1, 0x10000, 512},
        {"record_11025", 1, 2, 0, 256},
        {"record_44100", 1, 0, 0, 1024},
        {"half_pitch", 1, 1, 0x8000, 256},
        {"output_44100", 0, 1, 0, 256},
        {"output_11025", 2, 1, 0, 1024},
        {"silent_record", 1, 4, kSilentPitch, 0},
        {"rate_shift_beyond_32_bits", 1, 40, 0, 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_setup.rateShift = c.outputShift;
        // The reset comes after the new output rate is set and before the record starts, so that
        // the step is worked out at that rate.
        audio_ResetMixer();
        Bytes r = zmxw_SoundRecord({0, 1, 2, 3}, c.recordShift);
        audio_PlayNow(3, r.data(), c.pitch, 0, 255);
        AudioChannelState s = audio_ChannelState(3);
        EXPECT_EQ(s.step, c.step);
        // A pitch of 0 is shorthand for the record's own speed and is stored as 0x10000, so
        // reading the channel back does not return the 0 that was passed.
        EXPECT_EQ(s.pitch, c.pitch == 0 ? 0x10000u : c.pitch);
        // Worked out unsigned and then turned into a signed number. For step 1024 it is -1536 -
        // 1024 = -2560, so the first advance lands on byte 1 at any step.
        EXPECT_EQ(s.position, int32_t(0u - 3 * 512 - c.step));
    }
}

// A record below the output rate repeats each byte; one above it skips bytes.
TEST_F(MixerTest, SlowerAndFasterRecordsReadTheirBytesAtTheirStep) {
    audio_SetOutputLevel(1);
    Bytes slow = zmxw_SoundRecord({0, 129, 131}, 2);   // bytes 1 and 2, each for two frames
    audio_PlayNow(0, slow.data(), 0, 64, 255);    // gain 127
    // position -1024 - 256 -> -1024 (byte 1), -768 (1), -512 (2), -256 (2), then the end
    std::vector<Frame16> out = Mix16(5);
    // Byte 129 contributes 127 and byte 131 contributes 381. The sums run 63, (63 + 127) / 2 = 95,
    // (95 + 381) / 2 = 238 and (238 + 381) / 2 = 309, then 154 as the first halving after the end.
    EXPECT_EQ(Lefts(out), (std::vector<int>{63, 95, 238, 309, 154}));

    // Bytes 2 and 4 are loud on purpose: reading either would push the sum far from the values
    // below. The position runs from -3072 to -2048, -1024 and 0. The sum of 154 left by the slow
    // record carries into the first frame.
    Bytes fast = zmxw_SoundRecord({0, 129, 200, 131, 200}, 0);   // step 1024: bytes 1 and 3
    audio_PlayNow(0, fast.data(), 0, 64, 255);
    out = Mix16(3);
    // 154 + 127 -> 140; 140 + 381 -> 260; the end -> 130
    EXPECT_EQ(Lefts(out), (std::vector<int>{140, 260, 130}));
}

struct LevelCase {
    uint8_t level;
    int peak;
};

// The sum is limited so that the gain cannot overflow 16 bits: 32767 at level 1, 16383 x 2 = 32766
// at level 2 and 8191 x 4 = 32764 at level 3. The negative limit mirrors it, so -32768 does not
// occur. Level 7 is taken as 3.
TEST_F(MixerTest, OutputLevelsClampBeforeTheGain) {
    const LevelCase cases[] = {{1, 32767}, {2, 32766}, {3, 32764}, {7, 32764}};
    Bytes high = zmxw_SoundRecord(Bytes(64, 255));
    Bytes low = zmxw_SoundRecord(Bytes(64, 0));
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(int(c.level));
        audio_SetOutputLevel(c.level);
        // Odd channels go left and even ones right, eight to a side. One frame then adds 8 x 16129
        // = 129032 to a side, whose half is already beyond the limit. The 64-byte records outlast
        // the 32 frames mixed.
        for (int ch = 0; ch < kChannels; ++ch) audio_PlayNow(ch, high.data(), 0, ch % 2 ? 64 : 192, 255);
        int maxLeft = 0, maxRight = 0;
        for (const Frame16& f : Mix16(32)) {
            maxLeft = std::max(maxLeft, std::abs(int(f.left)));
            maxRight = std::max(maxRight, std::abs(int(f.right)));
        }
        EXPECT_EQ(maxLeft, c.peak);
        EXPECT_EQ(maxRight, c.peak);
        for (int ch = 0; ch < kChannels; ++ch) audio_PlayNow(ch, low.data(), 0, 64, 255);
        int minLeft = 0;
        for (const Frame16& f : Mix16(32)) minLeft = std::min(minLeft, int(f.left));
        EXPECT_EQ(minLeft, -c.peak);
    }
    EXPECT_EQ(audio_OutputLevel(), 3);
}

TEST_F(MixerTest, EightBitOutputIsCentredAndSumsBothSides) {
    // In this mode a frame is one unsigned byte with silence at 128, which is why an idle mixer
    // gives 128 and not 0.
    audio_SetOutputWidth(false);
    EXPECT_EQ(audio_BlockSize(), 1u);
    EXPECT_EQ(Mix8(4), (Bytes{128, 128, 128, 128}));

    Bytes r = zmxw_SoundRecord({0, 228, 128, 28});
    audio_PlayNow(0, r.data(), 0, 64, 255);   // every pan plays front centre in 8-bit output
    EXPECT_EQ(audio_ChannelState(0).pan, 0);
    EXPECT_EQ(audio_ChannelState(0).leftGain, 76);
    EXPECT_EQ(audio_ChannelState(0).rightGain, 76);
    // sums 3800, 1900, -2850 on each side; (left + right) >> 9 at level 2
    EXPECT_EQ(Mix8(4), (Bytes{128 + 14, 128 + 7, 128 - 12, 128 - 6}));

    Bytes loud = zmxw_SoundRecord(Bytes(16, 255));
    Bytes low = zmxw_SoundRecord(Bytes(16, 0));
    // Eight channels push the result well past a byte in either direction: about 300 above the
    // centre, and as far below it in the second round. The output has to stop at 255 and 0;
    // wrapping round would turn a peak into an unrelated value.
    for (int ch = 0; ch < 8; ++ch) audio_PlayNow(ch, loud.data(), 0, 0, 255);
    EXPECT_EQ(Mix8(8).back(), 255);
    for (int ch = 0; ch < 8; ++ch) audio_PlayNow(ch, low.data(), 0, 0, 255);
    EXPECT_EQ(Mix8(8).back(), 0);
}

TEST_F(MixerTest, SumsDecayByHalfAfterLoudSound) {
    audio_SetOutputLevel(1);
    Bytes r = zmxw_SoundRecord({0, 255, 255, 255, 255, 255, 255, 255, 255});
    audio_PlayNow(0, r.data(), 0, 64, 255);
    Mix16(8);
    int32_t left, right;
    audio_MixSums(&left, &right);
    ASSERT_EQ(left, 16065);   // 127 x 127 = 16129 per frame, converging on it from below
    // Stopping the channels takes away the contributions but not the sums, so the output fades by
    // halves and does not jump to 0.
    audio_StopAll();
    std::vector<Frame16> out = Mix16(6);
    EXPECT_EQ(Lefts(out), (std::vector<int>{8032, 4016, 2008, 1004, 502, 251}));

    // the halving is an arithmetic shift: negative sums round down
    Bytes low = zmxw_SoundRecord({0, 0});
    audio_PlayNow(0, low.data(), 0, 64, 255);   // one frame of 127 x -128
    out = Mix16(5);
    // The last sum of 251 is still there: (251 - 16256) >> 1 = -16005 >> 1 = -8003. A division
    // rounding towards zero would give -8002, so this pins down the shift.
    EXPECT_EQ(Lefts(out), (std::vector<int>{-8003, -4002, -2001, -1001, -501}));
}

TEST_F(MixerTest, LoopSoundsRepeatUntilCleared) {
    audio_SetOutputLevel(1);
    Bytes r = zmxw_SoundRecord({0, 255, 129});
    audio_PlayLoop(0, r.data(), 0, 64, 255);
    EXPECT_EQ(audio_ChannelState(0).loopRecord, r.data());
    // Byte 0 is skipped on every pass, so a pass lasts two frames and six frames make three
    // passes.
    Mix16(6);
    EXPECT_EQ(audio_ChannelState(0).record, r.data());
    EXPECT_EQ(audio_ChannelState(0).position, -512);   // third pass, second byte

    audio_ClearLoop(0);
    EXPECT_EQ(audio_ChannelState(0).record, r.data());   // plays on to its end
    Mix16(1);
    EXPECT_EQ(audio_ChannelState(0).record, audio_SilentRecord());

    // a loop set on a busy channel waits for the end of its record; on a quiet one it starts
    Bytes other = zmxw_SoundRecord({0, 1, 2, 3});
    audio_PlayNow(1, other.data(), 0, 0, 255);
    audio_SetLoop(1, r.data(), 0, 0, 255);
    EXPECT_EQ(audio_ChannelState(1).record, other.data());
    audio_SetLoop(2, r.data(), 0, 0, 255);
    EXPECT_EQ(audio_ChannelState(2).record, r.data());
    // A restart drops what the channel is playing and goes straight to its loop sound, without
    // waiting for the end of the record as a newly set loop does.
    audio_RestartChannel(1);
    EXPECT_EQ(audio_ChannelState(1).record, r.data());

    audio_ClearAllLoops();
    for (int ch = 0; ch < kChannels; ++ch) EXPECT_EQ(audio_ChannelState(ch).loopRecord, audio_SilentRecord());
}

TEST_F(MixerTest, RestartAllAndStopRecordStartTheLoopSounds) {
    Bytes a = zmxw_SoundRecord({0, 1, 2, 3});
    Bytes b = zmxw_SoundRecord({0, 5, 6, 7});
    // Channel 4 plays one record over its loop sound with the same record waiting, channel 5 plays
    // that record without a loop, and channel 6 plays a different one. Together they show who is
    // affected by stopping a record and what each falls back to.
    audio_PlayLoop(4, a.data(), 0, 0, 200);
    audio_PlayNow(4, b.data(), 0, 0, 200);
    ASSERT_TRUE(audio_Queue(4, b.data(), 0, 0, 200));
    audio_PlayNow(5, b.data(), 0, 0, 200);
    audio_PlayNow(6, a.data(), 0, 0, 200);

    audio_StopRecord(b.data());
    EXPECT_EQ(audio_ChannelState(4).record, a.data());
    EXPECT_EQ(audio_QueueCount(4), 0u);
    EXPECT_EQ(audio_ChannelState(5).record, audio_SilentRecord());
    EXPECT_EQ(audio_ChannelState(6).record, a.data());

    audio_PlayNow(4, b.data(), 0, 0, 200);
    // Channels go back to their loop sound whatever they are playing; channel 6 has none and falls
    // silent.
    audio_RestartAll();
    EXPECT_EQ(audio_ChannelState(4).record, a.data());
    EXPECT_EQ(audio_ChannelState(6).record, audio_SilentRecord());
}

TEST_F(MixerTest, StopAllSilencesEveryChannelAndAdvancesTheTickCount) {
    Bytes r = zmxw_SoundRecord({0, 1, 2, 3});
    for (int ch = 0; ch < kChannels; ++ch) audio_PlayLoop(ch, r.data(), 0, 64, 99);
    uint32_t ticks = sys_TickCount();
    audio_StopAll();
    // The tick count moves on by exactly one with each call to audio_StopAll, so callers that
    // compare ticks around it will see a change.
    EXPECT_EQ(sys_TickCount(), ticks + 1);
    for (int ch = 0; ch < kChannels; ++ch) {
        AudioChannelState s = audio_ChannelState(ch);
        EXPECT_EQ(s.record, audio_SilentRecord());
        EXPECT_EQ(s.loopRecord, audio_SilentRecord());
        EXPECT_EQ(s.volume, 0);
        EXPECT_EQ(s.pitch, kSilentPitch);
    }
}

TEST_F(MixerTest, AdjustKeepsThePositionAndAdjustLoopReachesAPlayingLoop) {
    Bytes r = zmxw_SoundRecord({0, 1, 2, 3, 4, 5});
    audio_PlayLoop(0, r.data(), 0, 0, 255);
    Mix16(2);
    int32_t position = audio_ChannelState(0).position;
    // The new pitch halves the step from 512 to 256 and the pan moves the sound left, but the
    // record is not started over. A changed position would be heard as a jump.
    audio_Adjust(0, 0x8000, 64, 255);
    AudioChannelState s = audio_ChannelState(0);
    EXPECT_EQ(s.position, position);
    EXPECT_EQ(s.step, 256u);
    EXPECT_EQ(s.leftGain, 127);

    audio_AdjustLoop(0, 0, 192, 255);
    s = audio_ChannelState(0);
    EXPECT_EQ(s.rightGain, 127);
    EXPECT_EQ(s.step, 512u);
    EXPECT_EQ(s.position, position);

    Bytes other = zmxw_SoundRecord({0, 1, 2});
    audio_PlayNow(1, other.data(), 0, 0, 255);
    audio_SetLoop(1, r.data(), 0, 0, 255);
    audio_AdjustLoop(1, 0, 64, 255);   // not playing yet: only stored
    EXPECT_EQ(audio_ChannelState(1).leftGain, 76);
    // Two frames finish the other record and the third starts the loop, now with the stored pan
    // 64: gain 127 where the loop was first set with 76.
    Mix16(3);
    EXPECT_EQ(audio_ChannelState(1).record, r.data());
    EXPECT_EQ(audio_ChannelState(1).leftGain, 127);
}

// Order matters in this test, as each call builds on the volumes left before it. The search
// prefers low volume, and a channel already playing the same record wins among equals, ahead of
// higher-numbered channels.
TEST_F(MixerTest, AnyChannelTakesTheQuietestHighestNumberedOne) {
    Bytes r = zmxw_SoundRecord({0, 1, 2, 3});
    Bytes other = zmxw_SoundRecord({0, 9, 9});
    ASSERT_TRUE(audio_PlayOnceAny(r.data(), 0, 0, 255));   // all idle: 15
    EXPECT_EQ(audio_ChannelState(15).record, r.data());
    EXPECT_EQ(audio_ChannelState(15).loopRecord, audio_SilentRecord());
    ASSERT_TRUE(audio_PlayLoopAny(r.data(), 0, 0, 255));   // 15 is busy: 14
    EXPECT_EQ(audio_ChannelState(14).loopRecord, r.data());

    for (int ch = 0; ch < kChannels; ++ch) audio_PlayNow(ch, other.data(), 0, 0, 255);
    EXPECT_FALSE(audio_PlayOnceAny(r.data(), 0, 0, 255));   // every channel at 255 plays another record
    audio_PlayNow(3, r.data(), 0, 0, 255);
    ASSERT_TRUE(audio_PlayOnceAny(r.data(), 0, 0, 100));     // the one at 255 already playing it
    EXPECT_EQ(audio_ChannelState(3).volume, 100);
    audio_PlayNow(9, other.data(), 0, 0, 100);
    audio_PlayNow(7, other.data(), 0, 0, 100);
    ASSERT_TRUE(audio_PlayOnceAny(r.data(), 0, 0, 50));      // 9 and 7 at 100 like 3, and 3 plays r
    EXPECT_EQ(audio_ChannelState(3).volume, 50);
}

TEST_F(MixerTest, SoundNumbersNameTheirTableEntries) {
    Bytes r = zmxw_SoundRecord({0, 1, 2});
    audio_SetSound(64, r.data());
    audio_PlayNow(0, audio_SoundNumber(64), 0, 0, 255);
    EXPECT_EQ(audio_ChannelState(0).record, r.data());
    // The exit check runs its call in a child process, so the fatal exit does not end the test
    // run. Entry 3 was not filled here and must be refused rather than played.
    EXPECT_EXIT(audio_PlayNow(0, audio_SoundNumber(3), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Pointer\r\n");
}

TEST_F(MixerTest, RecordsWithoutTheTagOrOfUnplayableLengthAreFatal) {
    Bytes bad = zmxw_SoundRecord({0, 1, 2});
    // Only one byte of the tag is changed and the length stays playable, so the tag check alone
    // must stop the call. It applies to queued and loop sounds as well as to those that start at
    // once.
    bad[3] = 'X';
    EXPECT_EXIT(audio_PlayNow(0, bad.data(), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Pointer\r\n");
    EXPECT_EXIT(audio_Queue(0, bad.data(), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Pointer\r\n");
    EXPECT_EXIT(audio_PlayLoop(0, bad.data(), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Pointer\r\n");
    // Byte 0 is not played, so a record needs at least two bytes to give one frame. Lengths 1 and
    // 0 are both refused as soon as they are handed over.
    Bytes one = zmxw_SoundRecord({7});
    EXPECT_EXIT(audio_SetLoop(0, one.data(), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Length\r\n");
    Bytes none = zmxw_SoundRecord(Bytes{});
    EXPECT_EXIT(audio_Queue(0, none.data(), 0, 0, 255), testing::ExitedWithCode(1),
                "AUDIOMGR: Invalid Sound Length\r\n");
    EXPECT_EXIT(audio_QueueCount(16), testing::ExitedWithCode(1), "AUDIOMGR: Invalid Sound Channel\r\n");
}

TEST_F(MixerTest, NothingIsMixedIntoANullOrEmptyDestination) {
    Bytes r = zmxw_SoundRecord({0, 255, 255});
    audio_PlayNow(0, r.data(), 0, 0, 255);
    int32_t position = audio_ChannelState(0).position;
    // 400 bytes would be 100 frames, enough to finish the record, so an unchanged position shows
    // that the call returned before touching the channels.
    audio_Mix(nullptr, 400);
    Frame16 f{1, 1};
    audio_Mix(&f, 0);
    EXPECT_EQ(audio_ChannelState(0).position, position);
    EXPECT_EQ(f.left, 1);
}

TEST_F(MixerTest, EffectModesOutsideTheirRangeAreRefused) {
    EXPECT_FALSE(audio_SetEffect(4));
    EXPECT_TRUE(audio_SetEffect(1));
    g_setup.rateShift = 0;
    audio_ResetMixer();   // mode 1 does not fit at 44100 Hz and is dropped
    EXPECT_FALSE(audio_SetEffect(1));
    EXPECT_TRUE(audio_SetEffect(2));
    // Mode 3 still fits at shift 0 but not at shift -1 below, while mode 2 is accepted at both.
    EXPECT_TRUE(audio_SetEffect(3));
    EXPECT_TRUE(audio_SetEffect(0));
    // a negative rate shift from the setup file does not shorten line B either
    g_setup.rateShift = -1;
    audio_ResetMixer();
    EXPECT_FALSE(audio_SetEffect(1));
    EXPECT_FALSE(audio_SetEffect(3));
    EXPECT_TRUE(audio_SetEffect(2));
}

// Mode 1 at 22050 Hz: a left impulse is fed to line A and comes back on the right 4096 frames later.
TEST_F(MixerTest, CrossFedEchoReturnsOnTheOtherSideAfterLineA) {
    audio_SetOutputLevel(1);
    ASSERT_TRUE(audio_SetEffect(1));
    Bytes r = zmxw_SoundRecord({0, 255});
    audio_PlayNow(0, r.data(), 0, 64, 255);
    std::vector<Frame16> out = Mix16(4100);
    EXPECT_EQ(out[0].left, 16129 >> 1);
    for (int f = 0; f < 4096; ++f) ASSERT_EQ(out[f].right, 0) << f;
    // The delay line holds a quarter of the contribution, 16129 >> 2 = 4032, not of the halved
    // output. When it returns it goes through the sum like a new sound: 4032 >> 1 = 2016.
    EXPECT_EQ(out[4096].right, (16129 >> 2) >> 1);
}

// Mode 3 adds a quarter of the window mean of left + right: at 22050 Hz S >> 7 over 32 frames.
TEST_F(MixerTest, LowEmphasisAddsTheWindowSumToBothSides) {
    audio_SetOutputLevel(1);
    ASSERT_TRUE(audio_SetEffect(3));
    Bytes r = zmxw_SoundRecord({0, 255});
    audio_PlayNow(0, r.data(), 0, 0, 255);
    // The window is 32 frames, so its mean is S / 32 and a quarter of that is S >> 7. In frame 1
    // the record is over, and what enters the window is the carried sums, 4901 on each side.
    std::vector<Frame16> out = Mix16(34);
    // frame 0: sums 9652 each, S = 19304, v = 150: (9652 + 150) >> 1 = 4901
    EXPECT_EQ(out[0].left, 4901);
    EXPECT_EQ(out[0].right, 4901);
    // frame 1: left + right = 9802, S = 29106, v = 227: (4901 + 227) >> 1 = 2564
    EXPECT_EQ(out[1].left, 2564);
}
}  // namespace
