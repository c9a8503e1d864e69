// The video's sound track: audio payloads kept in a ring of 8 pinned slots until the mixer's
// channels 0 and 1 have them queued. The ring is a type over the memory its reader gives it (the
// player's arena for the default instance, an instance's own block for the others), so that the
// slots' rules hold the same in both: a slot stays pinned from its payload to the next header, a
// pinned slot blocks a resize below it, a slot whose record plays keeps its size, and a slot
// rewritten while a record waits in it gives that record the new bytes.
#pragma once

#include "audio/mix.h"
#include "memory/memory.h"
#include "video/chunks.h"

#include <cstdint>

inline constexpr uint32_t kAudioSlots = 8;
inline constexpr uint32_t kAudioWaitLimit = 7;   // the feed adds nothing once channel 0 has this many waiting

// The memory of a reader: chunks 0 to 7 are the ring's slots, chunk 8 the read buffer, allocated in
// that order. An operation that cannot be done returns false with the reason in fault (the
// player's arena never does: its failures are fatal there).
inline constexpr uint32_t kReadBufferChunk = kAudioSlots;
inline constexpr uint32_t kReaderChunks = kAudioSlots + 1;
class ReaderMemory {
public:
    virtual ~ReaderMemory() = default;
    virtual bool allocate(uint32_t chunk) = 0;   // size 0
    virtual bool resize(uint32_t chunk, uint32_t size) = 0;
    virtual void release(uint32_t chunk) = 0;
    virtual bool held(uint32_t chunk) = 0;
    virtual uint8_t* address(uint32_t chunk) = 0;
    virtual uint32_t size(uint32_t chunk) = 0;
    virtual void pin(uint32_t chunk, bool pinned) = 0;
    // the variable that holds the read buffer's address, kept current as the buffer moves
    virtual void* const* bufferHandle() = 0;
    // the largest the read buffer can grow to: its size and the free bytes above it
    virtual uint64_t bufferRoom() = 0;
    AnimFault fault;
};

struct AudioRing {
    uint32_t sizes[kAudioSlots] = {};     // payload bytes; a slot's chunk may be larger (see the store)
    uint64_t offsets[kAudioSlots] = {};   // where in the file each payload's chunk starts
    uint32_t index = kAudioSlots - 1;     // slot of the newest payload
    uint32_t pending = 0;                 // payloads stored since the last feed
    uint8_t stereo = 0;                   // kind of the latest payload; the feed reads every pending one so
};

// the 8 empty slots; the first payload goes to slot 0
bool ring_Allocate(AudioRing& ring, ReaderMemory& memory);
// copies size payload bytes, at offset from the address *base holds (read again after the slot's
// resize, which may move it), into the next slot and pins it; chunkAt is the chunk's place in the file
bool ring_Store(AudioRing& ring, ReaderMemory& memory, AudioMixer& mixer, uint32_t token, void* const* base,
                uint32_t offset, uint32_t size, uint64_t chunkAt);
// queues the pending records on channels 0 and 1; a record without its tag is a fault
bool ring_Feed(AudioRing& ring, ReaderMemory& memory, AudioMixer& mixer, AnimFault& fault);
// silences channels 0 and 1 (of a mixer, if there is one), forgets pending payloads and unpins the slots
void ring_Reset(AudioRing& ring, ReaderMemory& memory, AudioMixer* mixer);
// silences channels 0 and 1 (of a mixer, if there is one) and frees the slots, slot 7 first
void ring_Free(AudioRing& ring, ReaderMemory& memory, AudioMixer* mixer);

// ---- the player's default instance (the default reader's ring, its arena and the mixer's default instance) ----

// allocates the 8 empty slots (before the read buffer, so that only the last slot has a movable
// chunk above it); the first payload goes to slot 0
void anim_AllocAudio();
// copies the size payload bytes at offset in the chunk held by *buffer (a ZMXa or ZMXs payload)
// into the next slot and pins it; *buffer is read after the slot's resize, which may move it
void anim_StoreAudio(uint32_t token, MemPtr* buffer, uint32_t offset, uint32_t size);
// queues the pending records on channels 0 and 1 (called after every frame shown or dropped)
void anim_FeedAudio();
// silences channels 0 and 1, forgets pending payloads and unpins the slots (on every header)
void anim_ResetAudio();
// silences channels 0 and 1 and frees the slots (on close)
void anim_FreeAudio();
// forgets the payloads stored since the last feed (a seek's decoding skips their sound)
void anim_ForgetPendingAudio();
// payloads stored since the last feed
uint32_t anim_PendingAudio();
// the memory pointer of a slot (0 to 7)
MemPtr* anim_AudioSlot(uint32_t slot);
// returns the ring to its start state (freeing nothing: call anim_FreeAudio first)
void anim_AudioResetForTest();
