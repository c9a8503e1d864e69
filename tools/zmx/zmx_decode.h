// The engine run headless over a whole ZMX file for the zmx tool: every chunk read and acted on
// by the engine's own reader, every frame decoded, nothing paced, dropped or looped.
#pragma once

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
};

// returns false to stop the run (the callback has reported why)
using FrameCallback = std::function<bool(const DecodedFrame&)>;

// starts what the engine's reader needs: the memory arena and the file manager, failures fatal
void zmx_StartEngine();
// bytes per pixel of a frame buffer form (15 and 16 both take 2)
uint32_t zmx_BytesPerPixel(uint32_t depth);
// true for the forms that 24-bit sections can be decoded into: 32, 24, 16, 15
bool zmx_IsTrueColourForm(uint32_t depth);
// the frame chunks of FILE, counted from the chunk envelopes alone (for a progress line); 0 when
// the file cannot be read
uint64_t zmx_CountFrames(const char* name);
// decodes FILE from its first chunk to its end; 24-bit sections in the form form24 (32, 24, 16 or
// 15); calls onFrame after every frame (it may be empty) and afterFrame for the sound side.
// The frame buffer starts as zeros and is resized and cleared on every header with a new size or
// depth. A malformed file ends the program through the engine's fatal path (exit code 1).
// Returns 0; 1 when a callback stopped the run; 2 when a 24-bit section meets a form24 of 8.
int zmx_DecodeFile(const char* name, uint32_t form24, const FrameCallback& onFrame);
