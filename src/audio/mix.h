// The channel mixer as a type: 16 software channels playing sound records in place, mixed into
// 16-bit stereo or 8-bit mono output frames. Each stream that mixes sound holds one (the player's
// default instance behind audio_*, each library context its own), so that any number mix at once.
//
// These operations take their arguments as given: a channel is 0 to 15, a record is the address
// of a playable record (its tag and length checked by the caller). The checked forms, with the
// fatal messages and the sound numbers, are the default instance's (audio/mixer.h).
#pragma once

#include <cstdint>

inline constexpr int kChannels = 16;
inline constexpr uint32_t kQueueEntries = 32;
inline constexpr uint32_t kQueueFull = 31;         // waiting records when audio_Queue fails
inline constexpr uint32_t kSilentPitch = 256;      // pitch of the silent record on idle channels
inline constexpr uint8_t kLevelUnset = 255;        // output level until the device sets one
inline constexpr uint32_t kEffectModes = 4;        // 0 none, 1 and 2 cross-fed echo, 3 low emphasis
inline constexpr uint32_t kEffectEntries = 8192;   // line A: entries 0 to 4095, line B: 4096 to 8191

struct AudioEntry {
    const uint8_t* record;
    uint32_t pitch;
    uint8_t pan;
    uint8_t volume;
    bool operator==(const AudioEntry&) const = default;
};

struct AudioChannel {
    const uint8_t* record;    // current record; the silent record when idle
    const uint8_t* dataEnd;   // first byte after its data: the position counts up towards it
    uint32_t position;        // signed, 9 fraction bits, negative while playing
    uint32_t step;
    uint32_t pitch;
    uint8_t pan;
    uint8_t volume;
    int32_t leftGain, rightGain;   // -127 to 127
    int32_t leftMul, rightMul;     // the gains' multipliers, with their signs
    AudioEntry loop;
    AudioEntry queue[kQueueEntries];
    uint32_t readIndex, writeIndex;
    bool operator==(const AudioChannel&) const = default;
};

// Everything the mixer carries from one call to the next. Plain data: a copy is a snapshot from
// which mixing goes on exactly as from the original (the records it points at must stay put).
struct AudioMixer {
    AudioChannel channels[kChannels];
    int32_t leftSum, rightSum;
    uint8_t level = kLevelUnset;
    int32_t clamp = 32767;    // of each accumulator in 16-bit output
    int32_t shift16 = 0;      // left shift of the 16-bit sample written
    int32_t shift8 = 10;      // right shift of (left + right) in 8-bit output
    bool stereo16 = true;
    uint8_t panMask = 255;
    uint32_t rateShift = 1;   // output rate 44100 >> it, taken at the reset
    bool reverseStereo = false;              // left and right exchanged
    const int32_t* reverseSetting = nullptr; // read at every start in its place (the default instance: the setup's)
    uint32_t effectMode;
    int32_t effect[kEffectEntries];
    int32_t indexA, indexB;
    int32_t echoLengthB;      // line B runs from this index down to 0
    int32_t echoMaskA;
    int32_t lowWindowMask;    // window of mode 3 minus 1
    int32_t lowSum;
    bool operator==(const AudioMixer&) const = default;
};

// the built-in record of 11 silent bytes at rate shift 4: every channel's idle sound
const uint8_t* audio_SilentRecord();
// true if a record of this length can be played (2 to 4,194,304 bytes)
bool audio_PlayableLength(uint32_t length);

// --- mixer control ---

// both sums and effect indexes 0; the output rate shift as given
void audio_ResetMixer(AudioMixer& m, uint32_t rateShift);
// what a sound device leaves after its start-up: every channel idle on the silent record
// (loops cleared, 15 down to 0), the output width and the level
void audio_StartMixer(AudioMixer& m, bool stereo16, uint8_t level);
void audio_SetOutputWidth(AudioMixer& m, bool stereo16);
uint32_t audio_BlockSize(const AudioMixer& m);
void audio_SetOutputLevel(AudioMixer& m, uint8_t level);
bool audio_SetEffect(AudioMixer& m, uint32_t mode);
// mixes count bytes of output frames into dest (nothing if either is 0 or null)
void audio_Mix(AudioMixer& m, void* dest, uint32_t count);
// leaves the mixer exactly as audio_Mix of frames output frames would (one call: the channels
// busy at its start are the ones that advance), without writing them. Stretches in which no busy
// channel moves to another sample byte are passed over as soon as the sums stand still, so
// silence and slow records cost next to nothing however long they last
void audio_Skip(AudioMixer& m, uint64_t frames);

// --- channel operations ---

void audio_PlayNow(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume);
bool audio_Queue(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume);
uint32_t audio_QueueCount(const AudioMixer& m, int channel);
bool audio_PlaysFrom(const AudioMixer& m, int channel, const void* from, uint32_t size);
const uint8_t* audio_QueuedRecord(const AudioMixer& m, int channel, uint32_t i);
void audio_PlayLoop(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume);
void audio_SetLoop(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume);
void audio_ClearLoop(AudioMixer& m, int channel);
void audio_RestartChannel(AudioMixer& m, int channel);
void audio_StopRecord(AudioMixer& m, const void* record);
void audio_Adjust(AudioMixer& m, int channel, uint32_t pitch, uint32_t pan, uint32_t volume);
void audio_AdjustLoop(AudioMixer& m, int channel, uint32_t pitch, uint32_t pan, uint32_t volume);
// the quietest channel for a record (the highest-numbered among equals unless a lower one
// already plays it), or -1
int audio_ChooseChannel(const AudioMixer& m, const uint8_t* record);
