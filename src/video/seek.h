// Seeking: the video's length from a scan of its chunk envelopes, and snapshots of everything that
// carries from one frame to the next (the frame buffer, the reader's position and header values,
// the palette and its substitute, both decoders' state), taken at even intervals within a memory
// budget of their own. A frame is reached exactly by putting back the nearest snapshot at or
// before it and decoding forward from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kSeekBudget = size_t(14) << 20;   // bytes of snapshots per file at most
inline constexpr uint32_t kSeekMinStep = 30;               // frames between snapshots at least

struct SeekLength {
    uint32_t frames;     // frame chunks in the file
    uint32_t interval;   // playback-clock units per frame, from the first header
};

// the sound track as its first record tells: 0 channels when the file has none
struct SeekSound {
    uint32_t channels;   // 1 (one record per chunk) or 2 (left and right)
    uint32_t rate;       // samples per second
};

// walks the chunk envelopes of a file (through the file layer's current file, which it closes):
// the frame count and the frame interval; a file the reader would refuse counts up to the fault.
// Forgets the snapshots of the file before.
SeekLength seek_Scan(const char* name);
// the length and the sound found by the last scan
SeekLength seek_Length();
SeekSound seek_Sound();
// the milliseconds from the start to frame index (0 is the first frame): each frame lasts the
// interval of the header before it
uint64_t seek_FrameTimeMs(uint32_t index);
// the frame shown at a time (clamped to the last frame)
uint32_t seek_FrameAt(uint64_t ms);
// the frame deltaMs on from frame index from (back when negative), in whole frames of their own
// intervals, so that a step of 5 s is always the same frames; clamped to the first and last frame
uint32_t seek_FrameFrom(uint32_t from, int64_t deltaMs);
// the duration in milliseconds
uint64_t seek_DurationMs();
// the reader's state after decoded frames (0: just opened), its frame in frame (frameSize bytes):
// a snapshot is taken when decoded falls on the step and none is held for it
void seek_Note(uint32_t decoded, const uint8_t* frame, uint32_t frameSize);
// the frames decoded in the nearest snapshot at or before decoded, or -1
int64_t seek_Nearest(uint32_t decoded);
// a copy of the picture of the nearest snapshot at or before decoded (nothing of the reader's state
// changes): its pixels as the frame buffer held them, the picture's size, bytes per pixel and
// palette; false when there is none with a picture (the snapshot of the open has none)
struct SeekPicture {
    uint32_t decoded;          // the frames decoded when it was taken: it shows frame decoded - 1
    uint32_t width, height;
    uint32_t bytesPerPixel;    // 1 (palette indexes), 2, 3 or 4
    uint8_t palette[768];      // red, green, blue of each index
    std::vector<uint8_t> pixels;
};
bool seek_SnapshotPicture(uint32_t decoded, SeekPicture* out);

enum class SeekOutcome {
    Reached,
    SizeChanged,   // a header of another size or depth was passed: the caller sizes its frame buffer
                   // for the new picture (cleared) and calls again
    FrameSize,     // the snapshot to start from is of another picture: seek_NeededFrame says which;
                   // the caller sizes its frame buffer for it and calls again
    EndOfFile,
    NoSnapshot,
};
// brings frame index target (from 0) into the frame buffer exactly as playing would: from the
// nearest snapshot, or on from where the reader stands when that is nearer; *decoded counts the
// frames the reader has decoded (in and out); only the sound pending with the target is kept,
// and the sound ring is left where playing would leave it
SeekOutcome seek_DecodeTo(uint32_t target, uint8_t* frame, uint32_t frameSize, uint32_t* decoded);
// the frame buffer a snapshot needs (after SeekOutcome::FrameSize): its picture and the bits per
// pixel it was presented at
struct SeekFrameNeed {
    uint32_t width, height;
    uint32_t depth;       // 8, 24 or 32
    uint32_t frameSize;   // width x height x depth / 8
};
SeekFrameNeed seek_NeededFrame();
// the index reader decodes up to maxFrames frames further, keeping snapshots on the way; false once
// it has reached the end (or anything it cannot go past)
bool seek_IndexAhead(uint32_t maxFrames);
// the frames the index reader has decoded
uint32_t seek_Indexed();
// frames between snapshots for this file
uint32_t seek_Step();
// the bytes the snapshots hold now
size_t seek_HeldBytes();
// returns the module to its start state
void seek_ResetForTest();
