// The sound side of zmx export: the stream's mixer, as the sound device leaves it after start-up,
// fed after every decoded frame and mixed up to the frame's end on the playback clock, written as
// a PCM WAV a window at a time.
#include "export_sound.h"

#include "format/wav.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kBaseRate = 44100;
constexpr uint64_t kWindow = 65536;   // output frames mixed and written at a time

struct ExportSound {
    std::string path;
    uint32_t rate = 0;          // output frames per second
    uint32_t blockSize = 0;     // bytes per output frame
    std::FILE* out = nullptr;
    uint64_t written = 0;       // PCM bytes in the WAV so far
    bool tooLong = false;
    bool failed = false;
    std::vector<uint8_t> window;
} s_export;

// the mixer's output: 16-bit stereo (4 bytes a frame) or 8-bit mono
WavFormat export_WavFormat() {
    uint16_t channels = s_export.blockSize == 4 ? 2 : 1;
    uint16_t blockAlign = uint16_t(s_export.blockSize);
    return {s_export.rate, channels, uint16_t(blockAlign * 8 / channels), blockAlign, s_export.rate * blockAlign};
}

// the file as the export found it before its first byte: empty
void export_Empty() {
    if (s_export.out == nullptr) return;
    std::fflush(s_export.out);
    if (ftruncate(fileno(s_export.out), 0) != 0) s_export.failed = true;
    std::fclose(s_export.out);
    s_export.out = nullptr;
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
    s_export.out = std::fopen(s_export.path.c_str(), "wb");
    if (s_export.out == nullptr) {
        std::fprintf(stderr, "zmx export: cannot write %s\n", s_export.path.c_str());
        return false;
    }
    // the header's sizes are written once the data is all there
    uint8_t header[kWavHeaderBytes] = {};
    if (std::fwrite(header, 1, sizeof header, s_export.out) != sizeof header) s_export.failed = true;
    s_export.window.resize(kWindow * s_export.blockSize);
    return true;
}

bool exportSound_AfterFrame(ZmxStream& stream) {
    if (s_export.out == nullptr) return stream.finishSound() == StreamStatus::Ok;
    // from the frame whose sound a WAV could not hold on, nothing more is mixed
    if (s_export.tooLong || stream.soundLeft() > (kWavMaxDataBytes - s_export.written) / s_export.blockSize) {
        s_export.tooLong = true;
        return stream.dropSound() == StreamStatus::Ok;
    }
    for (uint64_t got = 0;;) {
        if (stream.readSound(s_export.window.data(), kWindow, &got) != StreamStatus::Ok) return false;
        if (got == 0) return true;
        const uint64_t bytes = got * s_export.blockSize;
        if (std::fwrite(s_export.window.data(), 1, bytes, s_export.out) != bytes) s_export.failed = true;
        s_export.written += bytes;
    }
}

void exportSound_Abandon() { export_Empty(); }

bool exportSound_End() {
    if (s_export.path.empty()) return true;
    if (s_export.tooLong) {
        export_Empty();
        std::fprintf(stderr, "zmx export: the sound is too long for a WAV file: %s\n", s_export.path.c_str());
        return false;
    }
    uint8_t header[kWavHeaderBytes];
    wav_WriteHeader(header, export_WavFormat(), uint32_t(s_export.written));
    bool ok = !s_export.failed && s_export.out != nullptr && std::fseek(s_export.out, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, s_export.out) == sizeof header;
    if (s_export.out != nullptr && std::fclose(s_export.out) != 0) ok = false;
    s_export.out = nullptr;
    if (!ok) std::fprintf(stderr, "zmx export: cannot write %s\n", s_export.path.c_str());
    return ok;
}
