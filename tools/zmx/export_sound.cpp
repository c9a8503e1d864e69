// The sound side of zmx export: the stream's mixer, as the sound device leaves it after start-up,
// fed after every decoded frame and mixed up to the frame's end on the playback clock, written as
// a PCM WAV a window at a time.
#include "export_sound.h"
#include "zmx.h"

#include "files/output.h"
#include "format/wav.h"

#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kBaseRate = 44100;
constexpr uint64_t kWindow = 65536;   // output frames mixed and written at a time

struct ExportSound {
    std::string path;
    uint32_t rate = 0;          // output frames per second
    uint32_t blockSize = 0;     // bytes per output frame
    Output wav;                 // opened at the start, so that a name that cannot be written fails at once
    uint64_t written = 0;       // PCM bytes in the WAV so far
    bool tooLong = false;
    std::vector<uint8_t> window;
    // a WAV written into a pipe or a device, which cannot go back to its header: its data until the end
    std::vector<uint8_t> held;
} s_export;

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
    s_export.rate = kBaseRate >> options.rateShift;
    s_export.blockSize = options.mono8 ? 1 : 4;
    // without a WAV the records are still played, so that they are checked as the player checks them
    if (s_export.path.empty()) return true;
    // fail now rather than after the whole file has been decoded
    if (!out_Open(s_export.wav, s_export.path)) {
        std::fprintf(stderr, "zmx export: %s\n", zmx_Quoted(s_export.wav.message).c_str());
        return false;
    }
    // the header's sizes are written once the data is all there
    if (!s_export.wav.direct) {
        const uint8_t header[kWavHeaderBytes] = {};
        out_Write(s_export.wav, header, sizeof header);
    }
    s_export.window.resize(kWindow * s_export.blockSize);
    return true;
}

bool exportSound_AfterFrame(ZmxStream& stream) {
    if (s_export.path.empty()) return stream.finishSound() == StreamStatus::Ok;
    // from the frame whose sound a WAV could not hold on, nothing more is mixed
    if (s_export.tooLong || stream.soundLeft() > (kWavMaxDataBytes - s_export.written) / s_export.blockSize) {
        s_export.tooLong = true;
        return stream.dropSound() == StreamStatus::Ok;
    }
    for (uint64_t got = 0;;) {
        if (stream.readSound(s_export.window.data(), kWindow, &got) != StreamStatus::Ok) return false;
        if (got == 0) return true;
        const uint64_t bytes = got * s_export.blockSize;
        if (s_export.wav.direct) s_export.held.insert(s_export.held.end(), s_export.window.begin(), s_export.window.begin() + bytes);
        else out_Write(s_export.wav, s_export.window.data(), bytes);
        s_export.written += bytes;
    }
}

bool exportSound_End() {
    if (s_export.path.empty()) return true;
    if (s_export.tooLong) {
        out_Abandon(s_export.wav);
        std::fprintf(stderr, "zmx export: the sound is too long for a WAV file: %s\n", zmx_Quoted(s_export.path).c_str());
        return false;
    }
    uint8_t header[kWavHeaderBytes];
    wav_WriteHeader(header, export_WavFormat(), uint32_t(s_export.written));
    if (s_export.wav.direct) {
        out_Write(s_export.wav, header, sizeof header);
        out_Write(s_export.wav, s_export.held.data(), s_export.held.size());
    } else if (s_export.wav.error == 0 && out_Seek(s_export.wav, 0, SEEK_SET) == 0) {
        // over the one written first
        out_Write(s_export.wav, header, sizeof header);
    }
    if (s_export.wav.error == 0 && out_Finish(s_export.wav)) return true;
    out_Abandon(s_export.wav);
    std::fprintf(stderr, "zmx export: %s\n", zmx_Quoted(s_export.wav.message).c_str());
    return false;
}

void exportSound_Abandon() {
    if (!s_export.path.empty()) out_Abandon(s_export.wav);
}
