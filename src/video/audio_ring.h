// The video's sound track: audio payloads kept in a ring of pinned chunks until the mixer's
// channels 0 and 1 have them queued.
#pragma once

#include <cstdint>
#include <span>

// allocates the 8 slots with size 0 and sets the ring index to 7 (on open, before the read buffer)
void anim_AllocAudio();
// copies the payload of a ZMXa (one record) or ZMXs (two records) chunk into the next slot; the
// payload lies in the read buffer, which resizing the slot may move: re-read anim_CurrentPayload()
void anim_StoreAudio(uint32_t token, std::span<const uint8_t> payload);
// queues the pending records on channels 0 and 1 (called after every frame shown or dropped)
void anim_FeedAudio();
// silences channels 0 and 1, forgets pending payloads and unpins the slots (on every header)
void anim_ResetAudio();
// silences channels 0 and 1 and frees the slots (on close)
void anim_FreeAudio();
