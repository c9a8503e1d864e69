// The sound side of zmx export: the mixer as the sound device leaves it after start-up, fed after
// every decoded frame and mixed up to the frame's end on the playback clock, written as a PCM WAV.
#include "export_sound.h"
#include "zmx.h"

#include "audio/mixer.h"
#include "files/output.h"
#include "format/wav.h"
#include "setup/settings.h"
#include "video/audio_ring.h"

#include <cstdio>
#include <vector>

namespace {
struct ExportSound {
    std::string path;
    uint32_t rate = 0;          // output frames per second
    uint32_t blockSize = 0;     // bytes per output frame
    uint64_t clockUnits = 0;    // sum of the intervals of the frames decoded so far
    uint64_t mixedFrames = 0;
    bool tooLong = false;
    std::vector<uint8_t> data;  // the PCM data mixed so far
    std::vector<uint8_t> scratch;   // without a WAV: one frame's mix, heard by nobody
    Output wav;                 // opened at the start, so that a name that cannot be written fails at once
} s_export;

constexpr uint32_t kBaseRate = 44100;
constexpr uint32_t kClockRate = 120;              // playback-clock units per second
constexpr uint8_t kStartLevel = 2;                // the level the device sets at start-up

// the mixer's output: 16-bit stereo (4 bytes a frame) or 8-bit mono
WavFormat export_WavFormat() {
    uint16_t channels = s_export.blockSize == 4 ? 2 : 1;
    uint16_t blockAlign = uint16_t(s_export.blockSize);
    return {s_export.rate, channels, uint16_t(blockAlign * 8 / channels), blockAlign, s_export.rate * blockAlign};
}
}  // namespace

bool exportSound_Begin(const ExportSoundOptions& options) {
    if (options.rateShift < 0 || options.rateShift > 4) {
        std::fprintf(stderr, "zmx export: --rate-shift takes 0 to 4\n");
        return false;
    }
    s_export = ExportSound{};
    s_export.path = options.wavPath;
    mis_SetSoundOutput(options.rateShift, options.mono8 ? 0 : 1);
    audio_ResetMixer();
    audio_StopAll();
    audio_SetOutputWidth(!options.mono8);
    audio_SetOutputLevel(kStartLevel);
    s_export.rate = kBaseRate >> options.rateShift;
    s_export.blockSize = audio_BlockSize();
    // without a WAV the records are still played, so that they are checked as the player checks them
    if (s_export.path.empty()) return true;
    // fail now rather than after the whole file has been decoded
    if (!out_Open(s_export.wav, s_export.path)) {
        std::fprintf(stderr, "zmx export: %s\n", zmx_Quoted(s_export.wav.message).c_str());
        return false;
    }
    return true;
}

void exportSound_AfterFrame(uint32_t intervalUnits) {
    anim_FeedAudio();
    s_export.clockUnits += intervalUnits;
    uint64_t target = s_export.clockUnits * s_export.rate / kClockRate;
    uint64_t bytes = (target - s_export.mixedFrames) * s_export.blockSize;
    if (s_export.path.empty()) {
        s_export.scratch.resize(bytes);
        audio_Mix(s_export.scratch.data(), uint32_t(bytes));
        s_export.mixedFrames = target;
        return;
    }
    if (s_export.tooLong || s_export.data.size() + bytes > kWavMaxDataBytes) {
        s_export.tooLong = true;
        return;
    }
    // one call per frame, as the device's service would make it: the busy channels are taken once
    size_t at = s_export.data.size();
    s_export.data.resize(at + bytes);
    audio_Mix(s_export.data.data() + at, uint32_t(bytes));
    s_export.mixedFrames = target;
}

bool exportSound_End() {
    if (s_export.path.empty()) return true;
    if (s_export.tooLong) {
        out_Abandon(s_export.wav);
        std::fprintf(stderr, "zmx export: the sound is too long for a WAV file: %s\n", zmx_Quoted(s_export.path).c_str());
        return false;
    }
    uint8_t header[kWavHeaderBytes];
    wav_WriteHeader(header, export_WavFormat(), uint32_t(s_export.data.size()));
    out_Write(s_export.wav, header, sizeof header);
    out_Write(s_export.wav, s_export.data.data(), s_export.data.size());
    if (out_Finish(s_export.wav)) return true;
    std::fprintf(stderr, "zmx export: %s\n", zmx_Quoted(s_export.wav.message).c_str());
    return false;
}

void exportSound_Abandon() {
    if (!s_export.path.empty()) out_Abandon(s_export.wav);
}
