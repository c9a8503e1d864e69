// zmx info FILE [--chunks] [--json]: a summary of a ZMX file (sizes, depths, frames, duration,
// frame rate, sound, sections), and with --chunks every chunk. The file is first run through the
// engine's reader and mixer, so a file the player refuses gets the player's own message and exit
// code 1. The listing reads the file one chunk at a time, never the whole file at once.
#include "export_sound.h"
#include "zmx.h"
#include "zmx_decode.h"

#include "format/bytes.h"
#include "format/sound_record.h"
#include "memory/memory.h"
#include "video/zmx_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
struct Record {
    uint32_t samples;
    uint32_t rate;
};

// what one header starts: the frames up to the next header
struct Section {
    uint64_t offset = 0;
    uint32_t width = 0, height = 0, depth = 0, interval = 0;
    uint32_t frames = 0, palettes = 0;
    uint64_t units = 0;                // the frames' intervals added up
};

// one chunk as --chunks lists it
struct ChunkLine {
    uint64_t offset;
    uint32_t length;
    std::string token, text;
};

struct Summary {
    std::vector<std::string> sizes;    // each picture size in the order the headers give them
    std::set<uint32_t> depths, intervals;
    std::vector<Section> sections;
    std::vector<ChunkLine> chunks;
    uint32_t frames = 0, palettes = 0;
    uint64_t durationUnits = 0;        // sum of the frames' intervals
    uint32_t monoChunks = 0, stereoChunks = 0;
    std::set<uint32_t> rates;
    std::map<uint32_t, uint64_t> samplesAt;   // channel 0's samples heard, by rate
    uint64_t samples = 0;              // channel 0's samples heard (a record's first byte never is)
};

// the rate of an interval as text: "15 fps (interval 8)"
std::string info_RateText(uint32_t interval) {
    char text[64];
    if (interval == 0) std::snprintf(text, sizeof text, "unpaced (interval 0)");
    else std::snprintf(text, sizeof text, "%.3f fps (interval %u)", double(kPlaybackRate) / interval, interval);
    return text;
}

std::string info_TokenText(uint32_t token) { return bytes_TagText(token); }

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

std::string info_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string info_Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// c holds the chunk's envelope and as much of its payload as was read (all of it for headers
// and audio chunks the arena can hold)
void info_Chunk(uint64_t offset, const uint8_t* c, uint32_t length, Summary& s) {
    uint32_t token = bytes_Read32(c);
    ChunkLine line{offset, length, info_TokenText(token), ""};
    Section* section = s.sections.empty() ? nullptr : &s.sections.back();
    if (token == kTokenHeader && length >= kHeaderMinLength) {
        uint32_t version = bytes_Read32(c + kHeaderVersion);
        Section n;
        n.offset = offset;
        n.width = bytes_Read32(c + kHeaderWidth);
        n.height = bytes_Read32(c + kHeaderHeight);
        n.depth = (version & kDepthFlag) ? 24 : 8;
        n.interval = bytes_Read32(c + kHeaderInterval);
        line.text = info_Format("header %ux%u, %u-bit, interval %u, version %u", n.width, n.height, n.depth, n.interval,
                                version & kVersionMask);
        std::string size = std::to_string(n.width) + "x" + std::to_string(n.height);
        if (s.sizes.empty() || s.sizes.back() != size) s.sizes.push_back(size);
        s.depths.insert(n.depth);
        s.intervals.insert(n.interval);
        s.sections.push_back(n);
    } else if (token == kTokenPalette) {
        line.text = "palette";
        ++s.palettes;
        if (section) ++section->palettes;
    } else if (token == kTokenMono || token == kTokenStereo) {
        bool stereo = token == kTokenStereo;
        bool complete = false;
        std::vector<Record> records = info_Records(c + kEnvelopeSize, length - kEnvelopeSize, stereo ? 2 : 1, complete);
        line.text = std::string("audio, ") + (stereo ? "two channels" : "one channel") + ":";
        const char* sides[] = {stereo ? " left " : " ", ", right "};
        for (size_t i = 0; i < records.size(); ++i)
            line.text += info_Format("%s%u samples at %u Hz", sides[i], records[i].samples, records[i].rate);
        if (!complete) line.text += " (records cut short)";
        (stereo ? s.stereoChunks : s.monoChunks)++;
        for (const Record& r : records) s.rates.insert(r.rate);
        if (!records.empty() && records[0].rate) {
            // the mixer never plays a record's first byte: what is heard is one sample less
            const uint32_t heard = records[0].samples ? records[0].samples - 1 : 0;
            s.samplesAt[records[0].rate] += heard;
            s.samples += heard;
        }
    } else if (token == kTokenFrame8 || token == kTokenFrame24) {
        line.text = info_Format("frame %u, %s", s.frames, token == kTokenFrame8 ? "8-bit" : "24-bit");
        s.frames++;
        if (section) {
            section->frames++;
            section->units += section->interval;
            s.durationUnits += section->interval;
        }
    }
    s.chunks.push_back(line);
}

std::string info_Joined(const std::set<uint32_t>& values, const char* suffix) {
    std::string text;
    for (uint32_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v) + suffix;
    return text;
}

double info_SoundSeconds(const Summary& s) {
    double seconds = 0;
    for (const auto& [rate, samples] : s.samplesAt) seconds += double(samples) / rate;
    return seconds;
}

const char* info_Channels(const Summary& s) {
    return s.stereoChunks == 0 ? "one channel" : s.monoChunks == 0 ? "two channels" : "one and two channels";
}

void info_PrintSummary(const char* name, uint64_t bytes, const Summary& s) {
    std::string sizes, rates;
    for (const std::string& size : s.sizes) sizes += (sizes.empty() ? "" : ", ") + size;
    for (uint32_t interval : s.intervals) rates += (rates.empty() ? "" : ", ") + info_RateText(interval);
    std::printf("file: %s, %llu bytes\n", zmx_Quoted(name).c_str(), (unsigned long long)bytes);
    std::printf("size: %s\n", sizes.c_str());
    std::printf("depth: %s\n", info_Joined(s.depths, "-bit").c_str());
    std::printf("frames: %u\n", s.frames);
    std::printf("duration: %.3f s (%llu/120 s)\n", double(s.durationUnits) / kPlaybackRate,
                (unsigned long long)s.durationUnits);
    std::printf("frame rate: %s\n", rates.c_str());
    if (s.monoChunks + s.stereoChunks == 0)
        std::printf("sound: none\n");
    else
        std::printf("sound: %s, 8-bit unsigned, %s, %u chunks, %llu samples heard, %.3f s\n", info_Channels(s),
                    info_Joined(s.rates, " Hz").c_str(), s.monoChunks + s.stereoChunks, (unsigned long long)s.samples,
                    info_SoundSeconds(s));
    std::printf("palettes: %u\n", s.palettes);
    std::printf("sections: %zu\n", s.sections.size());
    for (size_t i = 0; i < s.sections.size(); ++i) {
        const Section& c = s.sections[i];
        std::printf("  %zu: offset %llu, %ux%u, %u-bit, %s, %u frames, %.3f s, %u palette%s\n", i + 1,
                    (unsigned long long)c.offset, c.width,
                    c.height, c.depth, info_RateText(c.interval).c_str(), c.frames, double(c.units) / kPlaybackRate,
                    c.palettes, c.palettes == 1 ? "" : "s");
    }
}

void info_PrintChunks(const Summary& s) {
    std::printf("%10s  %-4s  %10s\n", "offset", "token", "length");
    for (const ChunkLine& c : s.chunks)
        std::printf("%10llu  %s  %10u  %s\n", (unsigned long long)c.offset, c.token.c_str(), c.length, c.text.c_str());
}

void info_PrintJson(const char* name, uint64_t bytes, const Summary& s, bool chunks) {
    std::printf("{\n  \"file\": %s,\n  \"bytes\": %llu,\n", zmx_JsonString(name).c_str(), (unsigned long long)bytes);
    const Section* first = s.sections.empty() ? nullptr : &s.sections.front();
    std::printf("  \"width\": %u, \"height\": %u, \"depth\": %u,\n", first ? first->width : 0, first ? first->height : 0,
                first ? first->depth : 0);
    std::printf("  \"frames\": %u, \"duration_units\": %llu, \"duration_seconds\": %.6f, \"palettes\": %u,\n", s.frames,
                (unsigned long long)s.durationUnits, double(s.durationUnits) / kPlaybackRate, s.palettes);
    std::string intervals;
    for (uint32_t i : s.intervals) intervals += (intervals.empty() ? "" : ", ") + std::to_string(i);
    std::printf("  \"intervals\": [%s],\n", intervals.c_str());
    if (s.monoChunks + s.stereoChunks == 0) {
        std::printf("  \"sound\": null,\n");
    } else {
        std::string rates;
        for (uint32_t r : s.rates) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
        std::printf("  \"sound\": {\"channels\": %s, \"bits\": 8, \"rates\": [%s], \"chunks\": %u, \"samples\": %llu, "
                    "\"seconds\": %.6f},\n",
                    s.stereoChunks == 0 ? "[1]" : s.monoChunks == 0 ? "[2]" : "[1, 2]", rates.c_str(),
                    s.monoChunks + s.stereoChunks, (unsigned long long)s.samples, info_SoundSeconds(s));
    }
    std::printf("  \"sections\": [");
    for (size_t i = 0; i < s.sections.size(); ++i) {
        const Section& c = s.sections[i];
        std::printf("%s\n    {\"offset\": %llu, \"width\": %u, \"height\": %u, \"depth\": %u, \"interval\": %u, "
                    "\"frames\": %u, \"duration_units\": %llu, \"palettes\": %u}",
                    i ? "," : "", (unsigned long long)c.offset, c.width, c.height, c.depth, c.interval, c.frames,
                    (unsigned long long)c.units, c.palettes);
    }
    std::printf("\n  ]");
    if (chunks) {
        std::printf(",\n  \"chunks\": [");
        for (size_t i = 0; i < s.chunks.size(); ++i) {
            const ChunkLine& c = s.chunks[i];
            std::printf("%s\n    {\"offset\": %llu, \"token\": %s, \"length\": %u, \"what\": %s}", i ? "," : "",
                        (unsigned long long)c.offset,
                        zmx_JsonString(c.token).c_str(), c.length, zmx_JsonString(c.text).c_str());
        }
        std::printf("\n  ]");
    }
    std::printf("\n}\n");
}

// runs the file through the engine's reader and mixer in a child process, whose fatal path would
// end the tool; returns its exit code (0 when the player accepts the file)
int info_Run(const char* name) {
    zmx_StartEngine();
    // the sound is played too, so that a record the player's mixer refuses is refused here
    if (!exportSound_Begin({})) return kExitFailed;
    auto onFrame = [](const DecodedFrame& f) {
        exportSound_AfterFrame(f.interval);
        return true;
    };
    return zmx_DecodeFile(name, 32, onFrame);
}

int info_Validate(const char* name) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return info_Run(name);
    if (child == 0) {
        int code = info_Run(name);
        std::fflush(stderr);
        std::_Exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kExitFailed;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "zmx info: %s: the reader stopped on signal %d\n", zmx_Quoted(name).c_str(), WTERMSIG(status));
    return kExitFailed;
}
}

int zmx_CmdInfo(int argc, char** argv) {
    const char* name = nullptr;
    bool chunks = false, json = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--chunks") chunks = true;
        else if (a == "--json") json = true;
        else if (a.size() > 1 && a[0] == '-') return zmx_WrongUse("info", "unknown option " + a);
        else if (name) return zmx_WrongUse("info", "only one FILE");
        else name = argv[i];
    }
    if (!name) return zmx_WrongUse("info", "no FILE");
    if (!zmx_CanRead(name)) return kExitFailed;
    // only a regular file is read, as by the player; the open does not wait for a FIFO's writer
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd < 0) std::fprintf(stderr, "zmx: %s: %s\n", zmx_Quoted(name).c_str(), zmx_Reason(errno).c_str());
        else std::fprintf(stderr, "zmx: %s: not a regular file\n", zmx_Quoted(name).c_str());
        if (fd >= 0) close(fd);
        return kExitFailed;
    }
    std::FILE* in = fdopen(fd, "rb");
    if (!in) {
        close(fd);
        std::fprintf(stderr, "zmx: %s: cannot be read\n", zmx_Quoted(name).c_str());
        return kExitFailed;
    }
    const uint64_t fileSize = uint64_t(st.st_size);

    // the listing stops where a chunk stops making sense; the reader then names the fault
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
        else summary.chunks.push_back({at, length, info_TokenText(token), ""});
        at += length;
    }
    std::fclose(in);

    if (int code = info_Validate(name)) {
        // a refused file: the chunks that made sense, to show where it went wrong, but no summary
        if (chunks && !json) info_PrintChunks(summary);
        return code;
    }
    if (json) {
        info_PrintJson(name, fileSize, summary, chunks);
        return 0;
    }
    info_PrintSummary(name, fileSize, summary);
    if (chunks) {
        std::printf("\n");
        info_PrintChunks(summary);
    }
    return 0;
}
