// The ring model both sound backends share: what silence is in a format, which ring the device
// plays, and how a lock of a ring splits at its end.
#pragma once

#include "platform/plat_sound.h"

#include <algorithm>
#include <cstdint>

// the byte a silent ring of this format is filled with (8-bit is unsigned)
inline uint8_t soundRing_Silence(const PlatSoundFormat& format) { return format.bitsPerSample == 8 ? 0x80 : 0; }

// the ring the listener hears: a playing secondary, else a playing primary, else none
template <class Ring>
Ring* soundRing_Audible(Ring& primary, Ring& secondary) {
    if (secondary.exists && secondary.playing) return &secondary;
    if (primary.exists && primary.playing) return &primary;
    return nullptr;
}

// true if a lock of bytes from offset lies within a ring of size bytes (it may wrap once)
inline bool soundRing_LockFits(uint32_t size, uint32_t offset, uint32_t bytes) { return offset < size && bytes <= size; }

// the regions of a lock that fits: from offset towards the end, then from the start
inline PlatSoundRegions soundRing_Regions(uint8_t* ring, uint32_t size, uint32_t offset, uint32_t bytes) {
    uint32_t first = std::min(bytes, size - offset);
    return {ring + offset, first, bytes > first ? ring : nullptr, bytes - first};
}
