// The GStreamer demuxer's stream on its own (no GStreamer): a whole file checked and acted on chunk
// by chunk as the element does, every frame turned into B, G, R, x and its sound mixed. Input: the
// file. No input may end the process or reach the engine's fatal path (that would end the fuzzer):
// every fault must come back as a message. Pictures above 256 x 256 pixels and frames whose sound
// is longer than 10 s end an input, to keep it short.
#include "zmx_stream.h"

#include "video/zmx_format.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace {
constexpr uint64_t kMaxPixels = 256 * 256;
constexpr uint64_t kMaxSound = 10 * kZmxSoundRate;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZmxStream* stream = new ZmxStream();   // its arena is large: one for the whole run
    ZmxStream& s = *stream;
    s.fileSize = size;
    zmxs_Start(s);
    std::vector<uint8_t> picture, sound;
    while (s.position < size) {
        const uint8_t* at = data + s.position;
        uint32_t length = zmxs_CheckEnvelope(s, at, uint32_t(std::min<uint64_t>(kEnvelopeSize, size - s.position)));
        if (length == 0) {
            if (s.error.empty()) __builtin_trap();   // a refusal always says why
            break;
        }
        if (bytes_Read32(at) == kTokenHeader && length >= kHeaderMinLength &&
            uint64_t(bytes_Read32(at + kHeaderWidth)) * bytes_Read32(at + kHeaderHeight) > kMaxPixels)
            break;
        ZmxStep step = zmxs_TakeChunk(s, std::span<const uint8_t>(at, length));
        if (step == ZmxStep::Failed) {
            if (s.error.empty()) __builtin_trap();
            break;
        }
        if (step != ZmxStep::Frame) continue;
        picture.resize(zmxs_PictureBytes(s));
        zmxs_FrameToBgrx(s, picture.data());
        uint64_t due = zmxs_SoundDue(s);
        if (due > kMaxSound) break;
        sound.resize(due * kZmxSoundFrameBytes);
        if (!zmxs_MixSound(s, sound.data(), uint32_t(due))) {
            if (s.error.empty()) __builtin_trap();
            break;
        }
    }
    return 0;
}
