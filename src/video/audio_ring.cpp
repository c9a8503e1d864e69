// The video's sound track. Each audio chunk's payload is copied once into the next of 8 slots,
// which stay pinned while the mixer reads the records in place; every frame shown or dropped
// queues the payloads that arrived since the last one.
#include "video/audio_ring.h"

#include "audio/mixer.h"
#include "audio/sound.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {
struct Ring {
    MemPtr slots[kAudioSlots];
    uint32_t sizes[kAudioSlots];        // payload bytes; a slot's chunk may be larger (see the store)
    uint32_t index = kAudioSlots - 1;   // slot of the newest payload
    uint32_t pending = 0;               // payloads stored since the last feed
    uint8_t stereo = 0;                 // kind of the latest payload; the feed reads every pending one so
} s_ring;

constexpr uint32_t kSlotAlign = 4;
constexpr uint32_t kSlotTag = mem_Tag("zmxa");
constexpr int kLeftChannel = 0;
constexpr int kRightChannel = 1;
constexpr uint32_t kPanCentre = 0;
constexpr uint32_t kPanLeft = 64;
constexpr uint32_t kPanRight = 192;
constexpr uint32_t kFullVolume = 255;

// the record at offset of the slot, if its header and data lie inside the slot and it can be played
const uint8_t* anim_RecordInSlot(const uint8_t* slot, uint32_t size, uint32_t offset) {
    if (!record_HeaderFits(size, offset)) return nullptr;
    const uint8_t* record = slot + offset;
    uint32_t length = record_Length(record);
    if (!audio_PlayableLength(length) || !record_DataFits(size, offset, length)) return nullptr;
    return record;
}

// A record waiting on a video channel in a slot that is rewritten starts from the new bytes at its
// address (a file that keeps the layout of its payloads plays its new sound there). The new payload
// must hold a playable record at each such place, or it is dropped: the waiting record would
// start from bytes that say nothing of where they end.
bool anim_WaitingRecordsStayWhole(const uint8_t* slot, uint32_t held, const uint8_t* payload, uint32_t size) {
    for (int channel : {kLeftChannel, kRightChannel}) {
        for (uint32_t i = 0, n = audio_QueueCount(channel); i < n; ++i) {
            const uint8_t* r = audio_QueuedRecord(channel, i);
            if (r < slot || r >= slot + held) continue;
            if (anim_RecordInSlot(payload, size, uint32_t(r - slot)) == nullptr) return false;
        }
    }
    return true;
}

void anim_SilenceVideoChannels() {
    audio_PlayNow(kLeftChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
    audio_PlayNow(kRightChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
}
}  // namespace

void anim_AllocAudio() {
    s_ring.index = kAudioSlots - 1;
    s_ring.pending = 0;
    for (uint32_t i = 0; i < kAudioSlots; ++i) {
        mem_AllocChunk(&s_ring.slots[i], 0, kSlotAlign, kSlotTag, MEM_MUSTSUCCEED);
        s_ring.sizes[i] = 0;
    }
}

void anim_StoreAudio(uint32_t token, MemPtr* buffer, uint32_t offset, uint32_t size) {
    // a ninth payload before a feed would overwrite a slot whose record may be playing: it is dropped
    if (s_ring.pending == kAudioSlots) return;
    uint32_t slot = (s_ring.index + 1) % kAudioSlots;
    MemPtr* chunk = &s_ring.slots[slot];
    uint32_t held = mem_GetSize(chunk);
    const uint8_t* payload = static_cast<const uint8_t*>(*buffer) + offset;
    if (!anim_WaitingRecordsStayWhole(static_cast<const uint8_t*>(*chunk), held, payload, size)) return;
    // a slot never shrinks: a record playing from it ends where its old length said, and the slot
    // has room again for as long a payload when the ring comes round to it, whatever still plays
    s_ring.stereo = token == kTokenStereo ? 1 : 0;
    s_ring.index = slot;
    mem_Resize(chunk, size < held ? held : size);
    mem_Lock(chunk);
    // the resize may have moved the read buffer
    std::memcpy(*chunk, static_cast<const uint8_t*>(*buffer) + offset, size);
    s_ring.sizes[slot] = size;
    ++s_ring.pending;
}

void anim_FeedAudio() {
    for (; s_ring.pending != 0; --s_ring.pending) {
        if (audio_QueueCount(kLeftChannel) >= kAudioWaitLimit) {
            s_ring.pending = 0;
            return;
        }
        MemPtr* slot = &s_ring.slots[(s_ring.index - s_ring.pending + 1) % kAudioSlots];
        const uint8_t* bytes = static_cast<const uint8_t*>(*slot);
        uint32_t size = s_ring.sizes[slot - s_ring.slots];
        // a payload that does not hold its records is skipped, never read beyond its slot
        const uint8_t* first = anim_RecordInSlot(bytes, size, 0);
        if (first == nullptr) continue;
        if (s_ring.stereo) {
            const uint8_t* second = anim_RecordInSlot(bytes, size, record_Next(0, record_Length(first)));
            if (second == nullptr) continue;
            audio_Queue(kLeftChannel, first, 0, kPanLeft, kFullVolume);
            audio_Queue(kRightChannel, second, 0, kPanRight, kFullVolume);
        } else {
            audio_Queue(kLeftChannel, first, 0, kPanCentre, kFullVolume);
        }
    }
}

void anim_ResetAudio() {
    s_ring.pending = 0;
    s_ring.index = kAudioSlots - 1;
    anim_SilenceVideoChannels();
    for (MemPtr& slot : s_ring.slots)
        if (slot != nullptr) mem_Unlock(&slot);
}

void anim_FreeAudio() {
    anim_SilenceVideoChannels();
    for (uint32_t i = kAudioSlots; i-- > 0;) mem_Free(&s_ring.slots[i]);
    s_ring.pending = 0;
}

void anim_ForgetPendingAudio() { s_ring.pending = 0; }

void anim_SilenceAudio() {
    s_ring.pending = 0;
    anim_SilenceVideoChannels();
    for (MemPtr& slot : s_ring.slots)
        if (slot != nullptr) mem_Unlock(&slot);
}

AudioRingPlace anim_SaveRing() {
    AudioRingPlace place;
    place.index = s_ring.index;
    for (uint32_t i = 0; i < kAudioSlots; ++i) place.capacity[i] = s_ring.slots[i] ? mem_GetSize(&s_ring.slots[i]) : 0;
    return place;
}

void anim_RestoreRing(const AudioRingPlace& place) {
    anim_SilenceAudio();
    s_ring.index = place.index % kAudioSlots;
    // nothing is pinned now, so every slot may take its size
    for (uint32_t i = 0; i < kAudioSlots; ++i)
        if (s_ring.slots[i] != nullptr) {
            mem_Resize(&s_ring.slots[i], place.capacity[i]);
            s_ring.sizes[i] = 0;
        }
}

void anim_RingAfterPayload(AudioRingPlace& place, uint32_t size) {
    place.index = (place.index + 1) % kAudioSlots;
    place.capacity[place.index] = std::max(place.capacity[place.index], size);
}

uint32_t anim_PendingAudio() { return s_ring.pending; }
MemPtr* anim_AudioSlot(uint32_t slot) { return &s_ring.slots[slot % kAudioSlots]; }
void anim_AudioResetForTest() { s_ring = Ring{}; }
