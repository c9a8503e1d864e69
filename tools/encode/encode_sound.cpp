// The sound track of the encoder.
#include "encode/encode_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Turns a WAV file, samples handed over in pieces, or a tone frequency into a SoundTrack, then
// cuts that track into one payload per picture frame. A WAV is checked, split into channels as
// floats, resampled and stored as 8-bit values; a tone stores no samples and is computed when a
// payload is built. The track must be set up before frames are asked for. The frame functions
// share one range calculation, so the end test and the payload agree on which samples belong to a
// frame.
constexpr uint32_t kPlaybackUnits = 120;          // frame intervals count 1/120 s
constexpr double kToneAmplitude = 80.0;           // of 127: loud, with room left for mixing
constexpr uint32_t kRecordPad = 1;               // byte 0 of a record, never played
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Chunk sizes in a WAV are 32-bit, hence the 2^32 limit.
constexpr uint64_t kMaxWavBytes = uint64_t(1) << 32;


// resamples with a triangle filter as wide as the rate step (linear interpolation upwards)
std::vector<float> sound_Resample(const std::vector<float>& in, uint32_t from, uint32_t to) {
    if (from == to || in.empty()) return in;
    size_t count = size_t(uint64_t(in.size()) * to / from);
    std::vector<float> out(count);
    double step = double(from) / to;
    // Going down, the triangle widens with the step so that every input sample counts: 44100 to
    // 22050 gives a radius of 2 and weights 0.5, 1, 0.5. Going up, the radius stays 1, and a
    // position of 0.5 takes half of each neighbour.
    double radius = std::max(1.0, step);
    for (size_t i = 0; i < count; ++i) {
        double t = i * step;
        long lo = long(std::ceil(t - radius)), hi = long(std::floor(t + radius));
        double sum = 0, weights = 0;
        for (long k = std::max(0L, lo); k <= hi && k < long(in.size()); ++k) {
            double w = 1.0 - std::fabs(k - t) / radius;
            if (w <= 0) continue;
            sum += w * in[size_t(k)];
            weights += w;
        }
        // Dividing by the weights actually used keeps the level right at both ends of the track,
        // where part of the triangle has no samples under it.
        out[i] = weights > 0 ? float(sum / weights) : 0.0f;
    }
    return out;
}

// Silence, 0.0, becomes 128 and -1.0 becomes 0; 1.0 would become 256, so it is clamped to 255.
uint8_t sound_To8(float v) { return uint8_t(std::clamp(std::lround(v * 128.0f + 128.0f), 0L, 255L)); }
}

uint32_t sound_RateFor(uint32_t sourceRate) {
    // Tries the lowest rate first: 8000 gives 11025, 16000 gives 22050, and 48000 falls through to
    // the base rate.
    for (uint32_t shift = 2; shift > 0; --shift)
        if (sourceRate <= (kRecordBaseRate >> shift)) return kRecordBaseRate >> shift;
    return kRecordBaseRate;
}

bool sound_FromWavBytes(const std::vector<uint8_t>& f, uint32_t rate, bool stereo, SoundTrack& track,
                        std::string& error) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF WAVE header)";
        return false;
    }
    const uint8_t* fmt = nullptr;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= f.size();) {
        uint32_t size = bytes_Read32(f.data() + at + 4);
        const uint8_t* body = f.data() + at + 8;
        size_t room = f.size() - at - 8;
        // The size test guarantees that the 16 bytes read below lie inside the file. The walk
        // stops at the data chunk, so only a fmt chunk in front of it is found.
        if (std::memcmp(f.data() + at, "fmt ", 4) == 0 && size >= 16 && size <= room) fmt = body;
        if (std::memcmp(f.data() + at, "data", 4) == 0) {
            data = body;
            dataSize = std::min<size_t>(size, room);   // a streamed WAV may give no size
            break;
        }
        // A chunk of odd size is followed by a pad byte that its size does not count.
        at += 8 + size_t(size) + (size & 1);
    }
    if (!fmt || !data) {
        error = fmt ? "WAV file without a data chunk" : "WAV file without a usable fmt chunk before its data";
        return false;
    }
    uint16_t format = bytes_Read16(fmt), channels = bytes_Read16(fmt + 2), bits = bytes_Read16(fmt + 14);
    uint32_t sourceRate = bytes_Read32(fmt + 4);
    // The extensible form keeps the real format code in the first two bytes of its sub-format, at
    // offset 24. fmt - 4 is the chunk's size field, which must show that the longer form is
    // present.
    if (format == kFormatExtensible && bytes_Read16(fmt - 4) >= 40) format = bytes_Read16(fmt + 24);
    if (format != kFormatPcm) {
        error = "WAV file is not PCM (format " + std::to_string(format) + ")";
        return false;
    }
    if (bits != 8 && bits != 16) {
        error = "WAV file has " + std::to_string(bits) + "-bit samples; 8 or 16 bits are read";
        return false;
    }
    if (channels < 1 || channels > 2) {
        error = "WAV file has " + std::to_string(channels) + " channels; 1 or 2 are read";
        return false;
    }
    if (sourceRate < 1000 || sourceRate > 192000) {
        error = "WAV file has an unusable rate of " + std::to_string(sourceRate) + " Hz";
        return false;
    }
    size_t frameBytes = size_t(channels) * bits / 8;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames of 4 bytes.
    size_t frames = dataSize / frameBytes;
    std::vector<float> in[2];
    for (int ch = 0; ch < channels; ++ch) in[ch].resize(frames);
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const uint8_t* s = data + i * frameBytes + ch * (bits / 8);
            // 8-bit WAV samples are unsigned around 128, 16-bit ones signed; both end up in -1 to
            // just below 1.
            in[ch][i] = bits == 8 ? (int(s[0]) - 128) / 128.0f : int16_t(bytes_Read16(s)) / 32768.0f;
        }
    if (channels == 2 && !stereo)
        for (size_t i = 0; i < frames; ++i) in[0][i] = (in[0][i] + in[1][i]) * 0.5f;
    if (channels == 1 && stereo) in[1] = in[0];
    // The track is replaced only after every check has passed, so a refused file leaves the
    // caller's track as it was.
    track = SoundTrack{};
    track.rate = rate ? rate : sound_RateFor(sourceRate);
    // Halvings from the base rate: 22050 gives 1 and 11025 gives 2.
    track.rateShift = uint32_t(std::lround(std::log2(double(kRecordBaseRate) / track.rate)));
    track.stereo = stereo;
    for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
        std::vector<float> resampled = sound_Resample(in[ch], sourceRate, track.rate);
        track.channel[ch].resize(resampled.size());
        std::transform(resampled.begin(), resampled.end(), track.channel[ch].begin(), sound_To8);
    }
    return true;
}

bool sound_LoadWav(const std::string& path, uint32_t rate, bool stereo, SoundTrack& track, std::string& error) {
    // only a regular file, read without waiting for a FIFO's writer, and never more than a WAV holds
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxWavBytes) {
        close(fd);
        error = path + (S_ISREG(st.st_mode) ? " is too large for a WAV file" : " is not a regular file");
        return false;
    }
    // From here the stream owns the descriptor and fclose closes both; only when fdopen fails must
    // it be closed by hand.
    FILE* in = fdopen(fd, "rb");
    if (!in) {
        close(fd);
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> file;
    uint8_t piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, in)) > 0 && uint64_t(file.size()) < kMaxWavBytes) file.insert(file.end(), piece, piece + got);
    bool readError = std::ferror(in);
    std::fclose(in);
    if (readError) {
        error = "cannot read " + path;
        return false;
    }
    if (!sound_FromWavBytes(file, rate, stereo, track, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

void sound_StartSamples(SoundTrack& track, uint32_t rate, bool stereo) {
    track = SoundTrack{};
    track.rate = rate;
    track.rateShift = uint32_t(std::lround(std::log2(double(kRecordBaseRate) / rate)));
    track.stereo = stereo;
}

// Both channels of a stereo track grow by the same count, which lets sound_HasFrame look at
// channel 0 alone.
void sound_AppendSamples(SoundTrack& track, const float* const* channels, size_t count) {
    for (int ch = 0; ch < (track.stereo ? 2 : 1); ++ch) {
        std::vector<uint8_t>& out = track.channel[ch];
        const size_t at = out.size();
        out.resize(at + count);
        std::transform(channels[ch], channels[ch] + count, out.begin() + long(at), sound_To8);
    }
}

void sound_MakeTone(double hz, uint32_t rate, bool stereo, SoundTrack& track) {
    track = SoundTrack{};
    track.rate = rate;
    track.rateShift = uint32_t(std::lround(std::log2(double(kRecordBaseRate) / rate)));
    track.stereo = stereo;
    // A frequency above 0 makes the frame functions ignore the channel vectors, and the track then
    // has no end.
    track.toneHz = hz;
}

void sound_FrameRange(const SoundTrack& track, uint32_t interval, uint64_t frame, uint64_t& first, uint64_t& end) {
    // Counted from the start of the track, so rounding never adds up and each frame begins where
    // the last one ended. At 11025 Hz and interval 5 a frame is 459.375 samples: frames 0 to 2 get
    // 459, 459 and 460.
    first = frame * track.rate * interval / kPlaybackUnits;
    end = (frame + 1) * track.rate * interval / kPlaybackUnits;
}

bool sound_HasFrame(const SoundTrack& track, uint32_t interval, uint64_t frame) {
    if (track.toneHz > 0) return true;
    uint64_t first, end;
    sound_FrameRange(track, interval, frame, first, end);
    return first < track.channel[0].size();
}

// The mixer plays L - 1 samples of a record of L bytes: byte 0 is never heard. Each record is
// therefore one byte longer than the frame's share of the track, its byte 0 a pad (a copy of the
// first sample), so that what the mixer plays is the track without a sample lost at each frame.
uint32_t sound_FramePayload(const SoundTrack& track, uint32_t interval, uint64_t frame, std::vector<uint8_t>& payload) {
    uint64_t first, end;
    sound_FrameRange(track, interval, frame, first, end);
    // The count in the header and the return value include the pad and hold for one channel;
    // stereo repeats header and samples for the right channel.
    uint32_t count = uint32_t(end - first) + kRecordPad;
    payload.clear();
    for (int ch = 0; ch < (track.stereo ? 2 : 1); ++ch) {
        uint8_t header[kRecordHeader];
        record_WriteHeader(header, count, track.rateShift);
        payload.insert(payload.end(), header, header + kRecordHeader);
        // i counts from the start of the track, so a tone's phase runs on across frames. Past the
        // last stored sample the rest of the frame is filled with silence.
        auto sample = [&](uint64_t i) -> uint8_t {
            if (track.toneHz > 0)
                return uint8_t(std::lround(128.0 + kToneAmplitude * std::sin(2.0 * M_PI * track.toneHz * double(i) / track.rate)));
            return i < track.channel[ch].size() ? track.channel[ch][i] : 128;
        };
        payload.push_back(sample(first));   // the pad
        for (uint64_t i = first; i < end; ++i) payload.push_back(sample(i));
    }
    return count;
}
