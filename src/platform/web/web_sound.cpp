// The web sound device: two rings in the module's memory, as the desktop has them; the audible
// one (a playing secondary, else a playing primary) is mirrored into the page's AudioWorklet,
// which plays its copy on its own from a frame of the audio clock. Every unlocked region goes to
// the copy, and the play position follows the audio clock, so the engine mixes ahead of what the
// worklet plays exactly as it does on a sound card.
#include "platform/plat_sound.h"
#include "platform/sound_ring.h"
#include "platform/web/web.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr PlatSoundFormat kDeviceFormat = {22050, 2, 16, 4, 88200};   // the primary's own format

struct Ring {
    bool exists = false;
    bool playing = false;
    std::vector<uint8_t> bytes;
    PlatSoundFormat format{};
    double startClock = 0;    // the audio clock, in seconds, at which it last started playing
    uint32_t startPos = 0;    // its play position then
};

struct Device {
    bool created = false;
    bool output = false;      // the page has a sound output
    Ring primary, secondary;
    Ring* heard = nullptr;    // the ring the worklet holds a copy of
} s_snd;

Ring& web_Ring(PlatSoundBuffer b) { return b == PlatSoundBuffer::Primary ? s_snd.primary : s_snd.secondary; }
Ring* web_Audible() { return soundRing_Audible(s_snd.primary, s_snd.secondary); }

// the audio clock, in seconds: the output's, or the page's without one
double web_Clock() { return s_snd.output ? zmxweb_sound_clock() : zmxweb_now() / 1000.0; }

uint32_t web_Position(const Ring& r) {
    if (!r.playing || r.bytes.empty()) return r.startPos;
    const double seconds = web_Clock() - r.startClock;
    if (seconds <= 0) return r.startPos;
    uint64_t played = uint64_t(std::floor(seconds * r.format.bytesPerSecond));
    played -= played % r.format.blockAlign;
    return uint32_t((r.startPos + played) % r.bytes.size());
}

// after a ring starts or stops: the worklet is given the ring heard now, from where it stands
void web_TakeHeard() {
    Ring* r = web_Audible();
    if (r == s_snd.heard) return;
    if (s_snd.output) {
        zmxweb_sound_stop();
        if (r) {
            const uint32_t at = web_Position(*r);
            zmxweb_sound_ring(uint32_t(r->bytes.size()), r->format.rate, r->format.channels, r->format.bitsPerSample);
            zmxweb_sound_write(0, r->bytes.data(), uint32_t(r->bytes.size()));
            r->startClock = zmxweb_sound_start(at);
            r->startPos = at;
        }
    }
    s_snd.heard = r;
}

bool web_Create() {
    if (!s_snd.created) s_snd.output = zmxweb_sound_open() != 0;
    s_snd.created = true;
    return true;
}

bool web_SetLevel(PlatSoundLevel) { return true; }
bool web_ReadCaps() { return s_snd.created; }

bool web_MakeRing(Ring& r, uint32_t bytes, const PlatSoundFormat& format) {
    if (s_snd.heard == &r) {
        if (s_snd.output) zmxweb_sound_stop();
        s_snd.heard = nullptr;
    }
    r = Ring{};
    r.exists = true;
    r.bytes.assign(bytes, soundRing_Silence(format));
    r.format = format;
    web_TakeHeard();
    return true;
}

bool web_CreatePrimary() { return web_MakeRing(s_snd.primary, kPlatPrimaryBytes, kDeviceFormat); }

bool web_SetPrimaryFormat(const PlatSoundFormat& format) {
    Ring& r = s_snd.primary;
    r.format = format;
    std::memset(r.bytes.data(), soundRing_Silence(format), r.bytes.size());
    if (s_snd.heard == &r) {   // heard again from where it stands, in the new format
        s_snd.heard = nullptr;
        r.startPos = web_Position(r);
        web_TakeHeard();
    }
    return true;
}

bool web_CreateSecondary(uint32_t bytes, const PlatSoundFormat& format) {
    if (bytes == 0) return false;
    return web_MakeRing(s_snd.secondary, bytes, format);
}

void web_SetPlayback(int32_t, uint32_t, int32_t) {}

PlatSoundAnswer web_Play(PlatSoundBuffer b) {
    Ring& r = web_Ring(b);
    if (!r.exists) return PlatSoundAnswer::Failed;
    if (r.playing) return PlatSoundAnswer::Ok;
    r.playing = true;
    r.startClock = web_Clock();
    web_TakeHeard();
    return PlatSoundAnswer::Ok;
}

void web_Restore(PlatSoundBuffer) {}

void web_Stop(PlatSoundBuffer b) {
    Ring& r = web_Ring(b);
    if (!r.exists || !r.playing) return;
    r.startPos = web_Position(r);
    r.playing = false;
    web_TakeHeard();
}

void web_Release(PlatSoundBuffer b) {
    web_Stop(b);
    web_Ring(b) = Ring{};
    web_TakeHeard();
}

bool web_PlayPosition(PlatSoundBuffer b, uint32_t* offset) {
    const Ring& r = web_Ring(b);
    if (!r.exists) return false;
    *offset = web_Position(r);
    return true;
}

PlatSoundAnswer web_Lock(PlatSoundBuffer b, uint32_t offset, uint32_t bytes, PlatSoundRegions* regions) {
    Ring& r = web_Ring(b);
    const uint32_t size = uint32_t(r.bytes.size());
    if (!r.exists || !soundRing_LockFits(size, offset, bytes)) return PlatSoundAnswer::Failed;
    *regions = soundRing_Regions(r.bytes.data(), size, offset, bytes);
    return PlatSoundAnswer::Ok;
}

void web_Unlock(PlatSoundBuffer b, const PlatSoundRegions& regions) {
    Ring& r = web_Ring(b);
    if (s_snd.heard != &r || !s_snd.output) return;
    if (regions.first && regions.firstBytes)
        zmxweb_sound_write(uint32_t(regions.first - r.bytes.data()), regions.first, regions.firstBytes);
    if (regions.second && regions.secondBytes) zmxweb_sound_write(0, regions.second, regions.secondBytes);
}
}

extern const PlatSound g_webSound;
const PlatSound g_webSound = {
    .create = web_Create,
    .setLevel = web_SetLevel,
    .readCaps = web_ReadCaps,
    .createPrimary = web_CreatePrimary,
    .setPrimaryFormat = web_SetPrimaryFormat,
    .createSecondary = web_CreateSecondary,
    .setPlayback = web_SetPlayback,
    .play = web_Play,
    .restore = web_Restore,
    .stop = web_Stop,
    .release = web_Release,
    .playPosition = web_PlayPosition,
    .lock = web_Lock,
    .unlock = web_Unlock,
    .started = nullptr,
};
