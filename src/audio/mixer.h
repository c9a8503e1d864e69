// Channel mixer: sound records played in place on 16 software channels, mixed into 16-bit stereo
// or 8-bit mono output frames. A record argument is a record's address or a sound number 0 to 64
// (audio_SoundNumber); a pitch is 16.16 fixed point (0 plays the record at its own rate); pan and
// volume are bytes (pan 0 front centre, 64 left, 128 behind, 192 right).
#pragma once

#include "audio/mix.h"

#include <cstdint>

// The operations below work on the player's one default instance of the mixer; its rate shift is
// taken from the settings at every reset and its reverse-stereo flag read from them at every start.
AudioMixer& audio_DefaultMixer();

// --- mixer control ---

// both sums and effect indexes 0; the output rate shift taken from the settings
void audio_ResetMixer();
// 16-bit stereo output with every pan kept, or 8-bit mono output with every pan front centre
void audio_SetOutputWidth(bool stereo16);
// bytes per output frame: 4 for 16-bit stereo, 1 for 8-bit mono
uint32_t audio_BlockSize();
// stores the output level; 1 to 3 (above 3 counts as 3) select its clamp and shifts, 0 only stores
void audio_SetOutputLevel(uint8_t level);
// the output level: 0 sound off, 1 to 3, 255 unset
uint8_t audio_OutputLevel();
// clears the effect memory and indexes, then selects the mode; false (nothing changed) for a mode
// above 3, mode 1 at output rate shift 0 or below (its delay line would not fit) or mode 3 above rate shift 8
bool audio_SetEffect(uint32_t mode);
// mixes count bytes of output frames into dest (nothing if either is 0 or null)
void audio_Mix(void* dest, uint32_t count);

// --- channel operations ---

// starts the record at once, replacing what plays, and empties the channel's queue
void audio_PlayNow(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);
// plays at once on an idle channel, else appends to its queue; false (nothing stored) at 31 waiting
bool audio_Queue(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);
// records waiting in the channel's queue
uint32_t audio_QueueCount(int channel);
// true if the channel's current record starts in the size bytes at from
bool audio_PlaysFrom(int channel, const void* from, uint32_t size);
// the record waiting at place i (0 next) of the channel's queue, i below audio_QueueCount
const uint8_t* audio_QueuedRecord(int channel, uint32_t i);
// makes the record the channel's loop sound and starts it at once; the queue stays
void audio_PlayLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);
// makes the record the channel's loop sound; starts it at once only if the channel's volume is 0
void audio_SetLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);
// loop sound := the silent record; the current record plays on
void audio_ClearLoop(int channel);
// audio_ClearLoop on every channel, 15 down to 0
void audio_ClearAllLoops();
// starts the channel's loop sound at once
void audio_RestartChannel(int channel);
// audio_RestartChannel on every channel, 15 down to 0
void audio_RestartAll();
// every channel idle on the silent record; then one tick more and a pump, so that a service runs
void audio_StopAll();
// every channel playing this record (by address) restarts its loop sound
void audio_StopRecord(const void* record);
// new pitch, pan and volume for the current record, its position kept
void audio_Adjust(int channel, uint32_t pitch, uint32_t pan, uint32_t volume);
// new parameters for the loop sound, applied at once if the loop record is playing
void audio_AdjustLoop(int channel, uint32_t pitch, uint32_t pan, uint32_t volume);
// plays the record once on the quietest channel; false if none can be taken
bool audio_PlayOnceAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);
// loops the record on the quietest channel; false if none can be taken
bool audio_PlayLoopAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume);

// --- inspection ---

struct AudioChannelState {
    const uint8_t* record;   // current record
    int32_t position;        // 9 fraction bits, counting up to 0 at the end of the data
    uint32_t step;           // advance per output frame, 512 = one byte
    uint32_t pitch;
    uint8_t pan;
    uint8_t volume;
    int32_t leftGain;        // -127 to 127
    int32_t rightGain;
    const uint8_t* loopRecord;
};
// a copy of the channel's state
AudioChannelState audio_ChannelState(int channel);
// the accumulators carried from frame to frame
void audio_MixSums(int32_t* left, int32_t* right);
// returns the mixer to its start state: channels empty, level unset, 16-bit stereo, no effect
void audio_MixerResetForTest();
