// zmx info FILE: every chunk of a ZMX file, then a summary; the file is then run through the
// engine's reader and mixer, so a file the player refuses gets the player's own message and exit
// code 1. The listing reads the file one chunk at a time, never the whole file at once.
#include "export_sound.h"
#include "zmx.h"
#include "zmx_decode.h"

#include "format/sound_record.h"
#include "memory/memory.h"
#include "video/zmx_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
struct Record {
    uint32_t samples;
    uint32_t rate;
};

struct Summary {
    std::vector<std::string> sizes;    // each picture size in the order the headers give them
    std::set<uint32_t> depths, intervals;
    uint32_t width = 0, height = 0, depth = 0, interval = 0;
    uint32_t frames = 0;
    uint64_t durationUnits = 0;        // sum of the frames' intervals
    uint32_t monoChunks = 0, stereoChunks = 0;
    std::set<uint32_t> rates;
    uint64_t sampleSeconds1e6 = 0;     // sound length of channel 0, in microseconds
};

std::string info_TokenText(uint32_t token) {
    std::string t;
    for (int i = 0; i < 4; ++i) {
        char c = char(token >> (24 - 8 * i));
        t += (c >= 32 && c < 127) ? c : '?';
    }
    return t;
}

// the records of an audio payload, as far as their headers lie within it; complete is false when
// the payload does not hold all their samples
std::vector<Record> info_Records(const uint8_t* p, uint32_t size, uint32_t wanted, bool& complete) {
    std::vector<Record> records;
    uint32_t at = 0;
    complete = false;
    while (records.size() < wanted && record_HeaderFits(size, at)) {
        uint32_t samples = record_Length(p + at);
        records.push_back({samples, record_Rate(p[at + kRecordRateShiftAt])});
        if (!record_DataFits(size, at, samples)) return records;
        at = record_Next(at, samples);
    }
    complete = records.size() == wanted;
    return records;
}

// c holds the chunk's envelope and as much of its payload as was read (all of it for headers
// and audio chunks the arena can hold)
void info_Chunk(uint64_t offset, const uint8_t* c, uint32_t length, Summary& s) {
    uint32_t token = bytes_Read32(c);
    std::printf("%10llu  %s  %10u  ", (unsigned long long)offset, info_TokenText(token).c_str(), length);
    if (token == kTokenHeader && length >= kHeaderMinLength) {
        uint32_t version = bytes_Read32(c + kHeaderVersion);
        s.width = bytes_Read32(c + kHeaderWidth);
        s.height = bytes_Read32(c + kHeaderHeight);
        s.depth = (version & kDepthFlag) ? 24 : 8;
        s.interval = bytes_Read32(c + kHeaderInterval);
        std::printf("header %ux%u, %u-bit, interval %u, version %u\n", s.width, s.height, s.depth, s.interval,
                    version & kVersionMask);
        std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        if (s.sizes.empty() || s.sizes.back() != size) s.sizes.push_back(size);
        s.depths.insert(s.depth);
        s.intervals.insert(s.interval);
    } else if (token == kTokenPalette) {
        std::printf("palette\n");
    } else if (token == kTokenMono || token == kTokenStereo) {
        bool stereo = token == kTokenStereo;
        bool complete = false;
        std::vector<Record> records = info_Records(c + kEnvelopeSize, length - kEnvelopeSize, stereo ? 2 : 1, complete);
        std::printf("audio, %s:", stereo ? "two channels" : "one channel");
        const char* sides[] = {stereo ? " left " : " ", ", right "};
        for (size_t i = 0; i < records.size(); ++i)
            std::printf("%s%u samples at %u Hz", sides[i], records[i].samples, records[i].rate);
        if (!complete) std::printf(" (records cut short)");
        std::printf("\n");
        (stereo ? s.stereoChunks : s.monoChunks)++;
        for (const Record& r : records) s.rates.insert(r.rate);
        if (!records.empty() && records[0].rate) s.sampleSeconds1e6 += uint64_t(records[0].samples) * 1000000 / records[0].rate;
    } else if (token == kTokenFrame8 || token == kTokenFrame24) {
        std::printf("frame %u, %s\n", s.frames, token == kTokenFrame8 ? "8-bit" : "24-bit");
        s.frames++;
        s.durationUnits += s.interval;
    } else {
        std::printf("\n");
    }
}

std::string info_Joined(const std::set<uint32_t>& values, const char* suffix) {
    std::string text;
    for (uint32_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v) + suffix;
    return text;
}

void info_Summary(const Summary& s) {
    std::string sizes;
    for (const std::string& size : s.sizes) sizes += (sizes.empty() ? "" : ", ") + size;
    std::printf("\npicture sizes: %s\n", sizes.c_str());
    std::printf("depth: %s\n", info_Joined(s.depths, "-bit").c_str());
    std::string rates;
    for (uint32_t interval : s.intervals) {
        char text[64];
        if (interval == 0) std::snprintf(text, sizeof text, "unpaced (interval 0)");
        else std::snprintf(text, sizeof text, "%.3f fps (interval %u)", double(kPlaybackRate) / interval, interval);
        rates += (rates.empty() ? "" : ", ") + std::string(text);
    }
    std::printf("frame rate: %s\n", rates.c_str());
    std::printf("frames: %u\n", s.frames);
    std::printf("duration: %.3f s\n", double(s.durationUnits) / kPlaybackRate);
    if (s.monoChunks + s.stereoChunks == 0) {
        std::printf("sound: none\n");
    } else {
        const char* channels = s.stereoChunks == 0 ? "one channel" : s.monoChunks == 0 ? "two channels" : "one and two channels";
        std::printf("sound: %s, 8-bit unsigned, %s, %u chunks, %.3f s\n", channels, info_Joined(s.rates, " Hz").c_str(),
                    s.monoChunks + s.stereoChunks, double(s.sampleSeconds1e6) / 1e6);
    }
}
}

int zmx_CmdInfo(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zmx info FILE\n");
        return 2;
    }
    const char* name = argv[1];
    // only a regular file is read, as by the player; the open does not wait for a FIFO's writer
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd < 0) std::fprintf(stderr, "zmx info: cannot read %s: %s\n", name, std::strerror(errno));
        else std::fprintf(stderr, "zmx info: %s is not a regular file\n", name);
        if (fd >= 0) close(fd);
        return 1;
    }
    std::FILE* in = fdopen(fd, "rb");
    if (!in) {
        close(fd);
        std::fprintf(stderr, "zmx info: cannot read %s\n", name);
        return 1;
    }
    const uint64_t fileSize = uint64_t(st.st_size);

    // the listing stops where a chunk stops making sense; the reader then names the fault
    std::printf("%s: %llu bytes\n\n%10s  %-4s  %10s\n", name, (unsigned long long)fileSize, "offset", "token", "length");
    Summary summary;
    std::vector<uint8_t> chunk;
    for (uint64_t at = 0; fileSize - at >= kEnvelopeSize;) {
        chunk.resize(kEnvelopeSize);
        if (std::fseek(in, long(at), SEEK_SET) != 0 || std::fread(chunk.data(), 1, kEnvelopeSize, in) != kEnvelopeSize) break;
        uint32_t length = bytes_Read32(&chunk[kEnvelopeLength]);
        if (length < kEnvelopeSize || length > fileSize - at) break;
        // the payloads that are listed in detail are read, as far as the player could hold them
        uint32_t token = bytes_Read32(chunk.data());
        bool detailed = token == kTokenHeader || token == kTokenMono || token == kTokenStereo;
        uint32_t wanted = detailed && length <= kArenaSize ? length : kEnvelopeSize;
        chunk.resize(wanted);
        if (std::fread(chunk.data() + kEnvelopeSize, 1, wanted - kEnvelopeSize, in) != wanted - kEnvelopeSize) break;
        if (!detailed || wanted == length) info_Chunk(at, chunk.data(), length, summary);
        else std::printf("%10llu  %s  %10u  \n", (unsigned long long)at, info_TokenText(token).c_str(), length);
        at += length;
    }
    std::fclose(in);
    std::fflush(stdout);

    zmx_StartEngine();
    // the sound is played too, so that a record the player's mixer refuses is refused here
    if (!exportSound_Begin({})) return 1;
    auto onFrame = [](const DecodedFrame& f) {
        exportSound_AfterFrame(f.interval);
        return true;
    };
    if (int code = zmx_DecodeFile(name, 32, onFrame)) return code;
    info_Summary(summary);
    return 0;
}
