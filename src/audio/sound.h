// Sound records: the 16-byte "SAMP" header and 8-bit unsigned mono samples that the mixer plays in
// place, the built-in silent record, the sound table of sound numbers and the sound-file loader.
#pragma once

#include "audio/mix.h"
#include "format/sound_record.h"
#include "memory/memory.h"

#include <cstdint>

inline constexpr uint32_t kSoundNumbers = 65;   // sound numbers 0 to 64

// true if the bytes start with the tag "SAMP"
bool audio_IsRecord(const uint8_t* bytes);
// the record's data length L
uint32_t audio_RecordLength(const uint8_t* record);
// audio_PlayableLength and audio_SilentRecord: audio/mix.h
// a sound number (0 to 64) as the record argument of the channel operations
inline const void* audio_SoundNumber(uint32_t number) { return reinterpret_cast<const void*>(uintptr_t(number)); }
// puts a record into the sound table (the module itself never fills it)
void audio_SetSound(uint32_t number, const void* record);
// the record that a record argument names (values 0 to 64 through the sound table); fatal unless it
// is a playable record
const uint8_t* audio_CheckRecord(const void* record);
// loads a record file, WAV file or raw sound file into a new unmovable chunk held by *mp, as a record
// at the output rate or below; every failure is fatal
void audio_LoadSound(const char* name, MemPtr* mp);
// empties the sound table
void audio_SoundResetForTest();
