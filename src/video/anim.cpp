// Chunk reader and playback: the player's default instance of the reader. Its read buffer ("zmxr")
// and its ring's slots ("zmxa") are chunks of the memory arena, its bytes come through the file
// layer's current file, its sound goes to the mixer's default instance, its picture is g_picture
// and its palette the palette manager's; a fault it reports ends the program with the player's
// message. Around it: the pacing of frames against the playback clock.
#include "video/anim.h"

#include "audio/mixer.h"
#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "sys/pump.h"
#include "video/audio_ring.h"
#include "video/zmx_format.h"

#include <cstring>

namespace {
constexpr uint32_t kIdleRead = 8192;         // read-ahead step while waiting for a frame's due time
constexpr uint32_t kLateLimit = 6;           // the sixth late frame in a row is shown anyway
constexpr uint32_t kKeyLatency = 30;         // a wait longer than this (1/4 s) ends early for a key
constexpr uint32_t kChunkAlign = 4;
constexpr uint32_t kBufferTag = mem_Tag("zmxr");
constexpr uint32_t kSlotTag = mem_Tag("zmxa");

// the reader's chunks in the arena; every failure of the memory manager is fatal there
class ArenaMemory final : public ReaderMemory {
public:
    MemPtr slots[kAudioSlots] = {};
    MemPtr buffer = nullptr;

    MemPtr* pointer(uint32_t chunk) { return chunk == kReadBufferChunk ? &buffer : &slots[chunk]; }
    bool allocate(uint32_t chunk) override {
        mem_AllocChunk(pointer(chunk), 0, kChunkAlign, chunk == kReadBufferChunk ? kBufferTag : kSlotTag,
                       MEM_MUSTSUCCEED);
        if (chunk == kReadBufferChunk) bufferSize = 0;
        return true;
    }
    bool resize(uint32_t chunk, uint32_t size) override {
        mem_Resize(pointer(chunk), size);
        if (chunk == kReadBufferChunk) bufferSize = size;
        return true;
    }
    void release(uint32_t chunk) override { mem_Free(pointer(chunk)); }
    bool held(uint32_t chunk) override { return *pointer(chunk) != nullptr; }
    uint8_t* address(uint32_t chunk) override { return static_cast<uint8_t*>(*pointer(chunk)); }
    uint32_t size(uint32_t chunk) override { return mem_GetSize(pointer(chunk)); }
    void pin(uint32_t chunk, bool pinned) override { pinned ? mem_Lock(pointer(chunk)) : mem_Unlock(pointer(chunk)); }
    void* const* bufferHandle() override { return &buffer; }
    uint64_t bufferRoom() override { return uint64_t(bufferSize) + mem_FreeBytes(); }

private:
    uint32_t bufferSize = 0;
};

// the file layer's current file
class FileLayerSource final : public ReaderSource {
public:
    uint32_t read(uint8_t* out, uint32_t count) override { return file_ReadBlock(out, count); }
    bool seekTo(uint64_t offset) override { return file_SeekTo(offset); }
};

struct Pacing {
    uint32_t dueTime;     // clock value at which the next frame is due
    uint32_t lateCount;   // consecutive late frames
};

ArenaMemory s_memory;
FileLayerSource s_source;
AnimReader s_reader;
Pacing s_pacing{};
AnimWaitBreak s_waitBreak = nullptr;

AnimSink s_sink;   // wiring, not state: the reset for tests keeps it
void (*s_idleWork)() = nullptr;   // done in a frame's wait before the processor is given up (wiring too)

void anim_PictureChanged(void*, uint32_t width, uint32_t height) {
    if (s_sink.pictureChanged) s_sink.pictureChanged(width, height);
}

void anim_PaletteTaken(void*, const uint8_t* rgb) {
    pal_Set();
    if (s_sink.paletteChanged) s_sink.paletteChanged(rgb);
}

// the reader as the player starts with it
void anim_WireReader() {
    s_reader.memory = &s_memory;
    s_reader.source = &s_source;
    s_reader.mixer = &audio_DefaultMixer();
    s_reader.picture = &g_picture;
    s_reader.palette = pal_ImagePalette();
    s_reader.hooks = {.user = nullptr, .pictureChanged = anim_PictureChanged, .paletteTaken = anim_PaletteTaken};
}

AnimReader& anim_Reader() {
    if (s_reader.memory == nullptr) anim_WireReader();
    return s_reader;
}

// the reader's fault as the player reports it; the reader starts clean after it
[[noreturn]] void anim_Fatal() {
    const std::string message = anim_FaultMessage(s_reader.fault);
    s_reader.fault = AnimFault{};
    sys_FatalError(message.c_str());
}

void anim_Check(bool ok) {
    if (!ok) anim_Fatal();
}
}  // namespace

AnimPicture g_picture;

void anim_SetSink(const AnimSink& sink) { s_sink = sink; }

void anim_Open(const char* name) {
    anim_Close();
    AnimReader& r = anim_Reader();
    anim_Check(reader_Allocate(r));
    int64_t size = file_Size(name);
    file_Open(name);
    anim_Check(reader_Start(r, size < 0 ? 0 : uint64_t(size)));
    anim_ResetClock();
}

void anim_ReadAhead(uint32_t n) { anim_Check(reader_ReadAhead(anim_Reader(), n)); }

AnimResult anim_NextFrame(uint8_t* frame) {
    AnimResult result = reader_NextFrame(anim_Reader(), frame);
    if (result == AnimResult::Failed) anim_Fatal();
    return result;
}

namespace {
// waits until the clock is within 3/4 of an interval (rounded up) of due, reading ahead meanwhile
void anim_WaitForDue(uint32_t due, uint32_t interval) {
    uint32_t margin = uint32_t((3 * uint64_t(interval) + 3) / 4);
    while (int32_t(due - margin - sys_ReadClock()) >= 0) {
        anim_ReadAhead(kIdleRead);
        sys_PumpMessages();
        // a key that acts is not kept waiting by a long interval: the frame is shown at once
        // and the key read after it; waits of ordinary frame rates are kept as they are
        if (s_waitBreak && int32_t(due - margin - sys_ReadClock()) > int32_t(kKeyLatency) && s_waitBreak()) break;
        // the clock moves only at ticks: the processor is given up until one comes
        if (int32_t(due - margin - sys_ReadClock()) >= 0) {
            if (s_idleWork) s_idleWork();
            if (int32_t(due - margin - sys_ReadClock()) >= 0) sys_Idle();
        }
    }
}
}  // namespace

void anim_ShowFrame(uint8_t* frame) {
    AnimReader& r = anim_Reader();
    r.frame = frame;
    sys_PumpMessages();
    s_pacing.dueTime += r.interval;
    if (int32_t(s_pacing.dueTime - sys_ReadClock()) <= 0) {
        if (++s_pacing.lateCount < kLateLimit) {
            anim_FeedAudio();
            return;
        }
        s_pacing.dueTime = sys_ReadClock();
    } else {
        anim_WaitForDue(s_pacing.dueTime, r.interval);
    }
    if (s_sink.present) s_sink.present(frame);
    s_pacing.lateCount = 0;
    anim_FeedAudio();
}

void anim_ResetClock() { s_pacing.dueTime = sys_ReadClock(); }
void anim_SetDueTime(uint32_t due) { s_pacing.dueTime = due; }

void anim_HoldFrame(uint32_t shownDue, uint32_t interval) {
    sys_PumpMessages();
    const uint32_t due = shownDue + interval;
    if (int32_t(due - sys_ReadClock()) > 0) anim_WaitForDue(due, interval);
}

void anim_SetWaitBreak(AnimWaitBreak waitBreak) { s_waitBreak = waitBreak; }

void anim_Close() {
    AnimReader& r = anim_Reader();
    const bool open = r.fileOpen;
    // the sound stops, the ring and the read buffer are freed, then the file is closed
    reader_Close(r);
    if (open) file_Close();
}

AnimPosition anim_SavePosition() { return reader_SavePosition(anim_Reader()); }

void anim_RestorePosition(const AnimPosition& position) {
    anim_Check(reader_RestorePosition(anim_Reader(), position, kEnvelopeSize));
}

void anim_ApplyPalette(const uint8_t* palette, uint8_t substitute) {
    reader_ApplyPalette(anim_Reader(), palette, substitute);
}

void anim_SetIdleWork(void (*work)()) { s_idleWork = work; }

uint32_t anim_Depth() { return anim_Reader().depth; }
void anim_SetOutputForm(const DecodeForm& form) { anim_Reader().form = form; }
const DecodeForm& anim_OutputForm() { return anim_Reader().form; }
AnimDecoderState& anim_Decoders() { return anim_Reader().decoders; }
uint32_t anim_Interval() { return anim_Reader().interval; }
uint32_t anim_Extra() { return anim_Reader().extra; }
uint8_t anim_Substitute() { return anim_Reader().substitute; }
uint32_t anim_DueTime() { return s_pacing.dueTime; }
uint32_t anim_LateCount() { return s_pacing.lateCount; }
uint32_t anim_Buffered() { return anim_Reader().buffered; }

void anim_ResetForTest() {
    AudioRing ring = s_reader.ring;   // the ring has a reset of its own
    s_reader = AnimReader{};
    s_reader.ring = ring;
    anim_WireReader();
    s_memory.buffer = nullptr;
    s_pacing = Pacing{};
    g_picture = AnimPicture{};
}

// ---- the default ring ----------------------------------------------------------------------------

void anim_AllocAudio() { anim_Check(ring_Allocate(anim_Reader().ring, s_memory)); }

void anim_StoreAudio(uint32_t token, MemPtr* buffer, uint32_t offset, uint32_t size) {
    AnimReader& r = anim_Reader();
    anim_Check(ring_Store(r.ring, s_memory, *r.mixer, token, buffer, offset, size, r.filePosition - r.currentLength));
}

void anim_FeedAudio() { anim_Check(reader_FeedAudio(anim_Reader())); }

void anim_ResetAudio() {
    AnimReader& r = anim_Reader();
    ring_Reset(r.ring, s_memory, r.mixer);
}

void anim_FreeAudio() {
    AnimReader& r = anim_Reader();
    ring_Free(r.ring, s_memory, r.mixer);
}

void anim_ForgetPendingAudio() { anim_Reader().ring.pending = 0; }

void anim_SilenceAudio() {
    AnimReader& r = anim_Reader();
    ring_Silence(r.ring, s_memory, r.mixer);
}

AudioRingPlace anim_SaveRing() { return ring_Place(anim_Reader().ring, s_memory); }

void anim_RestoreRing(const AudioRingPlace& place) {
    AnimReader& r = anim_Reader();
    anim_Check(ring_Restore(r.ring, s_memory, r.mixer, place));
}
uint32_t anim_PendingAudio() { return anim_Reader().ring.pending; }
MemPtr* anim_AudioSlot(uint32_t slot) { return &s_memory.slots[slot % kAudioSlots]; }

void anim_AudioResetForTest() {
    s_reader.ring = AudioRing{};
    for (MemPtr& slot : s_memory.slots) slot = nullptr;
}
