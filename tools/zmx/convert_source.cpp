// The ZMX side of zmx convert: the walk over the chunk envelopes (the engine's one walker), and a
// ZMX stream over the whole file with its mixer driven as zmx export drives it, so that the
// pictures and the sound are those of `zmx export --png-dir` and `--wav`.
#include "convert_source.h"

#include "zmx_decode.h"
#include "zmx_picture.h"
#include "zmx_sources.h"

#include "video/chunks.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
constexpr uint32_t kForm24 = 32;        // 24-bit sections decoded as the player shows them at 32 bits
constexpr int kRateShift = 1;           // 44100 >> 1: the mixer's rate at the player's default setup
constexpr uint32_t kSoundBlock = 4;     // bytes of a frame of 16-bit stereo sound

void source_NoteHeader(void* user, uint64_t firstFrame, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t interval) {
    ConvertSection s;
    s.width = width;
    s.height = height;
    s.depth = depth;
    s.interval = interval;
    s.firstFrame = firstFrame;
    static_cast<ConvertPlan*>(user)->sections.push_back(s);
}
}  // namespace

bool convertSource_Scan(const std::string& path, ConvertPlan& plan, std::string& error) {
    plan = ConvertPlan{};
    FileSource file;
    if (const int e = file.open(path.c_str())) {
        error = e == EINVAL ? "not a regular file" : std::strerror(e);
        return false;
    }
    // the walk stops where the reader would refuse the file: what it found up to there is planned,
    // and the decode names the fault
    auto scan = std::make_unique<ChunkScan>();
    scan->onHeader = source_NoteHeader;
    scan->user = &plan;
    chunk_StartScan(*scan, file, file.size);
    while (!chunk_ScanSome(*scan, UINT64_MAX)) {
    }
    const ChunkFacts& facts = scan->facts;
    plan.frames = facts.frames;
    plan.units = facts.duration;
    plan.sound = facts.soundChunks != 0;
    plan.complete = facts.complete;
    for (size_t i = 0; i < plan.sections.size(); ++i) {
        const uint64_t end = i + 1 < plan.sections.size() ? plan.sections[i + 1].firstFrame : plan.frames;
        plan.sections[i].frames = end - plan.sections[i].firstFrame;
    }
    return true;
}

bool convertSource_Run(const std::string& path, const ConvertPlan& plan,
                       const std::function<bool(const ConvertFrame&)>& onFrame) {
    zmx_StartEngine();
    std::vector<uint8_t> rgb, pcm;
    uint32_t section = 0;
    ConvertFrame out;
    auto each = [&](const DecodedFrame& f) {
        while (section + 1 < plan.sections.size() && f.index >= plan.sections[section + 1].firstFrame) ++section;
        zmx_FrameToRgb(f, rgb);
        // the export's rule: the frame's sound is mixed up to the end of that frame on the playback
        // clock (a record the player refuses stops the stream, and its next frame says so)
        pcm.resize(size_t(f.stream->soundLeft()) * kSoundBlock);
        uint64_t done = 0;
        for (uint64_t got = 0;; done += got) {
            if (f.stream->readSound(pcm.data() + done * kSoundBlock, f.stream->soundLeft(), &got) != StreamStatus::Ok ||
                got == 0)
                break;
        }
        out.index = f.index;
        out.section = section;
        out.width = f.width;
        out.height = f.height;
        out.interval = f.interval;
        out.rgb = rgb.data();
        out.sound = pcm.data();
        out.soundBytes = size_t(done) * kSoundBlock;
        return onFrame(out);
    };
    // the stream's mixer set up as zmx export sets it up: 16-bit stereo at 44100 >> kRateShift
    const DecodeOptions decode{.form24 = kForm24, .sound = StreamSound::Mix, .rateShift = kRateShift, .stereo16 = true};
    return zmx_DecodeFile(path.c_str(), decode, each) == kDecodeDone;
}
