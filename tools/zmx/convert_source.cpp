// The ZMX side of zmx convert: the envelope walk, and the engine run over the whole file with the
// mixer driven as zmx export drives it, so that the pictures and the sound are those of
// `zmx export --png-dir` and `--wav`.
#include "convert_source.h"

#include "zmx_decode.h"
#include "zmx_picture.h"

#include "format/bytes.h"
#include "video/chunks.h"
#include "video/zmx_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
constexpr uint32_t kForm24 = 32;        // 24-bit sections decoded as the player shows them at 32 bits
constexpr int kRateShift = 1;           // 44100 >> 1: the mixer's rate at the player's default setup
constexpr uint32_t kSoundWindow = 8192; // output frames of sound read from the stream at a time

// the file's bytes at any offset, for the walk over its chunks
class SourceOfFile final : public ChunkSource {
public:
    explicit SourceOfFile(int fd) : fd_(fd) {}
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override {
        uint32_t done = 0;
        while (done < count) {
            const ssize_t n = pread(fd_, static_cast<uint8_t*>(out) + done, count - done, off_t(offset + done));
            if (n <= 0) break;
            done += uint32_t(n);
        }
        return done;
    }

private:
    int fd_;
};

bool source_KnownToken(uint32_t t) {
    return t == kTokenHeader || t == kTokenPalette || t == kTokenMono || t == kTokenStereo || t == kTokenFrame8 ||
           t == kTokenFrame24;
}
}

bool convertSource_Scan(const std::string& path, ConvertPlan& plan, std::string& error) {
    plan = ConvertPlan{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    SourceOfFile source(fd);
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, source, fileSize);
    WalkedChunk chunk;
    AnimFault fault;
    bool ok = fileSize >= kEnvelopeSize;
    while (ok) {
        const WalkStep step = chunk_Next(*walk, chunk, fault);
        if (step == WalkStep::End) break;
        ok = step == WalkStep::Chunk && source_KnownToken(chunk.token) && (chunk.offset > 0 || chunk.token == kTokenHeader);
        if (ok && chunk.token == kTokenHeader) {
            ok = chunk.length >= kHeaderMinLength;
            if (ok) {
                ConvertSection sec;
                sec.width = bytes_Read32(chunk.head + kHeaderWidth);
                sec.height = bytes_Read32(chunk.head + kHeaderHeight);
                sec.interval = bytes_Read32(chunk.head + kHeaderInterval);
                sec.depth = (bytes_Read32(chunk.head + kHeaderVersion) & kDepthFlag) ? 24 : 8;
                sec.firstFrame = plan.frames;
                plan.sections.push_back(sec);
            }
        } else if (ok && (chunk.token == kTokenFrame8 || chunk.token == kTokenFrame24)) {
            ConvertSection& sec = plan.sections.back();
            ++sec.frames;
            ++plan.frames;
            plan.units += sec.interval;
        } else if (ok && (chunk.token == kTokenMono || chunk.token == kTokenStereo)) {
            plan.sound = true;
        }
    }
    close(fd);
    plan.complete = ok;
    return true;
}

bool convertSource_Run(const std::string& path, const ConvertPlan& plan,
                       const std::function<bool(const ConvertFrame&)>& onFrame) {
    // each frame's sound as zmx export mixes it (16-bit stereo at the player's default rate)
    const DecodeOptions options{.form24 = kForm24, .sound = StreamSound::Mix, .rateShift = kRateShift, .stereo16 = true};
    std::vector<uint8_t> rgb, pcm, window;
    uint32_t section = 0;
    ConvertFrame out;
    auto each = [&](const DecodedFrame& f) {
        while (section + 1 < plan.sections.size() && f.index >= plan.sections[section + 1].firstFrame) ++section;
        zmx_FrameToRgb(f, rgb);
        // the frame's sound, a window at a time; a record the player refuses stops the stream, and
        // its next frame says so
        const uint64_t block = f.stream->bytesPerSoundFrame();
        pcm.clear();
        window.resize(size_t(kSoundWindow * block));
        for (uint64_t got = 0;;) {
            if (f.stream->readSound(window.data(), kSoundWindow, &got) != StreamStatus::Ok || got == 0) break;
            pcm.insert(pcm.end(), window.begin(), window.begin() + std::ptrdiff_t(got * block));
        }
        out.index = f.index;
        out.section = section;
        out.width = f.width;
        out.height = f.height;
        out.interval = f.interval;
        out.rgb = rgb.data();
        out.sound = pcm.data();
        out.soundBytes = pcm.size();
        return onFrame(out);
    };
    return zmx_DecodeFile(path.c_str(), options, each) == 0;
}
