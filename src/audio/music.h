// Music: MIDI stream slots kept in step with the application's activation, the list of MIDI
// output devices, and the mixer volumes of the synthesizer and wave output.
#pragma once

#include <cstdint>

inline constexpr uint32_t kMusicSlots = 64;
inline constexpr uint32_t kMusicNameSize = 64;

// a slot's stream state
inline constexpr uint32_t kStreamClosed = 0;
inline constexpr uint32_t kStreamOpen = 1;
inline constexpr uint32_t kStreamPlaying = 4;
inline constexpr uint32_t kStreamPaused = 5;
inline constexpr uint32_t kStreamStopping = 6;

// device type codes of the MIDI device list
inline constexpr uint32_t kMidiUnknown = 0, kMidiFm = 1, kMidiMapper = 2, kMidiPort = 3,
                          kMidiSquareSynth = 4, kMidiSynth = 5;

// one node of the MIDI device list, newest first
struct MidiDevice {
    MidiDevice* prev;
    MidiDevice* next;
    uint32_t device;              // the device number
    uint32_t type;                // the type code
    char name[kMusicNameSize];    // "%ld %s " of number and product name, then the type suffix
};

// the music part of the sound start-up: music_Init, both volumes unset, music_Shutdown registered
void music_StartUp();
// once, from the main loop: the sound output's audio_Init, then the music start-up
void audio_StartUp();
// creates the 64 stream slots and lists the MIDI output devices; 0, or -1 when memory runs out
int music_Init();
// the application lost activation: the playing stream pauses
void music_Pause();
// the application became active: a stream paused by music_Pause plays on
void music_Resume();
// stops the current slot's stream and waits for its buffers; 0, or -1 when refused
int music_StopStream();
// stops if playing, then closes the current slot's stream; 0, or -1
int music_CloseStream();
// stops and closes every stream, frees the slots and the device list (on the un-init list)
void music_Shutdown();

// sets the music and sound volumes, 0 to 255 each, through the mixer and the sound output level
void audio_SetVolumes(uint32_t music, uint32_t sound);
// sets the synthesizer fader (clamped to 0..65535); 0, or -1
int vol_SetMusic(int32_t value);
// sets the wave-output fader (clamped to 0..65535); 0, or -1
int vol_SetSound(int32_t value);
// opens the mixer and finds the synthesizer and wave-output faders on the speakers
void vol_FindControls();
// closes the mixer and forgets the synthesizer fader
void vol_Close();

// the current music volume: -1 unset, else 0..65535 scaled (the window handler asks)
int32_t music_Volume();
// the current sound volume: -1 unset, else as the music volume
int32_t music_SoundVolume();
// the newest node of the MIDI device list (null when empty), and the number of nodes
const MidiDevice* music_Devices();
uint32_t music_DeviceCount();
bool music_Initialised();
bool music_Inactive();
bool music_Playing();
// the playback clock at the last resume of a paused stream
uint32_t music_ResumeTime();
// a slot's stream state (kStreamClosed when the slot does not exist)
uint32_t music_SlotState(uint32_t slot);

// opens a stream on a device in the slot and marks it playing, as a song player would (tests)
bool music_PlayStreamForTest(uint32_t slot, uint32_t device);
// frees everything and returns the module to its start state
void music_ResetForTest();
