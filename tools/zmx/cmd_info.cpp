// zmx info FILE [--chunks] [--json]: a summary of a ZMX file (sizes, depths, frames, duration,
// frame rate, sound, sections), and with --chunks every chunk. The file is first run through the
// engine's reader and mixer, so a file the player refuses gets the player's own message and exit
// code 1. The chunks are walked with the engine's walker, a few bytes of each, as often as the
// printing needs them: what is printed per chunk or per section is printed as it is walked, so
// that no table grows with the file.
#include "zmx.h"
#include "zmx_decode.h"

#include "format/bytes.h"
#include "format/sound_record.h"
#include "memory/memory.h"
#include "text/format.h"
#include "video/chunks.h"
#include "video/handle_source.h"
#include "video/zmx_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
constexpr size_t kIntervalsAtOnce = 65536;   // distinct intervals gathered in one walk for the sorted list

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

// one chunk as the listing sees it
struct ChunkLine {
    uint64_t offset = 0;
    uint32_t length = 0;
    std::string token, text;
    bool counted = false;             // its payload could be looked at: the summary counts it
    bool stereo = false;              // an audio chunk of two channels
    enum class Kind { Other, Header, Palette, Audio, Frame } kind = Kind::Other;
    Section header;                    // a header's picture and interval
    std::vector<Record> records;       // an audio chunk's records, as far as their headers lie in it
};

// what the summary adds up over the whole file
struct Totals {
    std::set<uint32_t> depths;
    uint32_t frames = 0, palettes = 0;
    uint64_t durationUnits = 0;        // sum of the frames' intervals
    size_t sections = 0;
    Section first;                     // the first header
    uint32_t monoChunks = 0, stereoChunks = 0;
    std::set<uint32_t> rates;
    std::map<uint32_t, uint64_t> samplesAt;   // channel 0's samples heard, by rate
    uint64_t samples = 0;              // channel 0's samples heard (a record's first byte never is)
};

// the rate of an interval as text: "15 fps (interval 8)"
std::string info_RateText(uint32_t interval) {
    if (interval == 0) return "unpaced (interval 0)";
    return text_Format("%.3f fps (interval %u)", double(kPlaybackRate) / interval, interval);
}

std::string info_TokenText(uint32_t token) { return bytes_TagText(token); }

// The chunks of the file in order, each as the listing describes it: the walker's listing walk,
// which stops where the lengths stop leading on. The records of an audio payload are read as
// far as their headers lie in it, 16 bytes each.
class InfoWalk {
public:
    // texts: each chunk's token and description, for a list (the summary needs neither)
    InfoWalk(ChunkSource& source, uint64_t fileSize, bool texts) : walk_(std::make_unique<ChunkWalk>()), texts_(texts) {
        chunk_StartWalk(*walk_, source, fileSize, 0, true);
    }
    bool next(ChunkLine& line) {
        WalkedChunk c;
        AnimFault fault;
        if (chunk_Next(*walk_, c, fault) != WalkStep::Chunk) return false;
        line.offset = c.offset;
        line.length = c.length;
        line.kind = ChunkLine::Kind::Other;
        line.records.clear();
        line.text.clear();
        line.stereo = c.token == kTokenStereo;
        if (texts_) line.token = info_TokenText(c.token);
        // the payloads listed in detail are looked at as far as the player could hold them
        const bool detailed = c.token == kTokenHeader || c.token == kTokenMono || c.token == kTokenStereo;
        line.counted = !detailed || c.length <= kArenaSize;
        if (!line.counted) return true;
        describe(c, line);
        return true;
    }

private:
    void describe(const WalkedChunk& c, ChunkLine& line) {
        const uint8_t* h = c.head;
        if (c.token == kTokenHeader && c.length >= kHeaderMinLength) {
            const uint32_t version = bytes_Read32(h + kHeaderVersion);
            Section& n = line.header;
            n.offset = c.offset;
            n.width = bytes_Read32(h + kHeaderWidth);
            n.height = bytes_Read32(h + kHeaderHeight);
            n.depth = (version & kDepthFlag) ? 24 : 8;
            n.interval = bytes_Read32(h + kHeaderInterval);
            line.kind = ChunkLine::Kind::Header;
            if (texts_)
                line.text = text_Format("header %ux%u, %u-bit, interval %u, version %u", n.width, n.height, n.depth,
                                    n.interval, version & kVersionMask);
        } else if (c.token == kTokenPalette) {
            line.kind = ChunkLine::Kind::Palette;
            if (texts_) line.text = "palette";
        } else if (c.token == kTokenMono || c.token == kTokenStereo) {
            const bool stereo = c.token == kTokenStereo;
            line.kind = ChunkLine::Kind::Audio;
            bool complete = records(c, stereo ? 2 : 1, line.records);
            if (!texts_) return;
            line.text = std::string("audio, ") + (stereo ? "two channels" : "one channel") + ":";
            const char* sides[] = {stereo ? " left " : " ", ", right "};
            for (size_t i = 0; i < line.records.size(); ++i)
                line.text += text_Format("%s%u samples at %u Hz", sides[i], line.records[i].samples, line.records[i].rate);
            if (!complete) line.text += " (records cut short)";
        } else if (c.token == kTokenFrame8 || c.token == kTokenFrame24) {
            line.kind = ChunkLine::Kind::Frame;
            if (texts_) line.text = text_Format("frame %u, %s", frames_, c.token == kTokenFrame8 ? "8-bit" : "24-bit");
            ++frames_;
        }
    }

    // the records of the payload whose headers lie within it; true when all their samples do too
    bool records(const WalkedChunk& c, uint32_t wanted, std::vector<Record>& out) {
        const uint32_t size = c.length - kEnvelopeSize;
        uint32_t at = 0;
        while (out.size() < wanted && record_HeaderFits(size, at)) {
            uint8_t header[kRecordHeader];
            if (!chunk_Peek(*walk_, c.offset + kEnvelopeSize + at, header, kRecordHeader)) return false;
            const uint32_t samples = record_Length(header);
            out.push_back({samples, record_Rate(header[kRecordRateShiftAt])});
            if (!record_DataFits(size, at, samples)) return false;
            at = record_Next(at, samples);
        }
        return out.size() == wanted;
    }

    std::unique_ptr<ChunkWalk> walk_;
    bool texts_;
    uint32_t frames_ = 0;
};

using ChunkVisit = std::function<void(const ChunkLine&)>;
void info_EachChunk(ChunkSource& source, uint64_t fileSize, const ChunkVisit& visit, bool texts = false) {
    InfoWalk walk(source, fileSize, texts);
    for (ChunkLine line; walk.next(line);) visit(line);
}

Totals info_Totals(ChunkSource& source, uint64_t fileSize) {
    Totals t;
    Section* section = nullptr;
    Section current;
    info_EachChunk(source, fileSize, [&](const ChunkLine& c) {
        if (!c.counted) return;
        switch (c.kind) {
        case ChunkLine::Kind::Header:
            if (t.sections++ == 0) t.first = c.header;
            current = c.header;
            section = &current;
            t.depths.insert(c.header.depth);
            break;
        case ChunkLine::Kind::Palette: ++t.palettes; break;
        case ChunkLine::Kind::Audio: {
            (c.stereo ? t.stereoChunks : t.monoChunks)++;
            for (const Record& r : c.records) t.rates.insert(r.rate);
            if (!c.records.empty() && c.records[0].rate) {
                // the mixer never plays a record's first byte: what is heard is one sample less
                const uint32_t heard = c.records[0].samples ? c.records[0].samples - 1 : 0;
                t.samplesAt[c.records[0].rate] += heard;
                t.samples += heard;
            }
            break;
        }
        case ChunkLine::Kind::Frame:
            ++t.frames;
            if (section) t.durationUnits += section->interval;
            break;
        case ChunkLine::Kind::Other: break;
        }
    });
    return t;
}

// every interval of a header, ascending and each once, gathered a bounded number at a time
void info_EachInterval(ChunkSource& source, uint64_t fileSize, const std::function<void(uint32_t)>& visit) {
    int64_t above = -1;
    for (;;) {
        std::set<uint32_t> next;
        info_EachChunk(source, fileSize, [&](const ChunkLine& c) {
            if (!c.counted || c.kind != ChunkLine::Kind::Header || int64_t(c.header.interval) <= above) return;
            next.insert(c.header.interval);
            if (next.size() > kIntervalsAtOnce) next.erase(std::prev(next.end()));
        });
        for (uint32_t i : next) visit(i);
        if (next.size() < kIntervalsAtOnce) return;
        above = *next.rbegin();
    }
}

// every section with its frames and palettes, each once its end is known
void info_EachSection(ChunkSource& source, uint64_t fileSize, const std::function<void(const Section&)>& visit) {
    bool open = false;
    Section s;
    info_EachChunk(source, fileSize, [&](const ChunkLine& c) {
        if (!c.counted) return;
        if (c.kind == ChunkLine::Kind::Header) {
            if (open) visit(s);
            s = c.header;
            open = true;
        } else if (open && c.kind == ChunkLine::Kind::Palette) {
            ++s.palettes;
        } else if (open && c.kind == ChunkLine::Kind::Frame) {
            ++s.frames;
            s.units += s.interval;
        }
    });
    if (open) visit(s);
}

std::string info_Joined(const std::set<uint32_t>& values, const char* suffix) {
    std::string text;
    for (uint32_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v) + suffix;
    return text;
}

double info_SoundSeconds(const Totals& t) {
    double seconds = 0;
    for (const auto& [rate, samples] : t.samplesAt) seconds += double(samples) / rate;
    return seconds;
}

const char* info_Channels(const Totals& t) {
    return t.stereoChunks == 0 ? "one channel" : t.monoChunks == 0 ? "two channels" : "one and two channels";
}

void info_PrintSummary(const char* name, uint64_t bytes, const Totals& t, ChunkSource& source) {
    std::printf("file: %s, %llu bytes\n", zmx_Quoted(name).c_str(), (unsigned long long)bytes);
    // the picture sizes in header order, a size repeated by the next header once
    std::printf("size: ");
    std::string last;
    bool any = false;
    info_EachChunk(source, bytes, [&](const ChunkLine& c) {
        if (!c.counted || c.kind != ChunkLine::Kind::Header) return;
        std::string size = std::to_string(c.header.width) + "x" + std::to_string(c.header.height);
        if (any && size == last) return;
        std::printf("%s%s", any ? ", " : "", size.c_str());
        last = size;
        any = true;
    });
    std::printf("\n");
    std::printf("depth: %s\n", info_Joined(t.depths, "-bit").c_str());
    std::printf("frames: %u\n", t.frames);
    std::printf("duration: %.3f s (%llu/120 s)\n", double(t.durationUnits) / kPlaybackRate,
                (unsigned long long)t.durationUnits);
    std::printf("frame rate: ");
    bool first = true;
    info_EachInterval(source, bytes, [&](uint32_t interval) {
        std::printf("%s%s", first ? "" : ", ", info_RateText(interval).c_str());
        first = false;
    });
    std::printf("\n");
    if (t.monoChunks + t.stereoChunks == 0)
        std::printf("sound: none\n");
    else
        std::printf("sound: %s, 8-bit unsigned, %s, %u chunks, %llu samples heard, %.3f s\n", info_Channels(t),
                    info_Joined(t.rates, " Hz").c_str(), t.monoChunks + t.stereoChunks, (unsigned long long)t.samples,
                    info_SoundSeconds(t));
    std::printf("palettes: %u\n", t.palettes);
    std::printf("sections: %zu\n", t.sections);
    size_t n = 0;
    info_EachSection(source, bytes, [&](const Section& c) {
        std::printf("  %zu: offset %llu, %ux%u, %u-bit, %s, %u frames, %.3f s, %u palette%s\n", ++n,
                    (unsigned long long)c.offset, c.width, c.height, c.depth, info_RateText(c.interval).c_str(), c.frames,
                    double(c.units) / kPlaybackRate, c.palettes, c.palettes == 1 ? "" : "s");
    });
}

void info_PrintChunks(ChunkSource& source, uint64_t bytes) {
    std::printf("%10s  %-4s  %10s\n", "offset", "token", "length");
    info_EachChunk(source, bytes, [](const ChunkLine& c) {
        std::printf("%10llu  %s  %10u  %s\n", (unsigned long long)c.offset, c.token.c_str(), c.length, c.text.c_str());
    }, true);
}

void info_PrintJson(const char* name, uint64_t bytes, const Totals& t, bool chunks, ChunkSource& source) {
    std::printf("{\n  \"file\": %s,\n  \"bytes\": %llu,\n", zmx_JsonString(name).c_str(), (unsigned long long)bytes);
    const Section* first = t.sections == 0 ? nullptr : &t.first;
    std::printf("  \"width\": %u, \"height\": %u, \"depth\": %u,\n", first ? first->width : 0, first ? first->height : 0,
                first ? first->depth : 0);
    std::printf("  \"frames\": %u, \"duration_units\": %llu, \"duration_seconds\": %.6f, \"palettes\": %u,\n", t.frames,
                (unsigned long long)t.durationUnits, double(t.durationUnits) / kPlaybackRate, t.palettes);
    std::printf("  \"intervals\": [");
    bool firstInterval = true;
    info_EachInterval(source, bytes, [&](uint32_t i) {
        std::printf("%s%u", firstInterval ? "" : ", ", i);
        firstInterval = false;
    });
    std::printf("],\n");
    if (t.monoChunks + t.stereoChunks == 0) {
        std::printf("  \"sound\": null,\n");
    } else {
        std::string rates;
        for (uint32_t r : t.rates) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
        std::printf("  \"sound\": {\"channels\": %s, \"bits\": 8, \"rates\": [%s], \"chunks\": %u, \"samples\": %llu, "
                    "\"seconds\": %.6f},\n",
                    t.stereoChunks == 0 ? "[1]" : t.monoChunks == 0 ? "[2]" : "[1, 2]", rates.c_str(),
                    t.monoChunks + t.stereoChunks, (unsigned long long)t.samples, info_SoundSeconds(t));
    }
    std::printf("  \"sections\": [");
    size_t n = 0;
    info_EachSection(source, bytes, [&](const Section& c) {
        std::printf("%s\n    {\"offset\": %llu, \"width\": %u, \"height\": %u, \"depth\": %u, \"interval\": %u, "
                    "\"frames\": %u, \"duration_units\": %llu, \"palettes\": %u}",
                    n++ ? "," : "", (unsigned long long)c.offset, c.width, c.height, c.depth, c.interval, c.frames,
                    (unsigned long long)c.units, c.palettes);
    });
    std::printf("\n  ]");
    if (chunks) {
        std::printf(",\n  \"chunks\": [");
        size_t i = 0;
        info_EachChunk(source, bytes, [&](const ChunkLine& c) {
            std::printf("%s\n    {\"offset\": %llu, \"token\": %s, \"length\": %u, \"what\": %s}", i++ ? "," : "",
                        (unsigned long long)c.offset, zmx_JsonString(c.token).c_str(), c.length, zmx_JsonString(c.text).c_str());
        }, true);
        std::printf("\n  ]");
    }
    std::printf("\n}\n");
}

// runs the file through the engine's reader and mixer (every frame decoded, its sound played and
// heard by nobody), so that the file is refused exactly as the player refuses it; 0 when it is not
int info_Validate(const char* name) {
    zmx_StartEngine();
    const DecodeOptions options{.form24 = 32, .sound = StreamSound::Mix};
    // the sound is played too, so that a record the player's mixer refuses is refused here
    int code = zmx_DecodeFile(name, options, [](const DecodedFrame& f) {
        f.stream->finishSound();
        return true;
    });
    return code == kDecodeDone ? 0 : kExitFailed;
}
}  // namespace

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
    const uint64_t fileSize = uint64_t(st.st_size);
    HandleSource source(fd);   // the file's bytes for the walks, through its descriptor
    const Totals totals = info_Totals(source, fileSize);

    std::fflush(stdout);
    if (int code = info_Validate(name)) {
        // a refused file: the chunks that made sense, to show where it went wrong, but no summary
        if (chunks && !json) info_PrintChunks(source, fileSize);
        close(fd);
        return code;
    }
    if (json) {
        info_PrintJson(name, fileSize, totals, chunks, source);
    } else {
        info_PrintSummary(name, fileSize, totals, source);
        if (chunks) {
            std::printf("\n");
            info_PrintChunks(source, fileSize);
        }
    }
    close(fd);
    return 0;
}
