// The chunks of a ZMX file: the faults a reader finds in them, as values that carry enough to
// give the player's message and say where, and the one walker over their envelopes that every
// reader of the engine uses (the chunk reader checks each envelope with it; the seek index, the
// tools and the library walk a whole file with it for its facts).
#pragma once

#include "video/zmx_format.h"

#include <cstdint>
#include <string>

enum class AnimFaultKind : uint8_t {
    None,
    NotZmx,           // the first chunk is not a header
    EndsEarly,        // the file ends before the header or palette that the open expects
    NoMark,           // the chunk's fourth byte is not Z
    ShortLength,      // a length below the 8-byte envelope
    PastEnd,          // the chunk runs past the end of the file
    ShortHeader,      // a header chunk below 28 bytes
    ShortPalette,     // a palette chunk below 776 bytes
    Version,          // a header of another version
    NoPixels,         // a picture 0 pixels wide or high
    NotBlocks,        // a picture not made of whole 4x4 blocks
    PictureTooLarge,  // a picture whose frame buffer the arena cannot hold
    ChunkTooLarge,    // a chunk the arena cannot hold beside the sound
    FrameDepth,       // a 24-bit frame in an 8-bit section
    Token,            // a token that is none of the six
    SoundTag,         // a sound record queued without its "SAMP" tag
    Unmovable,        // a sound payload that would move a slot whose sound may play
    OutOfMemory,      // the sound payloads and the chunk need more than the arena
    ReadFailed,       // the source failed to give bytes its size says it has
};

// What is wrong and where. offset is the first byte of the chunk refused.
struct AnimFault {
    AnimFaultKind kind = AnimFaultKind::None;
    uint64_t offset = 0;
    uint32_t token = 0;
    uint32_t length = 0;      // the chunk's length
    uint64_t fileSize = 0;
    uint32_t width = 0, height = 0, depth = 0;   // a header's picture
    uint32_t value = 0;       // a header's version; a payload's bytes
    explicit operator bool() const { return kind != AnimFaultKind::None; }
};

// the token and the length of the chunk envelope at at (8 bytes)
struct ChunkEnvelope {
    uint32_t token;
    uint32_t length;
};
inline ChunkEnvelope chunk_Envelope(const uint8_t* at) {
    return {bytes_Read32(at + kEnvelopeToken), bytes_Read32(at + kEnvelopeLength)};
}

// a width and height the reader takes: not zero, multiples of 4
bool anim_PictureSizeValid(uint32_t width, uint32_t height);
// the largest frame buffer a picture of that size and depth (8 or 24) is presented in
uint64_t anim_LargestFrameBytes(uint32_t width, uint32_t height, uint32_t depth);
// whether that frame buffer fits the memory arena with 1 MiB left for the read buffer and the sound: the reader refuses any
// picture that does not ("ANIMMGR: Picture Too Large"), and so do the tools, through the reader
bool anim_PictureFits(uint32_t width, uint32_t height, uint32_t depth);

// the player's message for the fault, exactly as it reports it (line ends included)
std::string anim_FaultMessage(const AnimFault& fault);
// the message on one line (its line ends left out), then what is wrong and at which byte
std::string anim_FaultText(const AnimFault& fault);

// The envelope at offset of a file of fileSize bytes, as the reader checks it before it reads the
// chunk: the Z mark, a length of at least 8, the chunk inside the file (envelope holds 8 bytes;
// past the end of the file they are zeros, as the reader sees them)
AnimFault chunk_CheckEnvelope(const uint8_t* envelope, uint64_t offset, uint64_t fileSize);

// The checks the reader makes when it acts on a chunk and that its first 28 bytes decide (a
// header's length, version, picture size and fit; a palette's length; the token; a 24-bit frame
// where the header in force is 8-bit): head holds the chunk's first bytes (zeros past its end)
AnimFault chunk_CheckContent(const uint8_t* head, uint64_t offset, uint32_t length, uint32_t depthInForce);

// ---- the walk ----------------------------------------------------------------------------------

// bytes at any offset of a file whose size is known
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // reads up to count bytes at offset; the number read (fewer at the end or on a failure)
    virtual uint32_t readAt(uint64_t offset, void* out, uint32_t count) = 0;
};

inline constexpr uint32_t kChunkHead = kHeaderMinLength;   // the bytes of each chunk a walk reads

struct WalkedChunk {
    uint64_t offset = 0;
    uint32_t token = 0, length = 0;
    uint8_t head[kChunkHead] = {};   // the chunk's first bytes, zeros past its end
};

// a walk over the envelopes of a file from one chunk to the next, reading a few bytes of each
// (blocks of the file at a time, so that small chunks cost no read each)
struct ChunkWalk {
    ChunkSource* source = nullptr;
    uint64_t fileSize = 0;
    uint64_t at = 0;                 // the next chunk's offset
    uint64_t blockAt = 0;            // the block of the file held
    uint32_t blockBytes = 0;
    uint32_t lastLength = 0;         // of the chunk before: after a small one, a block is read at once
    // a listing's walk, which shows where a file goes wrong: it goes on past a chunk without its Z
    // mark and stops only where the lengths no longer lead on (a length below 8, a chunk past the
    // end of the file, fewer than 8 bytes left)
    bool listing = false;
    uint8_t block[65536];
};

enum class WalkStep { Chunk, End, Fault, ReadFailed };
// starts a walk at offset (a listing's walk with listing)
void chunk_StartWalk(ChunkWalk& walk, ChunkSource& source, uint64_t fileSize, uint64_t offset = 0, bool listing = false);
// the next chunk, its envelope checked (Fault: fault says why, chunk holds what the envelope says;
// ReadFailed: the source failed)
WalkStep chunk_Next(ChunkWalk& walk, WalkedChunk& chunk, AnimFault& fault);
// count bytes at offset into out, zeros past the end of the file; false when the source failed
bool chunk_Peek(ChunkWalk& walk, uint64_t offset, void* out, uint32_t count);

// ---- the facts of a file -----------------------------------------------------------------------

struct ChunkFacts {
    uint32_t width = 0, height = 0, depth = 0, interval = 0;   // of the first header
    uint32_t maxWidth = 0, maxHeight = 0;
    uint64_t largestFrame = 0;     // bytes of the largest frame buffer (true colour at 4 a pixel)
    uint32_t sections = 0;         // headers
    bool has8 = false, has24 = false;   // sections of 8-bit and of 24-bit frames
    uint64_t frames = 0;
    uint64_t duration = 0;         // the frames' intervals added up
    bool variableInterval = false;
    uint32_t soundChunks = 0;
    uint32_t soundChannels = 0;    // 1 or 2, of the first sound chunk whose record can be read
    uint32_t soundRate = 0;        // Hz of its first record
    bool complete = false;         // the walk reached the end of the file
    AnimFault fault;               // what stopped it short, when it stopped at a fault
    bool readFailed = false;       // what stopped it short, when the source failed
};

// every frame as the walk meets it: its number, start, interval and its chunk's offset
using FrameSeen = void (*)(void* user, uint64_t number, uint64_t start, uint32_t interval, uint64_t offset);

// a walk of the whole file for its facts, in steps (so that a caller may stop between them)
struct ChunkScan {
    ChunkWalk walk;
    ChunkFacts facts;
    bool done = false;
    uint32_t depthInForce = 0, intervalInForce = 0;
    uint32_t lastInterval = 0;      // of the frame before
    FrameSeen onFrame = nullptr;
    void* user = nullptr;
};
void chunk_StartScan(ChunkScan& scan, ChunkSource& source, uint64_t fileSize);
// walks up to maxChunks chunks further; true once the walk is done (the end, a fault or a failure)
bool chunk_ScanSome(ChunkScan& scan, uint64_t maxChunks);
