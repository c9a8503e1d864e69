// The headless backend's sound device: rings whose play position advances with virtual time.
// Everything the device plays is appended to the WAV file named by ZMX_AUDIO_OUT, whose header
// is brought up to date after every append, so that a run that ends anywhere leaves a whole file.
#include "format/wav.h"
#include "platform/headless/headless.h"
#include "platform/plat_sound.h"
#include "platform/sound_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr PlatSoundFormat kDeviceFormat = {22050, 2, 16, 4, 88200};   // the primary's own format
constexpr uint64_t kSlowStartMs = 500;   // how long the sound_slow_start fault keeps a device still

struct Ring {
    bool exists = false;
    bool playing = false;
    std::vector<uint8_t> bytes;
    PlatSoundFormat format{};
    uint64_t startMs = 0;     // virtual time at which it last started playing
    uint32_t startPos = 0;    // its play position then
    uint64_t captured = 0;    // bytes played since then that are in the WAV
};

struct Wav {
    bool opened = false;      // ZMX_AUDIO_OUT has been looked at
    std::FILE* file = nullptr;
    PlatSoundFormat format{};
    uint32_t dataBytes = 0;
};

struct Device {
    bool created = false;
    Ring primary, secondary;
    Ring* heard = nullptr;    // the audible ring at the last change of what plays
    uint64_t stillUntilMs = 0;   // a device slow to start plays nothing before this virtual time
    Wav wav;
} s_snd;

Ring& hl_Ring(PlatSoundBuffer b) { return b == PlatSoundBuffer::Primary ? s_snd.primary : s_snd.secondary; }
const char* hl_BufferName(PlatSoundBuffer b) { return b == PlatSoundBuffer::Primary ? "primary" : "secondary"; }

// the ring the listener hears: a playing secondary, else a playing primary
Ring* hl_Audible() { return soundRing_Audible(s_snd.primary, s_snd.secondary); }

// bytes played since the ring started, in whole frames
uint64_t hl_Played(const Ring& r) {
    if (hl_NowMs() <= r.startMs) return 0;   // a device still starting
    uint64_t bytes = (hl_NowMs() - r.startMs) * r.format.bytesPerSecond / 1000;
    return bytes - bytes % r.format.blockAlign;
}

uint32_t hl_Position(const Ring& r) {
    if (!r.playing) return r.startPos;
    return uint32_t((r.startPos + hl_Played(r)) % r.bytes.size());
}

void hl_WavWriteHeader() {
    const PlatSoundFormat& f = s_snd.wav.format;
    uint8_t h[kWavHeaderBytes];
    wav_WriteHeader(h, {f.rate, f.channels, f.bitsPerSample, f.blockAlign, f.bytesPerSecond}, s_snd.wav.dataBytes);
    std::fseek(s_snd.wav.file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, s_snd.wav.file);
    std::fseek(s_snd.wav.file, 0, SEEK_END);
}

// the WAV takes the format of the first ring heard; what a ring of another format plays is left out
std::FILE* hl_WavFor(const PlatSoundFormat& f) {
    Wav& w = s_snd.wav;
    if (!w.opened) {
        w.opened = true;
        const char* name = std::getenv("ZMX_AUDIO_OUT");
        if (name && *name && (w.file = std::fopen(name, "wb"))) {
            w.format = f;
            hl_WavWriteHeader();
        }
    }
    if (!w.file || w.format.rate != f.rate || w.format.blockAlign != f.blockAlign) return nullptr;
    return w.file;
}

// writes what the audible ring has played since the last catch-up (the ring repeats itself when
// nothing new was written in time, as a real device would play it)
void hl_CatchUp() {
    Ring* r = hl_Audible();
    if (!r) return;
    uint64_t target = hl_Played(*r);
    std::FILE* out = hl_WavFor(r->format);
    const uint64_t size = r->bytes.size();
    while (r->captured < target) {
        uint64_t at = (r->startPos + r->captured) % size;
        uint64_t n = std::min(target - r->captured, size - at);
        if (out) std::fwrite(r->bytes.data() + at, 1, n, out);
        r->captured += n;
        s_snd.wav.dataBytes += uint32_t(out ? n : 0);
    }
    if (out) {
        hl_WavWriteHeader();
        std::fflush(out);
    }
}

// after a ring starts or stops: a ring that has just become audible is heard from now on, not
// from its own start (a primary under a secondary plays unheard all the while)
void hl_TakeHeard() {
    Ring* r = hl_Audible();
    if (r && r != s_snd.heard) r->captured = hl_Played(*r);
    s_snd.heard = r;
}

bool hl_Create() {
    if (hl_TakeFault("sound_missing")) return false;
    s_snd.created = true;
    return true;
}

bool hl_SetLevel(PlatSoundLevel) { return !hl_TakeFault("sound_coop_refused"); }
bool hl_ReadCaps() { return s_snd.created && !hl_TakeFault("sound_caps_fail"); }

bool hl_MakeRing(Ring& r, uint32_t bytes, const PlatSoundFormat& format) {
    hl_CatchUp();
    r = Ring{};
    r.exists = true;
    r.bytes.assign(bytes, soundRing_Silence(format));
    r.format = format;
    hl_TakeHeard();
    return true;
}

bool hl_CreatePrimary() {
    if (hl_TakeFault("sound_primary_fail")) return false;
    return hl_MakeRing(s_snd.primary, kPlatPrimaryBytes, kDeviceFormat);
}

bool hl_SetPrimaryFormat(const PlatSoundFormat& format) {
    if (hl_TakeFault("sound_format_refused")) return false;
    hl_CatchUp();
    Ring& r = s_snd.primary;
    r.format = format;
    std::memset(r.bytes.data(), soundRing_Silence(format), r.bytes.size());   // silent in the new format
    return true;
}

bool hl_CreateSecondary(uint32_t bytes, const PlatSoundFormat& format) {
    if (bytes == 0 || hl_TakeFault("sound_secondary_fail")) return false;
    return hl_MakeRing(s_snd.secondary, bytes, format);
}

void hl_SetPlayback(int32_t, uint32_t, int32_t) {}

PlatSoundAnswer hl_Play(PlatSoundBuffer b) {
    Ring& r = hl_Ring(b);
    if (!r.exists) return PlatSoundAnswer::Failed;
    if (hl_TakeFault("sound_buffer_lost")) return PlatSoundAnswer::Lost;
    if (r.playing) return PlatSoundAnswer::Ok;
    hl_CatchUp();
    // a sound server setting a new stream up: the device stands still for a while
    if (hl_TakeFault("sound_slow_start")) s_snd.stillUntilMs = hl_NowMs() + kSlowStartMs;
    r.playing = true;
    r.startMs = std::max(hl_NowMs(), s_snd.stillUntilMs);
    r.captured = 0;
    hl_TakeHeard();
    hl_Log(std::string("sound play ") + hl_BufferName(b) + " " + std::to_string(r.format.rate) + " " +
           std::to_string(r.format.bitsPerSample) + " " + std::to_string(r.format.channels));
    return PlatSoundAnswer::Ok;
}

void hl_Restore(PlatSoundBuffer) {}

void hl_Stop(PlatSoundBuffer b) {
    Ring& r = hl_Ring(b);
    if (!r.exists || !r.playing) return;
    hl_CatchUp();
    r.startPos = hl_Position(r);
    r.playing = false;
    hl_TakeHeard();
    hl_Log(std::string("sound stop ") + hl_BufferName(b));
}

void hl_Release(PlatSoundBuffer b) {
    hl_Stop(b);
    hl_Ring(b) = Ring{};
    hl_TakeHeard();
}

bool hl_PlayPosition(PlatSoundBuffer b, uint32_t* offset) {
    const Ring& r = hl_Ring(b);
    if (!r.exists || hl_TakeFault("sound_position_fail")) return false;
    hl_CatchUp();
    *offset = hl_Position(r);
    return true;
}

PlatSoundAnswer hl_Lock(PlatSoundBuffer b, uint32_t offset, uint32_t bytes, PlatSoundRegions* regions) {
    Ring& r = hl_Ring(b);
    if (hl_TakeFault("sound_buffer_lost")) return PlatSoundAnswer::Lost;
    const uint32_t size = uint32_t(r.bytes.size());
    if (!r.exists || hl_TakeFault("sound_lock_fail") || !soundRing_LockFits(size, offset, bytes))
        return PlatSoundAnswer::Failed;
    hl_CatchUp();
    *regions = soundRing_Regions(r.bytes.data(), size, offset, bytes);
    return PlatSoundAnswer::Ok;
}

void hl_Unlock(PlatSoundBuffer, const PlatSoundRegions&) {}

bool hl_Started() { return hl_NowMs() >= s_snd.stillUntilMs; }
}

void hl_SoundResetForTest() {
    if (s_snd.wav.file) std::fclose(s_snd.wav.file);
    s_snd = Device{};
}

extern const PlatSound g_hlSound;
const PlatSound g_hlSound = {
    .create = hl_Create,
    .setLevel = hl_SetLevel,
    .readCaps = hl_ReadCaps,
    .createPrimary = hl_CreatePrimary,
    .setPrimaryFormat = hl_SetPrimaryFormat,
    .createSecondary = hl_CreateSecondary,
    .setPlayback = hl_SetPlayback,
    .play = hl_Play,
    .restore = hl_Restore,
    .stop = hl_Stop,
    .release = hl_Release,
    .playPosition = hl_PlayPosition,
    .lock = hl_Lock,
    .unlock = hl_Unlock,
    .started = hl_Started,
};
