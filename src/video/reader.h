// The chunk reader as a type: one video streamed one chunk at a time through a small read
// buffer, its frames decoded into the caller's frame buffer, its sound payloads kept in its audio
// ring for a mixer. An instance owns its state and reports a fault as a value (AnimFault), never
// by exiting; once it has failed, it gives the same fault again. The player's default instance
// (video/anim.h) turns a fault into its fatal message; the seek index, the tools, the library
// and the GStreamer plugin hold instances of their own.
#pragma once

#include "audio/mix.h"
#include "video/audio_ring.h"
#include "video/chunks.h"
#include "video/decode.h"

#include <cstdint>
#include <span>

// The current picture: written by every header chunk, read by the decoders, the display's
// centring and the main loop's display set-up.
struct AnimPicture {
    uint32_t width;    // pixels
    uint32_t height;   // pixels
    uint32_t size;     // width x height, times 3 for 24-bit video
};

enum class AnimResult {
    FrameReady,    // a frame has been decoded into the frame buffer
    SizeChanged,   // a header with a new width, height or depth; no frame decoded
    EndOfFile,
    Failed,        // the reader's fault says why
};

// Results of reader_DispatchChunk.
enum class AnimChunk { Continue, Frame, SizeChanged, Failed };

// the bytes of the file, read in order
class ReaderSource {
public:
    virtual ~ReaderSource() = default;
    // reads up to count bytes at the current position; the number read (fewer at the end of the
    // file; a source that fails sets failed)
    virtual uint32_t read(uint8_t* out, uint32_t count) = 0;
    // moves the position to offset from the start; false when it cannot
    virtual bool seekTo(uint64_t offset) = 0;
    bool failed = false;
};

// what a reader tells its owner as it goes (each may be empty)
struct ReaderHooks {
    void* user = nullptr;
    void (*pictureChanged)(void* user, uint32_t width, uint32_t height) = nullptr;   // after the header's values are set
    void (*paletteTaken)(void* user, const uint8_t* rgb) = nullptr;                  // the palette is in place
};

struct AnimReader {
    // what the owner gives it
    ReaderMemory* memory = nullptr;
    ReaderSource* source = nullptr;
    AudioMixer* mixer = nullptr;      // the sound's mixer (unused while sound is passed over)
    AnimPicture* picture = nullptr;   // the current picture, the owner's record
    uint8_t* palette = nullptr;       // 768 bytes: the image palette a palette chunk fills
    ReaderHooks hooks;
    bool skipAudio = false;           // audio chunks are passed over (the sound is not wanted)

    // its state
    uint8_t* frame = nullptr;         // where the decoders write
    uint32_t depth = 0;               // 8 or 24, from the last header
    uint32_t interval = 0;            // playback-clock units per frame
    uint32_t extra = 0;               // header offset 16, kept
    uint32_t buffered = 0;            // valid bytes in the read buffer (its size)
    uint32_t currentLength = 0;       // 0 when no chunk is current
    uint32_t nextToken = 0, nextLength = 0;
    uint64_t fileSize = 0;
    uint64_t filePosition = 0;        // sum of the lengths of the chunks made current
    bool fileOpen = false;
    uint8_t substitute = 255;         // painted in place of index 255 (255 until the first palette)
    DecodeForm form{};                // the output form of 24-bit frames
    uint32_t headers = 0;             // header chunks taken since the start
    AnimDecoderState decoders{};      // what the decoders carry from frame to frame, and from file to file
    AudioRing ring;
    AnimFault fault;                  // the first fault met
};

// allocates the ring's slots and then the read buffer (as the open does first)
bool reader_Allocate(AnimReader& r);
// the file of fileSize bytes is open at its start in the source: reads its first bytes, acts on
// its header (and a palette right after it)
bool reader_Start(AnimReader& r, uint64_t fileSize);
// appends n file bytes to the read buffer unless that would make it larger than 256 KiB
bool reader_ReadAhead(AnimReader& r, uint32_t n);
// makes the next chunk current (read whole, however large): its length, or 0 at the end of the
// file or on a fault
uint32_t reader_ReadChunk(AnimReader& r);
// drops the current chunk from the read buffer
bool reader_ConsumeChunk(AnimReader& r);
// acts on the current chunk
AnimChunk reader_DispatchChunk(AnimReader& r);
// reads and acts on chunks until a frame is decoded into frame, the size changes or the file ends
AnimResult reader_NextFrame(AnimReader& r, uint8_t* frame);
// the payload of the current chunk, good until the next resize of the reader's memory
std::span<const uint8_t> reader_CurrentPayload(AnimReader& r);
// the token of the current chunk (0 when none is current)
uint32_t reader_CurrentToken(AnimReader& r);
// queues the pending sound records on the mixer
bool reader_FeedAudio(AnimReader& r);
// stops the video's sound, frees the ring and the read buffer; the file is the owner's to close
void reader_Close(AnimReader& r);
// the envelope of the chunk after the current one as the reader checks it before reading it: a
// fault, or none (kind None; the end of the file is no fault)
AnimFault reader_CheckNext(AnimReader& r);
// the bytes the reader reads to make the next chunk current (0 at the end of the file)
uint64_t reader_BytesWanted(const AnimReader& r);

// where the reader stands between two chunks, with what the headers and palettes set: what a
// seek puts back to carry on from there
struct AnimPosition {
    uint64_t filePosition;   // the next chunk's offset in the file
    uint32_t depth, interval, extra;
    uint8_t substitute;
    AnimPicture picture;
};
AnimPosition reader_SavePosition(const AnimReader& r);
// moves the reader to a saved position of the open file: the read buffer is emptied and refilled
// from there with buffered bytes (8 at least: the next envelope), the header's values and the
// picture put back (the palette is the caller's)
bool reader_RestorePosition(AnimReader& r, const AnimPosition& position, uint32_t buffered);
// installs a 768-byte palette as a palette chunk would, with the substitute given
void reader_ApplyPalette(AnimReader& r, const uint8_t* palette, uint8_t substitute);
