// The engine run headless over a whole ZMX file for the zmx tool: a ZMX stream of the tool's own
// (lib/zmx_stream.h: the engine's reader, decoders, audio ring and mixer) over the file, every
// frame decoded, nothing paced, dropped or looped. A file the player refuses is refused with the
// player's message.
#pragma once

#include "zmx_stream.h"

#include <cstdint>
#include <functional>

// What a decoded frame looks like to the tool's outputs.
struct DecodedFrame {
    uint32_t index;          // 0 for the first frame of the file
    uint32_t width, height;  // of the current picture
    uint32_t depth;          // the frame buffer's form: 8 (palette indexes), 32, 24, 16 or 15
    uint32_t interval;       // of the header in force
    const uint8_t* pixels;   // the frame buffer as the decoder left it
    uint32_t size;           // width x height x bytes per pixel
    const uint8_t* palette;  // the image palette in force (768 bytes), for 8-bit frames
    ZmxStream* stream;       // the sound of the frame comes from it (with the sound mixed)
};

// returns false to stop the run (the callback has reported why)
using FrameCallback = std::function<bool(const DecodedFrame&)>;

struct DecodeOptions {
    uint32_t form24 = 32;    // the form of 24-bit sections: 32, 24, 16 or 15 (8: such a section is refused)
    // Mix: fed and mixed as the export mixes (the callback reads or passes over each frame's sound);
    // Store: kept in the ring, never fed (the reader as the decoders' measure runs it)
    StreamSound sound = StreamSound::Store;
    int rateShift = 1;       // the mixer's output 44100 >> rateShift
    bool stereo16 = true;
};

inline constexpr int kDecodeDone = 0;
inline constexpr int kDecodeStopped = 1;    // a callback stopped it
inline constexpr int kDecodeNoForm = 2;     // a 24-bit section that the form cannot hold (said on stderr)
inline constexpr int kDecodeRefused = 3;    // the player refuses the file (its message on stderr)

// starts what the tool's engine needs: the memory arena and the file manager, failures fatal
void zmx_StartEngine();
// bytes per pixel of a frame buffer form (15 and 16 both take 2)
uint32_t zmx_BytesPerPixel(uint32_t depth);
// true for the forms that 24-bit sections can be decoded into: 32, 24, 16, 15
bool zmx_IsTrueColourForm(uint32_t depth);
// the frame chunks of FILE, counted from the chunk envelopes alone (for a progress line); 0 when
// the file cannot be read
uint64_t zmx_CountFrames(const char* name);
// the player's fault message on stderr as its message box puts it there
void zmx_ReportFault(const std::string& message);
// decodes FILE from its first chunk to its end and calls onFrame after every frame (it may be
// empty). The frame buffer starts as zeros and is resized and cleared on every header with a new
// size or depth. A file that cannot be opened ends the program through the file manager's message
// as the player's open does.
int zmx_DecodeFile(const char* name, const DecodeOptions& options, const FrameCallback& onFrame);
