// The video's sound track. Each audio chunk's payload is copied once into the next of 8 slots,
// which stay pinned while the mixer reads the records in place; every frame shown or dropped
// queues the payloads that arrived since the last one.
#include "video/audio_ring.h"

#include "format/sound_record.h"
#include "video/zmx_format.h"

#include <cstring>
#include <initializer_list>

namespace {
constexpr int kLeftChannel = 0;
constexpr int kRightChannel = 1;
constexpr uint32_t kPanCentre = 0;
constexpr uint32_t kPanLeft = 64;
constexpr uint32_t kPanRight = 192;
constexpr uint32_t kFullVolume = 255;

// the record at offset of the slot, if its header and data lie inside the slot and it can be played
const uint8_t* ring_RecordInSlot(const uint8_t* slot, uint32_t size, uint32_t offset) {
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
bool ring_WaitingRecordsStayWhole(const AudioMixer& m, const uint8_t* slot, uint32_t held, const uint8_t* payload,
                                  uint32_t size) {
    for (int channel : {kLeftChannel, kRightChannel}) {
        for (uint32_t i = 0, n = audio_QueueCount(m, channel); i < n; ++i) {
            const uint8_t* r = audio_QueuedRecord(m, channel, i);
            if (r < slot || r >= slot + held) continue;
            if (ring_RecordInSlot(payload, size, uint32_t(r - slot)) == nullptr) return false;
        }
    }
    return true;
}

void ring_SilenceVideoChannels(AudioMixer& m) {
    audio_PlayNow(m, kLeftChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
    audio_PlayNow(m, kRightChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
}
}  // namespace

bool ring_Allocate(AudioRing& ring, ReaderMemory& memory) {
    ring.index = kAudioSlots - 1;
    ring.pending = 0;
    for (uint32_t i = 0; i < kAudioSlots; ++i) {
        if (!memory.allocate(i)) return false;
        ring.sizes[i] = 0;
    }
    return true;
}

bool ring_Store(AudioRing& ring, ReaderMemory& memory, AudioMixer& mixer, uint32_t token, void* const* base,
                uint32_t offset, uint32_t size, uint64_t chunkAt) {
    // a ninth payload before a feed would overwrite a slot whose record may be playing: it is dropped
    if (ring.pending == kAudioSlots) return true;
    const uint32_t slot = (ring.index + 1) % kAudioSlots;
    const uint32_t held = memory.size(slot);
    const uint8_t* at = memory.address(slot);
    const uint8_t* payload = static_cast<const uint8_t*>(*base) + offset;
    if (!ring_WaitingRecordsStayWhole(mixer, at, held, payload, size)) return true;
    // the record playing from the slot ends where its old length said: the slot keeps that size
    const bool playing = audio_PlaysFrom(mixer, kLeftChannel, at, held) || audio_PlaysFrom(mixer, kRightChannel, at, held);
    ring.stereo = token == kTokenStereo ? 1 : 0;
    ring.index = slot;
    if (!memory.resize(slot, playing && size < held ? held : size)) {
        memory.fault.offset = chunkAt;
        return false;
    }
    memory.pin(slot, true);
    // the resize may have moved the payload's chunk
    if (size != 0) std::memcpy(memory.address(slot), static_cast<const uint8_t*>(*base) + offset, size);
    ring.sizes[slot] = size;
    ring.offsets[slot] = chunkAt;
    ++ring.pending;
    return true;
}

bool ring_Feed(AudioRing& ring, ReaderMemory& memory, AudioMixer& mixer, AnimFault& fault) {
    for (; ring.pending != 0; --ring.pending) {
        if (audio_QueueCount(mixer, kLeftChannel) >= kAudioWaitLimit) {
            ring.pending = 0;
            return true;
        }
        const uint32_t slot = (ring.index - ring.pending + 1) % kAudioSlots;
        const uint8_t* bytes = memory.address(slot);
        const uint32_t size = ring.sizes[slot];
        // a payload that does not hold its records is skipped, never read beyond its slot
        const uint8_t* first = ring_RecordInSlot(bytes, size, 0);
        if (first == nullptr) continue;
        const uint8_t* second = nullptr;
        if (ring.stereo) {
            second = ring_RecordInSlot(bytes, size, record_Next(0, record_Length(first)));
            if (second == nullptr) continue;
        }
        // the mixer takes only tagged records (the player stops on any other)
        for (const uint8_t* r : {first, second}) {
            if (r == nullptr || record_HasTag(r)) continue;
            fault = AnimFault{};
            fault.kind = AnimFaultKind::SoundTag;
            fault.offset = ring.offsets[slot];
            fault.value = size;
            return false;
        }
        if (ring.stereo) {
            audio_Queue(mixer, kLeftChannel, first, 0, kPanLeft, kFullVolume);
            audio_Queue(mixer, kRightChannel, second, 0, kPanRight, kFullVolume);
        } else {
            audio_Queue(mixer, kLeftChannel, first, 0, kPanCentre, kFullVolume);
        }
    }
    return true;
}

void ring_Reset(AudioRing& ring, ReaderMemory& memory, AudioMixer* mixer) {
    ring.pending = 0;
    ring.index = kAudioSlots - 1;
    if (mixer) ring_SilenceVideoChannels(*mixer);
    for (uint32_t i = 0; i < kAudioSlots; ++i)
        if (memory.held(i)) memory.pin(i, false);
}

void ring_Free(AudioRing& ring, ReaderMemory& memory, AudioMixer* mixer) {
    if (mixer) ring_SilenceVideoChannels(*mixer);
    for (uint32_t i = kAudioSlots; i-- > 0;) memory.release(i);
    ring.pending = 0;
}
