// The ZMX side of zmx convert: the envelope walk, and the engine run over the whole file with the
// mixer driven as zmx export drives it, so that the pictures and the sound are those of
// `zmx export --png-dir` and `--wav`.
#include "convert_source.h"

#include "zmx_decode.h"
#include "zmx_picture.h"

#include "format/bytes.h"
#include "format/sound_record.h"
#include "video/zmx_format.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kForm24 = 32;        // 24-bit sections decoded as the player shows them at 32 bits
constexpr int kRateShift = 1;           // 44100 >> 1: the mixer's rate at the player's default setup
constexpr uint32_t kSoundBlock = 4;     // bytes of a frame of 16-bit stereo sound

bool source_KnownToken(uint32_t t) {
    return t == kTokenHeader || t == kTokenPalette || t == kTokenMono || t == kTokenStereo || t == kTokenFrame8 ||
           t == kTokenFrame24;
}
}

bool convertSource_Scan(const std::string& path, ConvertPlan& plan, std::string& error) {
    plan = ConvertPlan{};
    std::FILE* in = std::fopen(path.c_str(), "rb");
    struct stat st{};
    if (!in || fstat(fileno(in), &st) != 0) {
        error = std::strerror(errno);
        if (in) std::fclose(in);
        return false;
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    bool ok = fileSize >= kEnvelopeSize;
    for (uint64_t at = 0; ok && at < fileSize;) {
        uint8_t head[kHeaderMinLength];
        ok = fileSize - at >= kEnvelopeSize && fseeko(in, off_t(at), SEEK_SET) == 0 &&
             std::fread(head, 1, kEnvelopeSize, in) == kEnvelopeSize;
        if (!ok) break;
        const uint32_t token = bytes_Read32(head + kEnvelopeToken);
        const uint32_t length = bytes_Read32(head + kEnvelopeLength);
        ok = head[kTokenMarkOffset] == kTokenMark && source_KnownToken(token) && length >= kEnvelopeSize &&
             length <= fileSize - at && (at > 0 || token == kTokenHeader);
        if (ok && token == kTokenHeader) {
            constexpr uint32_t kRest = kHeaderMinLength - kEnvelopeSize;
            ok = length >= kHeaderMinLength && std::fread(head + kEnvelopeSize, 1, kRest, in) == kRest;
            if (ok) {
                ConvertSection s;
                s.width = bytes_Read32(head + kHeaderWidth);
                s.height = bytes_Read32(head + kHeaderHeight);
                s.interval = bytes_Read32(head + kHeaderInterval);
                s.depth = (bytes_Read32(head + kHeaderVersion) & kDepthFlag) ? 24 : 8;
                s.firstFrame = plan.frames;
                plan.sections.push_back(s);
            }
        } else if (ok && (token == kTokenFrame8 || token == kTokenFrame24)) {
            ConvertSection& s = plan.sections.back();
            ++s.frames;
            ++plan.frames;
            plan.units += s.interval;
        } else if (ok && (token == kTokenMono || token == kTokenStereo)) {
            plan.sound = true;
        }
        at += length;
    }
    std::fclose(in);
    plan.complete = ok;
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
