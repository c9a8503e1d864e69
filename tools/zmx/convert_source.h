// Where zmx convert takes a ZMX file's pictures and sound from: a walk over the chunk envelopes
// that tells what the file holds before anything is decoded, then every frame as the screen shows
// it (RGB) with the sound the player mixes up to the frame's end. This is the one place that
// reads ZMX files for the conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// one header and the frames that follow it
struct ConvertSection {
    uint32_t width = 0, height = 0;
    uint32_t depth = 8;           // 8 or 24
    uint32_t interval = 0;        // 1/120 s per frame; 0 is unpaced
    uint64_t firstFrame = 0;      // the index of its first frame in the file
    uint64_t frames = 0;
};

// what the walk over the chunk envelopes found (no payload but the headers' is read)
struct ConvertPlan {
    std::vector<ConvertSection> sections;
    uint64_t frames = 0;
    uint64_t units = 0;           // the frames' intervals added up (1/120 s)
    bool sound = false;           // the file holds audio chunks
    bool complete = false;        // every chunk up to the end made sense; otherwise the decode names the fault
};

// the sound as the player mixes it: 16-bit little-endian stereo
inline constexpr uint32_t kConvertSoundRate = 22050;
inline constexpr uint32_t kConvertSoundChannels = 2;
inline constexpr uint32_t kConvertSoundFrameBytes = 4;

struct ConvertFrame {
    uint64_t index = 0;           // 0 for the first frame of the file
    uint32_t section = 0;         // index into the plan's sections
    uint32_t width = 0, height = 0;
    uint32_t interval = 0;        // of the header in force
    const uint8_t* rgb = nullptr; // red, green, blue per pixel, rows top down, as `zmx export --png-dir` writes them
    const uint8_t* sound = nullptr;   // the sound mixed from the end of the frame before to the end of this one
    size_t soundBytes = 0;
};

// walks the chunk envelopes of a ZMX file; false (with why) when the file cannot be opened
bool convertSource_Scan(const std::string& path, ConvertPlan& plan, std::string& error);
// decodes every frame with the player's reader and decoders and mixes its sound with the
// player's mixer, calling onFrame after each (false from it stops the run). A file the player
// refuses ends the process through the engine's fatal path, with the player's message and exit
// code 1. Returns false when onFrame stopped the run.
bool convertSource_Run(const std::string& path, const ConvertPlan& plan,
                       const std::function<bool(const ConvertFrame&)>& onFrame);
