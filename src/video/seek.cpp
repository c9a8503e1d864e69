// Seeking. Snapshots live outside the memory arena in a budget of their own, so that a long video
// cannot starve the reader; 32-bit frames whose fourth bytes are all zero are kept in three bytes
// a pixel. Besides the snapshots the player takes as it plays, an index reader of its own (a reader
// instance over its own file handle, memory, frame buffer and decoder state) decodes ahead while the
// player waits for a frame's time, so that after a short while every part of the file has a
// snapshot near it. The length scan walks the chunk envelopes with the one walker.
#include "video/seek.h"

#include "display/palette.h"
#include "files/file.h"
#include "format/bytes.h"
#include "format/sound_record.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/block_memory.h"
#include "video/chunks.h"
#include "video/decode.h"
#include "video/handle_source.h"
#include "video/reader.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kSnapshotExtra = 2048;   // what a snapshot holds besides its pixels, roughly
constexpr uint32_t kMaxIndexChunk = 16u << 20;   // a larger chunk stops the index (the reader judges it)
constexpr uint32_t kSoundShiftLimit = 16;        // a first record of a higher rate shift says nothing of the rate
// the changes of interval the length scan keeps (16 bytes each): past them the frames' times follow
// the last one kept, so that no table grows with a file of ever-changing headers
constexpr size_t kMaxRuns = 65536;

struct Snapshot {
    bool held = false;
    bool packed = false;        // 32-bit pixels kept as three bytes
    uint32_t frameSize = 0;
    AnimPosition position{};
    AnimDecoderState decoders{};
    AudioRingPlace ring{};      // where the sound ring stands, so that its slots go on as when playing
    uint8_t palette[kPaletteBytes] = {};
    std::unique_ptr<uint8_t[]> pixels;
};

// the index reader: a reader of its own over its own handle, memory, picture, palette, frame
// buffer and decoder state, passing the sound over
struct IndexReader {
    explicit IndexReader(int32_t handle) : source(handle) {
        reader.memory = &memory;
        reader.source = &source;
        reader.picture = &picture;
        reader.palette = palette;
        reader.skipAudio = true;
    }
    HandleSource source;
    BlockMemory memory;
    AnimPicture picture{};
    uint8_t palette[kPaletteBytes] = {};
    AnimReader reader;
};

struct Indexer {
    bool started = false;
    bool done = false;          // the end of the file, a fault, the budget or a header: nothing more to do
    int32_t handle = -1;
    uint32_t decoded = 0;       // frames decoded
    std::unique_ptr<IndexReader> in;
    AudioRingPlace ring{};      // the ring's place as the player's stores would leave it
    uint32_t audioSinceFrame = 0;   // payloads since the last frame (a ninth is dropped, as the ring drops it)
    std::vector<uint8_t> frame;
};

// a stretch of frames with one interval: from a header to the next header of another interval
struct Run {
    uint32_t firstFrame;
    uint32_t interval;      // playback-clock units per frame
    uint64_t startUnits;    // the clock units before its first frame
};

struct Seeker {
    SeekLength length{};
    SeekSound sound{};
    std::string name;               // the file scanned
    uint64_t fileSize = 0;
    uint32_t step = kSeekMinStep;
    size_t held = 0;
    std::vector<Snapshot> slots;    // slot i holds the state after i x step frames
    std::vector<Run> runs;          // in order; the first starts at frame 0
    SeekFrameNeed need{};           // the frame a snapshot to be put back needs (SeekOutcome::FrameSize)
    Indexer index;
} s_seek;

// true when every fourth byte of a 32-bit frame is zero
bool seek_Packable(const uint8_t* frame, uint32_t size) {
    if (size % 4) return false;
    for (uint32_t i = 3; i < size; i += 4)
        if (frame[i]) return false;
    return true;
}

size_t seek_Bytes(const Snapshot& s) { return s.packed ? size_t(s.frameSize) / 4 * 3 : s.frameSize; }

// the slot table, sized on the first snapshot so that every snapshot of the file fits the budget
// (at the size the first one takes: packed or not)
void seek_SizeSlots(uint32_t frameSize, bool packed) {
    if (!s_seek.slots.empty()) return;
    const size_t each = (packed ? size_t(frameSize) / 4 * 3 : size_t(frameSize)) + kSnapshotExtra;
    const size_t fit = std::max<size_t>(1, kSeekBudget / each);
    const uint32_t frames = std::max<uint32_t>(1, s_seek.length.frames);
    s_seek.step = std::max<uint32_t>(kSeekMinStep, uint32_t((frames + fit - 1) / fit));
    s_seek.slots.resize(frames / s_seek.step + 1);
}

// keeps a snapshot for the state after decoded frames; false when the budget is spent
bool seek_Store(uint32_t decoded, const uint8_t* frame, uint32_t frameSize, const AnimPosition& position,
                const AnimDecoderState& decoders, const AudioRingPlace& ring, const uint8_t* palette) {
    if (s_seek.slots.empty()) seek_SizeSlots(frameSize, seek_Packable(frame, frameSize));
    if (decoded % s_seek.step) return true;
    const uint32_t slot = decoded / s_seek.step;
    if (slot >= s_seek.slots.size()) return true;
    Snapshot& s = s_seek.slots[slot];
    if (s.held && s.frameSize == frameSize) return true;
    const bool packed = seek_Packable(frame, frameSize);
    const size_t bytes = packed ? size_t(frameSize) / 4 * 3 : frameSize;
    const size_t before = s.held ? seek_Bytes(s) : 0;
    if (s_seek.held - before + bytes > kSeekBudget) return false;
    s_seek.held -= before;
    s.pixels.reset(new uint8_t[bytes]);
    if (packed) {
        uint8_t* out = s.pixels.get();
        for (uint32_t i = 0; i < frameSize; i += 4, out += 3) std::memcpy(out, frame + i, 3);
    } else {
        std::memcpy(s.pixels.get(), frame, frameSize);
    }
    s.held = true;
    s.packed = packed;
    s.frameSize = frameSize;
    s.position = position;
    s.decoders = decoders;
    s.ring = ring;
    std::memcpy(s.palette, palette, kPaletteBytes);
    s_seek.held += bytes;
    return true;
}

// the bytes a pixel of the snapshot's frame buffer takes (0 for one of no picture)
uint32_t seek_BytesPerPixel(const Snapshot& s) {
    const uint32_t pixels = s.position.picture.width * s.position.picture.height;
    return pixels ? s.frameSize / pixels : 0;
}

void seek_Unpack(const Snapshot& s, uint8_t* frame) {
    if (!s.packed) {
        std::memcpy(frame, s.pixels.get(), s.frameSize);
        return;
    }
    const uint8_t* in = s.pixels.get();
    for (uint32_t i = 0; i < s.frameSize; i += 4, in += 3) {
        std::memcpy(frame + i, in, 3);
        frame[i + 3] = 0;
    }
}

void seek_StopIndex() {
    s_seek.index.in.reset();
    file_CloseReader(s_seek.index.handle);
    s_seek.index.handle = -1;
    s_seek.index.done = true;
    std::vector<uint8_t>().swap(s_seek.index.frame);
}

// the index reader starts where the first snapshot (the state at the open) stands
bool seek_StartIndex() {
    Indexer& x = s_seek.index;
    x.started = true;
    if (s_seek.slots.empty() || !s_seek.slots[0].held) return false;
    const Snapshot& s = s_seek.slots[0];
    x.handle = file_OpenReader(s_seek.name.c_str());
    if (x.handle < 0) return false;
    x.in = std::make_unique<IndexReader>(x.handle);
    AnimReader& r = x.in->reader;
    x.frame.resize(s.frameSize);
    seek_Unpack(s, x.frame.data());
    r.decoders = s.decoders;
    x.ring = s.ring;
    x.audioSinceFrame = 0;
    // true colour in the form of the first snapshot, which is the player's for this part of the file
    const uint32_t bytesPerPixel = seek_BytesPerPixel(s);
    r.form = bytesPerPixel >= 3 ? DecodeForm{.depth = bytesPerPixel * 8, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}}
                                : anim_OutputForm();
    std::memcpy(x.in->palette, s.palette, kPaletteBytes);
    if (!reader_Allocate(r)) return false;
    r.fileSize = s_seek.fileSize;
    r.fileOpen = true;
    if (!reader_RestorePosition(r, s.position, kEnvelopeSize)) return false;
    x.decoded = 0;
    return true;
}

// one frame further; false when the index goes no further
bool seek_IndexFrame() {
    Indexer& x = s_seek.index;
    AnimReader& r = x.in->reader;
    r.frame = x.frame.data();
    for (;;) {
        // a header may change the picture the snapshots are taken of, and a larger chunk is left to the player
        if (r.filePosition >= r.fileSize || r.nextToken == kTokenHeader || r.nextLength > kMaxIndexChunk) return false;
        if (reader_ReadChunk(r) == 0) return false;
        const uint32_t token = reader_CurrentToken(r);
        // the index keeps no sound, but its snapshots say where the ring would stand
        if ((token == kTokenMono || token == kTokenStereo) && x.audioSinceFrame < kAudioSlots) {
            ring_AfterPayload(x.ring, r.currentLength - kEnvelopeSize);
            ++x.audioSinceFrame;
        }
        const AnimChunk step = reader_DispatchChunk(r);
        if (step == AnimChunk::Failed || !reader_ConsumeChunk(r)) return false;
        if (step == AnimChunk::Frame) break;
    }
    ++x.decoded;
    x.audioSinceFrame = 0;
    return seek_Store(x.decoded, x.frame.data(), uint32_t(x.frame.size()), reader_SavePosition(r), r.decoders, x.ring,
                      x.in->palette);
}
}

SeekLength seek_Scan(const char* name) {
    seek_ResetForTest();
    s_seek.name = name;
    const int64_t size = file_FileSize(name);
    const int32_t handle = size <= 0 ? -1 : file_OpenReader(name);
    if (handle < 0) return s_seek.length;
    s_seek.fileSize = uint64_t(size);
    // the walk of a listing: it counts as far as the lengths lead, as the reader reads on
    HandleSource source(handle);
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, source, s_seek.fileSize, 0, true);
    WalkedChunk c;
    AnimFault fault;
    uint64_t units = 0;        // the clock units of the frames counted so far
    uint32_t interval = 0;     // the interval in force
    while (chunk_Next(*walk, c, fault) == WalkStep::Chunk) {
        const uint8_t* record = c.head + kEnvelopeSize;
        if (c.token == kTokenFrame8 || c.token == kTokenFrame24) {
            if (s_seek.runs.empty() || (s_seek.runs.back().interval != interval && s_seek.runs.size() < kMaxRuns))
                s_seek.runs.push_back({s_seek.length.frames, interval, units});
            ++s_seek.length.frames;
            units += interval;
        } else if ((c.token == kTokenMono || c.token == kTokenStereo) && s_seek.sound.channels == 0) {
            if (c.length >= kEnvelopeSize + kRecordHeader && record[kRecordRateShiftAt] < kSoundShiftLimit) {
                s_seek.sound.channels = c.token == kTokenStereo ? 2 : 1;
                s_seek.sound.rate = kRecordBaseRate >> record[kRecordRateShiftAt];
            }
        } else if (c.token == kTokenHeader && c.length >= kHeaderMinLength) {
            // every header sets the interval of the frames after it
            interval = bytes_Read32(c.head + kHeaderInterval);
            if (s_seek.length.interval == 0) s_seek.length.interval = interval;
        }
    }
    file_CloseReader(handle);
    return s_seek.length;
}

SeekLength seek_Length() { return s_seek.length; }
SeekSound seek_Sound() { return s_seek.sound; }

namespace {
// the run that frame index lies in (the last one for an index past the end); null when no frame
const Run* seek_RunOf(uint32_t index) {
    const auto& runs = s_seek.runs;
    auto after = std::upper_bound(runs.begin(), runs.end(), index, [](uint32_t i, const Run& r) { return i < r.firstFrame; });
    return after == runs.begin() ? nullptr : &*(after - 1);
}

// the clock units from the start to frame index
uint64_t seek_UnitsBefore(uint32_t index) {
    const Run* r = seek_RunOf(index);
    return r ? r->startUnits + uint64_t(index - r->firstFrame) * r->interval : 0;
}

// the first frame after the run (the frame count for the last)
uint32_t seek_RunEnd(const Run& r) {
    const Run* next = &r + 1;
    return next < s_seek.runs.data() + s_seek.runs.size() ? next->firstFrame : s_seek.length.frames;
}
}

uint64_t seek_FrameTimeMs(uint32_t index) { return seek_UnitsBefore(index) * kMsPerSecond / kPlaybackRate; }

uint32_t seek_FrameAt(uint64_t ms) {
    if (s_seek.length.frames == 0 || s_seek.runs.empty()) return 0;
    // the frame whose time has come at ms: ms x 120 / 1000 clock units, in whole intervals of its run
    const uint64_t at = ms * kPlaybackRate;   // clock units times 1000
    const Run* run = &s_seek.runs.front();
    for (const Run& r : s_seek.runs)
        if (r.startUnits * kMsPerSecond <= at) run = &r;
    const uint64_t perFrame = uint64_t(run->interval) * kMsPerSecond;
    const uint64_t index = run->firstFrame + (perFrame ? (at - run->startUnits * kMsPerSecond) / perFrame : 0);
    return uint32_t(std::min<uint64_t>({index, uint64_t(seek_RunEnd(*run)) - 1, uint64_t(s_seek.length.frames) - 1}));
}

uint32_t seek_FrameFrom(uint32_t from, int64_t deltaMs) {
    // whole frames, each taking its own interval, until the stretch would be overrun; a frame of
    // no time ends the walk (it has no place in time)
    uint64_t left = uint64_t(deltaMs < 0 ? -deltaMs : deltaMs) * kPlaybackRate;   // clock units times 1000
    uint32_t at = from;
    while (deltaMs > 0 && at + 1 < s_seek.length.frames) {
        const Run* r = seek_RunOf(at);
        if (!r) break;
        const uint64_t perFrame = uint64_t(r->interval) * kMsPerSecond;
        const uint64_t steps = std::min<uint64_t>(perFrame ? left / perFrame : 0, seek_RunEnd(*r) - at);
        if (steps == 0) break;
        at += uint32_t(steps);
        left -= steps * perFrame;
    }
    while (deltaMs < 0 && at > 0) {
        const Run* r = seek_RunOf(at - 1);
        if (!r) break;
        const uint64_t perFrame = uint64_t(r->interval) * kMsPerSecond;
        const uint64_t steps = std::min<uint64_t>(perFrame ? left / perFrame : 0, at - r->firstFrame);
        if (steps == 0) break;
        at -= uint32_t(steps);
        left -= steps * perFrame;
    }
    return std::min(at, s_seek.length.frames ? s_seek.length.frames - 1 : 0);
}

uint64_t seek_DurationMs() { return seek_FrameTimeMs(s_seek.length.frames); }

void seek_Note(uint32_t decoded, const uint8_t* frame, uint32_t frameSize) {
    if (frameSize == 0) return;
    seek_Store(decoded, frame, frameSize, anim_SavePosition(), anim_Decoders(), anim_SaveRing(), pal_ImagePalette());
}

int64_t seek_Nearest(uint32_t decoded) {
    if (s_seek.slots.empty()) return -1;
    for (int64_t slot = std::min<int64_t>(decoded / s_seek.step, int64_t(s_seek.slots.size()) - 1); slot >= 0; --slot)
        if (s_seek.slots[size_t(slot)].held) return slot * s_seek.step;
    return -1;
}

bool seek_SnapshotPicture(uint32_t decoded, SeekPicture* out) {
    const int64_t at = seek_Nearest(decoded);
    if (at <= 0) return false;
    const Snapshot& s = s_seek.slots[size_t(at / s_seek.step)];
    const AnimPicture& p = s.position.picture;
    const uint32_t pixels = p.width * p.height;
    if (pixels == 0 || s.frameSize % pixels != 0) return false;
    out->decoded = uint32_t(at);
    out->width = p.width;
    out->height = p.height;
    out->bytesPerPixel = s.frameSize / pixels;
    std::memcpy(out->palette, s.palette, kPaletteBytes);
    out->pixels.resize(s.frameSize);
    seek_Unpack(s, out->pixels.data());
    return true;
}

namespace {
// puts the snapshot back into frame (a buffer of its size): the reader, its decoders, the sound
// ring and the palette as they stood
void seek_PutBack(const Snapshot& s, uint8_t* frame) {
    seek_Unpack(s, frame);
    anim_RestorePosition(s.position);
    anim_Decoders() = s.decoders;
    anim_RestoreRing(s.ring);
    anim_ApplyPalette(s.palette, s.position.substitute);
}
}

SeekOutcome seek_DecodeTo(uint32_t target, uint8_t* frame, uint32_t frameSize, uint32_t* decoded) {
    const uint32_t want = target + 1;   // frames decoded once the target is in the frame buffer
    const int64_t nearest = seek_Nearest(want);
    // from where the reader stands when no snapshot lies between it and the target
    if (!(*decoded <= want && int64_t(*decoded) >= nearest)) {
        if (nearest < 0) return SeekOutcome::NoSnapshot;
        const Snapshot& s = s_seek.slots[size_t(nearest / s_seek.step)];
        if (s.frameSize != frameSize) {
            // a part of the file of another picture: the caller gives its frame buffer that size first
            const AnimPicture& p = s.position.picture;
            s_seek.need = {p.width, p.height, seek_BytesPerPixel(s) * 8, s.frameSize};
            return SeekOutcome::FrameSize;
        }
        seek_PutBack(s, frame);
        *decoded = uint32_t(nearest);
    }
    SeekOutcome outcome = SeekOutcome::Reached;
    while (*decoded < want) {
        // only the sound that comes with the target frame is kept; the payloads before it are
        // stored all the same, so that the ring comes to the target's place as playing would
        anim_ForgetPendingAudio();
        AnimResult r = anim_NextFrame(frame);
        if (r == AnimResult::SizeChanged) outcome = SeekOutcome::SizeChanged;
        if (r == AnimResult::EndOfFile) outcome = SeekOutcome::EndOfFile;
        if (r != AnimResult::FrameReady) break;
        ++*decoded;
        seek_Note(*decoded, frame, frameSize);
    }
    return outcome;
}

SeekFrameNeed seek_NeededFrame() { return s_seek.need; }

bool seek_IndexAhead(uint32_t maxFrames) {
    Indexer& x = s_seek.index;
    if (x.done) return false;
    if (!x.started && !seek_StartIndex()) {
        seek_StopIndex();
        return false;
    }
    for (const uint32_t until = x.decoded + maxFrames; x.decoded < until;) {
        if (!seek_IndexFrame()) {
            seek_StopIndex();
            return false;
        }
    }
    return true;
}

uint32_t seek_Indexed() { return s_seek.index.decoded; }
uint32_t seek_Step() { return s_seek.step; }
size_t seek_HeldBytes() { return s_seek.held; }

void seek_ResetForTest() {
    seek_StopIndex();
    s_seek = Seeker{};
}
