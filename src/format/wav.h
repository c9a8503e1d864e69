// PCM WAV files: the 44-byte header in front of the sample data, written the same way by every
// writer (the headless sound device's capture, zmx export --wav).
#pragma once

#include "format/bytes.h"

#include <cstdint>
#include <cstring>

inline constexpr uint32_t kWavHeaderBytes = 44;
inline constexpr uint32_t kWavRiffRest = 36;   // header bytes after the RIFF size field, "data" included
inline constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - kWavRiffRest;   // what the size fields can hold
inline constexpr uint16_t kWavFormatPcm = 1;

struct WavFormat {
    uint32_t rate;             // frames per second
    uint16_t channels;
    uint16_t bitsPerSample;
    uint16_t blockAlign;       // bytes per frame
    uint32_t bytesPerSecond;
};

// the header of a file of dataBytes sample bytes in this format
inline void wav_WriteHeader(uint8_t (&h)[kWavHeaderBytes], const WavFormat& f, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    bytes_Write32(h + 4, kWavRiffRest + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    bytes_Write32(h + 16, 16);   // the "fmt " chunk's size
    bytes_Write16(h + 20, kWavFormatPcm);
    bytes_Write16(h + 22, f.channels);
    bytes_Write32(h + 24, f.rate);
    bytes_Write32(h + 28, f.bytesPerSecond);
    bytes_Write16(h + 32, f.blockAlign);
    bytes_Write16(h + 34, f.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    bytes_Write32(h + 40, dataBytes);
}
