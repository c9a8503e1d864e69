// Sound device facility: a device object, cooperative levels, and two looping ring buffers (the
// primary, which the device plays directly, and a secondary mixed into it) with a play position,
// locked in up to two regions for writing. The engine mixes ahead of the play position; the
// device plays the ring on its own. While a secondary buffer plays, the device plays it; while
// only the primary plays, the device plays the primary.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPlatPrimaryBytes = 32768;   // the primary buffer's ring size

struct PlatSoundFormat {
    uint32_t rate;             // frames per second
    uint16_t channels;         // 1 or 2
    uint16_t bitsPerSample;    // 8 (unsigned) or 16 (signed little-endian)
    uint16_t blockAlign;       // bytes per frame
    uint32_t bytesPerSecond;   // rate x block align
};

enum class PlatSoundBuffer { Primary, Secondary };
enum class PlatSoundLevel { WritePrimary, Priority };   // cooperative levels
enum class PlatSoundAnswer { Ok, Lost, Failed };        // Lost: restore the buffer, then try again

struct PlatSoundRegions {
    uint8_t* first;
    uint32_t firstBytes;
    uint8_t* second;        // the part past the ring's end, from its start; null when none
    uint32_t secondBytes;
};

struct PlatSound {
    // creates the device object on the default device; false when there is no sound device
    bool (*create)();
    // asks for a cooperative level; false when refused
    bool (*setLevel)(PlatSoundLevel level);
    // reads the device capabilities; false when they cannot be read
    bool (*readCaps)();
    // creates the primary buffer (kPlatPrimaryBytes, the device's own format); false on failure
    bool (*createPrimary)();
    // sets the primary buffer's format; false when refused
    bool (*setPrimaryFormat)(const PlatSoundFormat& format);
    // creates the secondary buffer of that size and format, silent; false on failure
    bool (*createSecondary)(uint32_t bytes, const PlatSoundFormat& format);
    // pan (0 centre), frequency and volume (0 full) of the secondary buffer
    void (*setPlayback)(int32_t pan, uint32_t frequency, int32_t volume);
    // starts the buffer playing in a loop
    PlatSoundAnswer (*play)(PlatSoundBuffer buffer);
    // restores a buffer reported lost
    void (*restore)(PlatSoundBuffer buffer);
    // stops the buffer
    void (*stop)(PlatSoundBuffer buffer);
    // releases the buffer (stopping it first)
    void (*release)(PlatSoundBuffer buffer);
    // the play position in bytes from the ring's start; false when it cannot be read
    bool (*playPosition)(PlatSoundBuffer buffer, uint32_t* offset);
    // locks bytes from offset for writing, wrapping at the ring's end into a second region
    PlatSoundAnswer (*lock)(PlatSoundBuffer buffer, uint32_t offset, uint32_t bytes, PlatSoundRegions* regions);
    // ends a lock; the written bytes are played when the play position reaches them
    void (*unlock)(PlatSoundBuffer buffer, const PlatSoundRegions& regions);
    // false while the device that plays the rings has not yet started at its pace (a sound server
    // may take a while to set a new stream up, and the play position stands still meanwhile); null
    // for a device that plays at once
    bool (*started)();
};
