// The video's sound track: audio payloads kept in a ring of pinned chunks until the mixer's
// channels 0 and 1 have them queued.
#pragma once

#include "memory/memory.h"

#include <cstdint>

inline constexpr uint32_t kAudioSlots = 8;
inline constexpr uint32_t kAudioWaitLimit = 7;   // the feed adds nothing once channel 0 has this many waiting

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
// silences channels 0 and 1, forgets pending payloads and unpins the slots, but keeps the ring's
// place: the slot the next payload goes to and the slots' sizes (a seek, before it goes on)
void anim_SilenceAudio();

// Where the ring stands: the slot of the newest payload and the size of each slot's chunk. A slot
// never shrinks (a shorter payload leaves it its size), so the sizes are the largest payload each
// slot has held since the file was opened, and the place after a given point of a file is the same
// however the player got there; a seek keeps it with its snapshots and puts it back.
struct AudioRingPlace {
    uint32_t index = kAudioSlots - 1;
    uint32_t capacity[kAudioSlots] = {};
};
AudioRingPlace anim_SaveRing();
// silences and unpins as anim_SilenceAudio does, then gives the ring that place
void anim_RestoreRing(const AudioRingPlace& place);
// the place after one more payload of size bytes is stored (for a reader that keeps no sound)
void anim_RingAfterPayload(AudioRingPlace& place, uint32_t size);
// payloads stored since the last feed
uint32_t anim_PendingAudio();
// the memory pointer of a slot (0 to 7)
MemPtr* anim_AudioSlot(uint32_t slot);
// returns the ring to its start state (freeing nothing: call anim_FreeAudio first)
void anim_AudioResetForTest();
