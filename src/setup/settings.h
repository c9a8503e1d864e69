// Setup settings: defaults set by the entry point, values from the setup file.
#pragma once

#include <cstdint>

struct SetupSettings {
    int32_t pageFlip = 1;        // full-screen through a front and a back surface
    int32_t outputMode = 1;      // sound output mode; 0 runs without sound
    int32_t rateShift = 1;       // output rate 44100 >> rate shift
    int32_t sampleWidth = 1;     // 1: 16-bit stereo output; 0: 8-bit mono
    int32_t reverseStereo = 0;   // swaps the left and right channels
};

extern SetupSettings g_setup;

// the defaults again (the entry point's start, and tools that read no setup file)
void mis_ResetSettings();
// the sound output a program asks for in place of the setup file's: rate 44100 >> rateShift,
// 16-bit stereo (sampleWidth 1) or 8-bit mono (0)
void mis_SetSoundOutput(int32_t rateShift, int32_t sampleWidth);
