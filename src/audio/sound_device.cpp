// Sound device output.
#include "audio/sound_device.h"

#include "audio/mixer.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "sys/pump.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kBaseRate = 44100;
constexpr uint32_t kLevelOnStart = 2;
constexpr uint32_t kMaxLevel = 3;
constexpr int kPlayAttempts = 100;     // starts of the primary buffer while it answers lost
constexpr uint32_t kWriteGranule = 16; // every write is a multiple of this many bytes
constexpr int32_t kModeNone = 0, kModePrimary = 1, kModeSecondary = 2;
constexpr uint32_t kKindPrimary = 1, kKindSecondary = 2;
constexpr uint8_t kSilence8 = 0x80;     // the centre of unsigned 8-bit samples

constexpr const char* kInstallDirectX = "DirectSound Error - Please Install Direct X5";
constexpr const char* kNoPrimary = "DirectSound unable to create Primary buffer";
constexpr const char* kNoSecondary = "DirectSound unable to Create Secondary buffer";

constexpr uint32_t kFullOutput = 256;

SoundDeviceState s_dev;

constexpr uint32_t kFadeDivisor = 200;   // a pause fades out, a resume in, over 1/200 s

// what the player asks of the output: its volume and a pause
struct Output {
    uint32_t volume = kFullOutput;
    bool paused = false;
    uint32_t fadeInDone = 0;   // frames of the fade-in after a resume already written
    bool fadingIn = false;
    double speed = 1.0;                       // the sound's tempo (the player's speed)
    const AudioStretcher* stretcher = nullptr;
    bool stretching = false;                  // the stretcher holds sound of its own
    std::vector<uint8_t> resampled;           // without a stretcher: what is mixed at another speed
} s_out;

uint32_t audio_FadeFrames() { return std::max<uint32_t>(1, s_dev.format.rate / kFadeDivisor); }

// the gain of frame index of a fade of length frames, in 1/256: rising or falling
int32_t audio_FadeGain(uint32_t index, uint32_t frames, bool rising) {
    const uint32_t step = rising ? index : frames - index;
    return int32_t(std::min<uint64_t>(256, uint64_t(step) * 256 / frames));
}

// scales every sample of a frame by gain (1/256)
void audio_ScaleFrame(uint8_t* frame, int32_t gain) {
    if (s_dev.format.bitsPerSample == 8) {
        for (uint32_t c = 0; c < s_dev.format.channels; ++c)
            frame[c] = uint8_t(kSilence8 + (int32_t(frame[c]) - kSilence8) * gain / 256);
        return;
    }
    for (uint32_t c = 0; c < s_dev.format.channels; ++c) {
        uint8_t* p = frame + 2 * c;
        const int32_t sample = int16_t(uint16_t(p[0] | p[1] << 8));
        const uint16_t scaled = uint16_t(int16_t(sample * gain / 256));
        p[0] = uint8_t(scaled);
        p[1] = uint8_t(scaled >> 8);
    }
}

// mixes (or, while paused, writes silence) into one region of the ring at the output volume; the
// first frames after a resume fade in
void audio_MixOut(uint8_t* dest, uint32_t bytes) {
    const bool eight = s_dev.format.bitsPerSample == 8;
    if (s_out.paused) {
        std::fill_n(dest, bytes, eight ? kSilence8 : uint8_t(0));
        return;
    }
    if (s_out.speed != 1.0 && s_out.stretcher) {
        // another speed: the stretcher mixes what it needs and keeps the pitch
        s_out.stretcher->fill(dest, bytes, s_dev.format, s_out.speed, audio_Mix);
        s_out.stretching = true;
    } else if (s_out.speed != 1.0) {
        // no stretcher in this build: the sound keeps pace with the pictures, its pitch changed
        const uint32_t align = std::max<uint32_t>(1, s_dev.format.blockAlign), frames = bytes / align;
        const uint32_t taken = std::max<uint32_t>(1, uint32_t(frames * s_out.speed));
        s_out.resampled.resize(size_t(taken) * align);
        audio_Mix(s_out.resampled.data(), taken * align);
        for (uint32_t i = 0; i < frames; ++i)
            std::memcpy(dest + size_t(i) * align, s_out.resampled.data() + size_t(uint64_t(i) * taken / frames) * align, align);
    } else {
        if (s_out.stretching) s_out.stretcher->reset();
        s_out.stretching = false;
        audio_Mix(dest, bytes);
    }
    const uint32_t align = std::max<uint32_t>(1, s_dev.format.blockAlign);
    if (s_out.volume < kFullOutput)
        for (uint32_t i = 0; i + align <= bytes; i += align) audio_ScaleFrame(dest + i, int32_t(s_out.volume));
    if (!s_out.fadingIn) return;
    const uint32_t frames = audio_FadeFrames();
    for (uint32_t i = 0; i + align <= bytes && s_out.fadeInDone < frames; i += align)
        audio_ScaleFrame(dest + i, audio_FadeGain(s_out.fadeInDone++, frames, true));
    s_out.fadingIn = s_out.fadeInDone < frames;
}
const PlatSound& snd() { return *plat().sound; }

PlatSoundBuffer audio_FilledBuffer() {
    return s_dev.bufferKind == kKindPrimary ? PlatSoundBuffer::Primary : PlatSoundBuffer::Secondary;
}

void audio_PlayPrimary() {
    for (int i = 0; i < kPlayAttempts; ++i) {
        if (snd().play(PlatSoundBuffer::Primary) != PlatSoundAnswer::Lost) return;   // other failures are ignored
        snd().restore(PlatSoundBuffer::Primary);
    }
}

PlatSoundAnswer audio_Lock(uint32_t offset, uint32_t bytes, PlatSoundRegions* regions) {
    PlatSoundAnswer a = snd().lock(audio_FilledBuffer(), offset, bytes, regions);
    if (a != PlatSoundAnswer::Lost) return a;
    snd().restore(audio_FilledBuffer());
    return snd().lock(audio_FilledBuffer(), offset, bytes, regions);
}
}

PlatSoundFormat audio_OutputFormat() {
    // a rate shift the shift cannot take gives no rate at all, and no device is opened
    uint32_t shift = uint32_t(g_setup.rateShift);
    uint32_t rate = shift < 32 ? kBaseRate >> shift : 0;
    uint16_t align = g_setup.sampleWidth ? 4 : 1;
    uint16_t channels = g_setup.sampleWidth ? 2 : 1;
    return {rate, channels, uint16_t(align * 8 / channels), align, rate * align};
}

void audio_Init() {
    audio_ResetMixer();
    audio_StopAll();
    audio_Start();
    audio_SetLevel(kLevelOnStart);
    s_dev.initialised = true;
}

void audio_Start() {
    audio_Stop();
    // the format is worked out even while inactive, so that the reopening on activation has it
    s_dev.format = audio_OutputFormat();
    audio_SetOutputWidth(g_setup.sampleWidth != 0);
    if (!g_win.appActive) return;
    audio_DeviceOpen();
}

void audio_Stop() { audio_DeviceClose(); }

void audio_SetLevel(uint32_t level) {
    if (level > kMaxLevel) level = kMaxLevel;
    uint8_t current = audio_OutputLevel();
    if (level == current) return;
    if (level == 0) {
        audio_SetOutputLevel(0);
        audio_Stop();
        return;
    }
    if (current == 0) {
        audio_RestartAll();
        audio_Start();
    }
    audio_SetOutputLevel(uint8_t(level));
}

void audio_Activate() {
    if (s_dev.initialised && audio_OutputLevel() != 0) audio_DeviceRestart();
}

void audio_Service() {
    if (!s_dev.open || s_dev.serviceRunning) return;
    s_dev.serviceRunning = true;
    audio_Fill();
    s_dev.serviceRunning = false;
}

int32_t audio_OutputMode() { return s_dev.modeTaken ? s_dev.outputMode : g_setup.outputMode; }

namespace {
// the device refused the mode: this and every later opening uses the lower one; the setup is left as read
void audio_LowerMode(int32_t mode) {
    s_dev.modeTaken = true;
    s_dev.outputMode = mode;
}
}

void audio_DeviceOpen() {
    if (s_dev.open) return;
    audio_DeviceClose();
    if (audio_OutputMode() == kModeNone || s_dev.format.rate == 0) return;
    if (!s_dev.deviceCreated) {
        if (!snd().create()) sys_SoftwareError(kInstallDirectX);
        s_dev.deviceCreated = true;
        if (audio_OutputMode() == kModePrimary && !snd().setLevel(PlatSoundLevel::WritePrimary))
            audio_LowerMode(kModeSecondary);
        // refused: later openings run without sound; this one goes on
        if (audio_OutputMode() == kModeSecondary && !snd().setLevel(PlatSoundLevel::Priority))
            audio_LowerMode(kModeNone);
        if (!snd().readCaps()) sys_SoftwareError(kInstallDirectX);
    }
    if (!s_dev.primary) {
        if (!snd().createPrimary()) sys_SoftwareError(kNoPrimary);
        s_dev.primary = true;
        if (!snd().setPrimaryFormat(s_dev.format)) audio_LowerMode(kModeSecondary);
        s_dev.ringSize = kRingBytes;
        s_dev.writeOffset = 0;
        audio_PlayPrimary();
    }
    if (audio_OutputMode() == kModePrimary) {
        s_dev.bufferKind = kKindPrimary;
        s_dev.open = true;
        return;
    }
    if (!snd().createSecondary(kRingBytes, s_dev.format)) sys_SoftwareError(kNoSecondary);
    s_dev.secondary = true;
    s_dev.ringSize = kRingBytes;
    PlatSoundRegions r;
    if (snd().lock(PlatSoundBuffer::Secondary, 0, kRingBytes, &r) == PlatSoundAnswer::Ok) {
        // silent in the output format: 8-bit samples are unsigned, and a zero byte is full scale
        const uint8_t silence = s_dev.format.bitsPerSample == 8 ? kSilence8 : 0;
        std::fill_n(r.first, r.firstBytes, silence);
        if (r.second) std::fill_n(r.second, r.secondBytes, silence);
        snd().unlock(PlatSoundBuffer::Secondary, r);
    }
    snd().setPlayback(0, s_dev.format.rate, 0);
    snd().play(PlatSoundBuffer::Secondary);
    s_dev.writeOffset = 0;
    s_dev.bufferKind = kKindSecondary;
    s_dev.open = true;
}

void audio_DeviceClose() {
    if (s_dev.secondary) {
        snd().stop(PlatSoundBuffer::Secondary);
        snd().release(PlatSoundBuffer::Secondary);
        s_dev.secondary = false;
    }
    if (s_dev.primary) {
        snd().stop(PlatSoundBuffer::Primary);
        snd().release(PlatSoundBuffer::Primary);
        s_dev.primary = false;
    }
    s_dev.open = false;
    s_dev.bufferKind = 0;
}

void audio_DeviceRestart() {
    audio_DeviceClose();
    audio_DeviceOpen();
}

void audio_Fill() {
    uint32_t play;
    if (!snd().playPosition(audio_FilledBuffer(), &play)) {
        audio_DeviceRestart();
        // the position of the new buffer; when that cannot be read either, the next service tries
        if (!s_dev.open || !snd().playPosition(audio_FilledBuffer(), &play)) return;
    }
    const int32_t perSecond = int32_t(s_dev.format.bytesPerSecond);
    const int32_t ring = int32_t(s_dev.ringSize);
    int32_t lead = int32_t(s_dev.writeOffset) - int32_t(play);
    if (lead >= ring / 2) lead -= ring;
    if (lead < -(ring / 2)) lead += ring;
    int32_t want = (perSecond / 6 - lead) & ~int32_t(kWriteGranule - 1);
    if (want < (perSecond >> 7)) return;   // less than 1/128 s is missing
    PlatSoundRegions r;
    if (audio_Lock(s_dev.writeOffset, uint32_t(want), &r) != PlatSoundAnswer::Ok) return;
    audio_MixOut(r.first, r.firstBytes);
    uint32_t w = s_dev.writeOffset + r.firstBytes;
    if (r.second) {
        s_dev.ringSize = w;   // the end of the first region is the ring's true end
        audio_MixOut(r.second, r.secondBytes);
        w = r.secondBytes;
    }
    if (w == s_dev.ringSize) w = 0;
    s_dev.writeOffset = w;
    snd().unlock(audio_FilledBuffer(), r);
}

bool audio_DeviceStarted() { return !s_dev.open || !snd().started || snd().started(); }

void audio_SetStretcher(const AudioStretcher* stretcher) { s_out.stretcher = stretcher; }
void audio_SetSpeed(double speed) { s_out.speed = speed; }
void audio_ResetStretcher() {
    if (s_out.stretching && s_out.stretcher) s_out.stretcher->reset();
}

void audio_SetOutputVolume(uint32_t volume) { s_out.volume = std::min(volume, kFullOutput); }
uint32_t audio_OutputVolume() { return s_out.volume; }
void audio_SetPaused(bool paused) {
    if (paused == s_out.paused) return;
    s_out.paused = paused;
    s_out.fadingIn = !paused;
    s_out.fadeInDone = 0;
    if (!paused || !s_dev.open) return;
    // the device plays on what was mixed ahead: its last frames fade out, so that the sound does not
    // stop with a click; when too little is ahead of the play position it simply stops there
    uint32_t play;
    if (!snd().playPosition(audio_FilledBuffer(), &play)) return;
    const uint32_t align = std::max<uint32_t>(1, s_dev.format.blockAlign);
    const uint32_t frames = audio_FadeFrames(), bytes = frames * align, ring = s_dev.ringSize;
    if (ring == 0) return;
    const uint32_t lead = (s_dev.writeOffset + ring - play) % ring;
    if (lead <= 2 * bytes) return;
    PlatSoundRegions r;
    if (audio_Lock((s_dev.writeOffset + ring - bytes) % ring, bytes, &r) != PlatSoundAnswer::Ok) return;
    uint32_t index = 0;
    for (uint32_t i = 0; i + align <= r.firstBytes; i += align) audio_ScaleFrame(r.first + i, audio_FadeGain(index++, frames, false));
    if (r.second)
        for (uint32_t i = 0; i + align <= r.secondBytes; i += align) audio_ScaleFrame(r.second + i, audio_FadeGain(index++, frames, false));
    snd().unlock(audio_FilledBuffer(), r);
}
bool audio_Paused() { return s_out.paused; }

SoundDeviceState audio_DeviceState() { return s_dev; }
void audio_DeviceResetForTest() {
    s_dev = SoundDeviceState{};
    s_out = Output{};
}
