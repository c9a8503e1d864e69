// Sound device output: keeps the device's ring filled ahead of its play position with the
// channel mixer's output. There is no sound thread: the message pump calls audio_Service once
// per change of the tick count, and the fill mixes on the main thread.
#pragma once

#include "platform/plat_sound.h"

#include <cstdint>

inline constexpr uint32_t kRingBytes = 32768;   // the ring size after every opening

struct SoundDeviceState {
    bool deviceCreated;        // the device object exists (it is kept for the whole run)
    bool primary;              // the primary buffer exists
    bool secondary;            // the secondary buffer exists
    bool open;
    uint32_t bufferKind;       // 0 none, 1 primary, 2 secondary: the buffer being filled
    bool serviceRunning;       // the re-entry guard of audio_Service
    uint32_t ringSize;
    uint32_t writeOffset;      // where the next mixed data goes
    PlatSoundFormat format;    // the output format of the last audio_Start
    bool initialised;
    bool modeTaken;            // outputMode holds the mode in force (taken from the setup on first use)
    int32_t outputMode;        // the setup's output mode, lowered where the device refuses it
};

// once, from audio_StartUp: mixer reset, every channel silent, the device opened, output level 2
void audio_Init();
// audio_Stop; when the application is active, the output format and width, and the device opened
void audio_Start();
// closes the device (the device object stays)
void audio_Stop();
// output level 0 to 3 (above 3 counts as 3): 0 closes the device, leaving 0 restarts the loop sounds
void audio_SetLevel(uint32_t level);
// when the application becomes active: reopens the device unless the output level is 0
void audio_Activate();
// from the pump, once per tick change: fills the ring unless the device is closed or a fill runs
void audio_Service();

// opens the device with its fallbacks; output mode 0 runs without sound
void audio_DeviceOpen();
// stops and releases the secondary, then the primary buffer
void audio_DeviceClose();
// closes and opens the device
void audio_DeviceRestart();
// tops the ring up to a sixth of a second ahead of the play position, in multiples of 16 bytes
void audio_Fill();
// false while an open device has not yet started playing at its pace (its play position stands
// still meanwhile); true when it has, or when no device is open
bool audio_DeviceStarted();

// the output format that the settings give
PlatSoundFormat audio_OutputFormat();
// the sound at another speed than 1: a stretcher that keeps the pitch (the program sets one, so
// that the engine links no such library); without one the sound plays at its own speed
struct AudioStretcher {
    // fills bytes of output frames in the format at the speed, mixing the input it needs through mix
    void (*fill)(uint8_t* dest, uint32_t bytes, const PlatSoundFormat& format, double speed,
                 void (*mix)(void* dest, uint32_t bytes));
    // forgets the sound it holds (back to speed 1, a seek)
    void (*reset)();
};
void audio_SetStretcher(const AudioStretcher* stretcher);
// the sound's speed (1: as mixed)
void audio_SetSpeed(double speed);
// the stretcher forgets what it holds (a seek: the sound of the place left must not play on)
void audio_ResetStretcher();
// the output volume, 0 (silent) to 256 (as mixed); the mixer's channels run on at any volume
void audio_SetOutputVolume(uint32_t volume);
uint32_t audio_OutputVolume();
// paused: the fill writes silence and the mixer stands still, so the sound resumes where it was
void audio_SetPaused(bool paused);
bool audio_Paused();
// a copy of the device state
SoundDeviceState audio_DeviceState();
// the output mode in force: the setup's, until the device refused it (0 none, 1 primary, 2 secondary)
int32_t audio_OutputMode();
// returns the module to its start state (device object forgotten)
void audio_DeviceResetForTest();
