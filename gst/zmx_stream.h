// ZMX stream of the GStreamer demuxer: one video read chunk by chunk from memory, every chunk
// checked before it is acted on (a malformed file gives a message, never the engine's fatal path),
// frames decoded by the engine's decoders into the stream's own frame buffer, and the sound track
// mixed by the engine's mixer exactly as `zmx export --wav` mixes it: the payloads kept in a ring of
// 8 slots laid out as the memory manager lays them out, fed after every frame, and the mixer run up
// to the frame's end on the 120 Hz clock.
//
// The engine's decoders and mixer keep their state in static records; every call here takes one
// process-wide lock and brings the stream's own state (last kinds, mixer) in and out, so several
// streams can run in one process at once.
#pragma once

#include "video/decode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t kZmxSoundRate = 22050;      // 44100 >> 1, the export's default rate
inline constexpr uint32_t kZmxSoundFrameBytes = 4;    // 16-bit stereo
inline constexpr uint32_t kZmxSlots = 8;
// the player's arena: no chunk, and no set of sound payloads, larger than this can be held
inline constexpr uint32_t kZmxArenaBytes = 25165824;

struct ZmxSlot {
    uint32_t at = 0;        // offset in the stream's arena
    uint32_t size = 0;      // the chunk's size (may be larger than the payload it holds)
    uint32_t payload = 0;   // payload bytes stored
    bool pinned = false;
};

// Everything of a stream that a copy can keep (a snapshot between two frames).
struct ZmxState {
    uint64_t fileSize = 0;        // 0 when not known (a stream pushed from upstream)
    uint64_t position = 0;        // file offset of the next chunk
    bool started = false;         // the first header has been taken

    // the picture in force
    uint32_t width = 0, height = 0;
    uint32_t depth = 0;           // 8 or 24
    uint32_t interval = 0;        // 1/120 s per frame
    bool pictureChanged = false;  // a header changed width, height or depth since the last frame
    std::vector<uint8_t> frame;   // palette indexes (8-bit) or B, G, R, X (24-bit)
    std::array<uint8_t, 768> palette{};
    uint8_t substitute = 255;     // painted in place of index 255
    AnimDecoderState decoders{};  // what the engine's decoders carry from frame to frame

    // time
    uint64_t frames = 0;          // frames decoded
    uint64_t clockUnits = 0;      // sum of the intervals of the frames decoded
    uint64_t frameStart = 0;      // clockUnits before the last frame decoded
    uint32_t frameInterval = 0;   // that frame's interval

    // sound
    std::array<ZmxSlot, kZmxSlots> slots{};
    uint32_t ringIndex = kZmxSlots - 1;
    uint32_t pending = 0;
    uint8_t stereo = 0;
    uint64_t mixedFrames = 0;           // sound frames mixed

    std::string error;                  // what is wrong, once a check has failed
};

struct ZmxStream : ZmxState {
    std::unique_ptr<uint8_t[]> arena;   // the slots' bytes; the mixer reads records in place
    std::vector<uint8_t> mixer;         // the mixer's state while another stream has the mixer

    ZmxStream();
    ~ZmxStream();
    ZmxStream(const ZmxStream&) = delete;
    ZmxStream& operator=(const ZmxStream&) = delete;
};

// returns the stream to the start of its file (fileSize kept)
void zmxs_Start(ZmxStream& s);
// checks the envelope of the chunk at s.position (available: bytes of it at hand, 8 or fewer at
// the end of a file); its length, or 0 with s.error set
uint32_t zmxs_CheckEnvelope(ZmxStream& s, const uint8_t* envelope, uint32_t available);
// results of zmxs_TakeChunk
enum class ZmxStep { Continue, Frame, Failed };
// acts on the whole chunk at s.position (checked with zmxs_CheckEnvelope) and moves past it
ZmxStep zmxs_TakeChunk(ZmxStream& s, std::span<const uint8_t> chunk);
// bytes of one B, G, R, X picture
uint64_t zmxs_PictureBytes(const ZmxStream& s);
// the frame buffer as B, G, R, X: 8-bit frames through the palette (entry 0 black, 255 white)
void zmxs_FrameToBgrx(const ZmxStream& s, uint8_t* out);
// after each frame the pending sound is fed, then the mixer runs up to the end of the frame: the
// number of sound frames due (mixed by zmxs_MixSound at once or in pieces, 4 bytes each)
uint64_t zmxs_SoundDue(const ZmxStream& s);
// feeds the pending sound and mixes count sound frames into out; false with s.error set when a
// payload holds no sound record. Pieces of one frame's sound give the samples of one mix: a
// channel left idle stays idle until the next feed.
bool zmxs_MixSound(ZmxStream& s, uint8_t* out, uint32_t count);
// A stream's state kept between two frames, from which decoding goes on exactly as from there:
// its fields, the bytes of its sound slots (the mixer's records point into them) and the mixer.
struct ZmxSnapshot {
    ZmxState state;
    std::vector<uint8_t> arena;
    std::vector<uint8_t> mixer;
};
// keeps the stream's state (call it between frames)
void zmxs_Keep(ZmxStream& s, ZmxSnapshot& into);
// puts the stream back where the snapshot was kept
void zmxs_Restore(ZmxStream& s, const ZmxSnapshot& from);
// the memory a snapshot of this stream takes, about
uint64_t zmxs_SnapshotBytes(const ZmxStream& s);

// the message of a file whose first chunk is not a header
std::string zmxs_NotZmx();
