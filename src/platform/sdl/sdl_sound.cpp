// The SDL backend's sound device: SDL's audio callback plays the audible ring and advances its
// play position atomically; the engine writes ahead of that position on the main thread. A lock
// of a ring hands the engine the regions of the ring's own copy, which only the main thread
// touches, so that mixing into it never holds the callback off (the main thread may be put aside
// by a busy machine in the middle of a mix, and the device would then run dry); the unlock
// copies the regions into the ring that the callback reads, holding the callback off only for
// that copy, so that the two never touch the same bytes at once (a fill that fell behind writes
// where the callback reads). The SDL device is
// opened at the audible ring's format the first time a ring plays and then kept open: when no
// ring plays it is paused (SDL plays silence and calls nothing), and the next ring of the same
// format is heard on it again, so that stopping and starting the sound around a display set-up
// neither closes the device nor clicks. Only a ring of another format reopens it.
//
// A new device may take a while before it plays at its pace (a sound server sets its stream up:
// one callback at once to fill its buffer, then none for half a second or more). Playing a ring
// does not wait for that: the first few callbacks of a new device play silence and leave the play
// position where it is, the device reports itself started once they have run, and the engine holds
// its playback clock (not the picture) until then. At the end of the process the device is held
// paused and locked instead of closed: closing joins SDL's sound thread, which sleeps a whole
// buffer between callbacks, and the process's end closes it anyway.
#include "platform/plat_sound.h"
#include "platform/sound_ring.h"
#include "platform/sdl/sdl_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr PlatSoundFormat kDeviceFormat = {22050, 2, 16, 4, 88200};   // the primary's own format
constexpr Uint16 kCallbackFrames = 512;
constexpr uint32_t kStartCallbacks = 4;  // callbacks that show a new device playing at its pace

struct Ring {
    bool exists = false;
    bool playing = false;
    std::vector<uint8_t> bytes;    // what the callback plays
    std::vector<uint8_t> written;  // the engine's copy of it: the regions of a lock lie here
    PlatSoundFormat format{};
    std::atomic<uint32_t> position{0};   // written by the callback, read by the main thread
};

struct Device {
    bool created = false;
    Ring primary, secondary;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};             // what the device was opened with
    Ring* audible = nullptr;          // changed only while the callback is held off
    uint32_t openings = 0;
    std::atomic<uint32_t> callbacks{0};   // counted by the callback since the device opened
    bool ending = false;                  // held paused and locked for the end of the process
} s_snd;

Ring& sdl_Ring(PlatSoundBuffer b) { return b == PlatSoundBuffer::Primary ? s_snd.primary : s_snd.secondary; }

// runs on SDL's audio thread: copies from the ring at the play position, wrapping at its end
void SDLCALL sdl_Callback(void*, Uint8* out, int len) {
    const uint32_t called = s_snd.callbacks.fetch_add(1, std::memory_order_relaxed);
    Ring* r = s_snd.audible;
    // a new device's first callbacks come before it plays at its pace: they get silence and leave
    // the ring where it is, so that what is mixed into it waits, as the pictures do, until it plays
    if (!r || called < kStartCallbacks) {
        std::memset(out, s_snd.spec.silence, std::size_t(len));
        return;
    }
    const uint32_t size = uint32_t(r->bytes.size());
    uint32_t pos = r->position.load(std::memory_order_acquire);
    while (len > 0) {
        uint32_t n = std::min(uint32_t(len), size - pos);
        std::memcpy(out, r->bytes.data() + pos, n);
        out += n;
        len -= int(n);
        pos = (pos + n) % size;
    }
    r->position.store(pos, std::memory_order_release);
}

SDL_AudioSpec sdl_SpecFor(const Ring& r) {
    SDL_AudioSpec spec{};
    spec.freq = int(r.format.rate);
    spec.format = r.format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    spec.channels = Uint8(r.format.channels);
    spec.samples = kCallbackFrames;
    spec.callback = sdl_Callback;
    return spec;
}

void sdl_CloseDevice() {
    if (!s_snd.device) return;
    SDL_CloseAudioDevice(s_snd.device);   // waits for a callback in progress
    s_snd.device = 0;
    s_snd.audible = nullptr;
}

// makes the ring that should be heard the device's; false if SDL refuses to open it
bool sdl_Reroute() {
    Ring* want = soundRing_Audible(s_snd.primary, s_snd.secondary);
    if (want == s_snd.audible && (want || !s_snd.device)) return true;
    if (!want) {
        // nothing plays: the device is paused, not closed (pausing waits for a callback in progress)
        SDL_PauseAudioDevice(s_snd.device, 1);
        SDL_LockAudioDevice(s_snd.device);
        s_snd.audible = nullptr;
        SDL_UnlockAudioDevice(s_snd.device);
        return true;
    }
    SDL_AudioSpec spec = sdl_SpecFor(*want);
    bool sameForm = s_snd.device && spec.freq == s_snd.spec.freq && spec.format == s_snd.spec.format &&
                    spec.channels == s_snd.spec.channels;
    if (!sameForm) {
        sdl_CloseDevice();
        s_snd.callbacks.store(0, std::memory_order_relaxed);   // no callback runs while no device is open
        SDL_AudioSpec have{};
        s_snd.device = SDL_OpenAudioDevice(nullptr, 0, &spec, &have, 0);   // SDL converts to the device's form
        if (!s_snd.device) return false;
        ++s_snd.openings;
        s_snd.spec = spec;
        s_snd.spec.silence = soundRing_Silence(want->format);
    }
    SDL_LockAudioDevice(s_snd.device);
    s_snd.audible = want;
    SDL_UnlockAudioDevice(s_snd.device);
    SDL_PauseAudioDevice(s_snd.device, 0);
    return true;
}

// a ring that plays is heard once the device has called back often enough to play at its pace
bool sdl_Started() {
    return !s_snd.device || !s_snd.audible || s_snd.callbacks.load(std::memory_order_relaxed) >= kStartCallbacks;
}

bool sdl_Create() {
    // a device kept open does not outlive SDL's audio, which closes every device when it ends
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        s_snd.device = 0;
        s_snd.audible = nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    s_snd.created = true;
    return true;
}

bool sdl_SetLevel(PlatSoundLevel) { return s_snd.created; }
bool sdl_ReadCaps() { return s_snd.created && SDL_GetCurrentAudioDriver() != nullptr; }

void sdl_Stop(PlatSoundBuffer b);

void sdl_MakeRing(PlatSoundBuffer b, uint32_t bytes, const PlatSoundFormat& format) {
    sdl_Stop(b);   // the callback never sees a ring being remade
    Ring& r = sdl_Ring(b);
    r.exists = true;
    r.playing = false;
    r.format = format;
    r.bytes.assign(bytes, soundRing_Silence(format));
    r.written = r.bytes;
    r.position.store(0);
}

bool sdl_CreatePrimary() {
    sdl_MakeRing(PlatSoundBuffer::Primary, kPlatPrimaryBytes, kDeviceFormat);
    return true;
}

bool sdl_SetPrimaryFormat(const PlatSoundFormat& format) {
    if (format.rate == 0 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) return false;
    Ring& r = s_snd.primary;
    if (r.playing) return false;
    r.format = format;
    std::fill(r.bytes.begin(), r.bytes.end(), soundRing_Silence(format));
    r.written = r.bytes;
    return true;
}

bool sdl_CreateSecondary(uint32_t bytes, const PlatSoundFormat& format) {
    if (bytes == 0 || format.rate == 0) return false;
    sdl_MakeRing(PlatSoundBuffer::Secondary, bytes, format);
    return true;
}

void sdl_SetPlayback(int32_t, uint32_t, int32_t) {}

PlatSoundAnswer sdl_Play(PlatSoundBuffer b) {
    Ring& r = sdl_Ring(b);
    if (!r.exists) return PlatSoundAnswer::Failed;
    r.playing = true;
    return sdl_Reroute() ? PlatSoundAnswer::Ok : PlatSoundAnswer::Failed;
}

void sdl_Restore(PlatSoundBuffer) {}

void sdl_Stop(PlatSoundBuffer b) {
    Ring& r = sdl_Ring(b);
    if (!r.playing) return;
    r.playing = false;
    sdl_Reroute();
}

void sdl_Release(PlatSoundBuffer b) {
    sdl_Stop(b);
    Ring& r = sdl_Ring(b);
    r.exists = false;
    r.bytes.clear();
    r.bytes.shrink_to_fit();
    r.written.clear();
    r.written.shrink_to_fit();
}

bool sdl_PlayPosition(PlatSoundBuffer b, uint32_t* offset) {
    const Ring& r = sdl_Ring(b);
    if (!r.exists) return false;
    *offset = r.position.load(std::memory_order_acquire);
    return true;
}

PlatSoundAnswer sdl_Lock(PlatSoundBuffer b, uint32_t offset, uint32_t bytes, PlatSoundRegions* regions) {
    Ring& r = sdl_Ring(b);
    const uint32_t size = uint32_t(r.bytes.size());
    if (!r.exists || !soundRing_LockFits(size, offset, bytes)) return PlatSoundAnswer::Failed;
    *regions = soundRing_Regions(r.written.data(), size, offset, bytes);
    return PlatSoundAnswer::Ok;
}

// copies what was written into the regions of a lock into the ring the callback plays
void sdl_Unlock(PlatSoundBuffer b, const PlatSoundRegions& regions) {
    Ring& r = sdl_Ring(b);
    auto copy = [&r](const uint8_t* from, uint32_t bytes) {
        const uintptr_t start = uintptr_t(r.written.data()), at = uintptr_t(from);
        if (!from || bytes == 0 || at < start || at - start + bytes > r.written.size()) return;   // not this ring's
        std::memcpy(r.bytes.data() + (at - start), from, bytes);
    };
    const bool heard = &r == s_snd.audible && s_snd.device;
    if (heard) SDL_LockAudioDevice(s_snd.device);
    copy(regions.first, regions.firstBytes);
    copy(regions.second, regions.secondBytes);
    if (heard) SDL_UnlockAudioDevice(s_snd.device);
}
}

uint32_t sdl_SoundDeviceOpenings() { return s_snd.openings; }

void sdl_HoldSoundForEnd() {
    if (!s_snd.device || s_snd.ending || !SDL_WasInit(SDL_INIT_AUDIO)) return;
    s_snd.ending = true;
    // pausing waits for a callback in progress; the lock, never released (SDL's locks may be
    // taken again by the thread that holds them), keeps the callback from ever running again
    SDL_PauseAudioDevice(s_snd.device, 1);
    SDL_LockAudioDevice(s_snd.device);
}

extern const PlatSound g_sdlSound;
const PlatSound g_sdlSound = {
    .create = sdl_Create,
    .setLevel = sdl_SetLevel,
    .readCaps = sdl_ReadCaps,
    .createPrimary = sdl_CreatePrimary,
    .setPrimaryFormat = sdl_SetPrimaryFormat,
    .createSecondary = sdl_CreateSecondary,
    .setPlayback = sdl_SetPlayback,
    .play = sdl_Play,
    .restore = sdl_Restore,
    .stop = sdl_Stop,
    .release = sdl_Release,
    .playPosition = sdl_PlayPosition,
    .lock = sdl_Lock,
    .unlock = sdl_Unlock,
    .started = sdl_Started,
};
