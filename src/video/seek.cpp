// Seeking. Snapshots live outside the memory arena in a budget of their own, so that a long video
// cannot starve the reader; 32-bit frames whose fourth bytes are all zero are kept in three bytes
// a pixel.
#include "video/seek.h"

#include "display/palette.h"
#include "files/file.h"
#include "video/anim.h"
#include "video/decode.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kSnapshotExtra = 2048;   // what a snapshot holds besides its pixels, roughly

struct Snapshot {
    bool held = false;
    bool packed = false;        // 32-bit pixels kept as three bytes
    uint32_t frameSize = 0;
    AnimPosition position{};
    AnimDecoderState decoders{};
    uint8_t palette[kPaletteBytes] = {};
    std::unique_ptr<uint8_t[]> pixels;
};

constexpr uint32_t kBaseRate = 44100;
constexpr uint32_t kRateShiftAt = 14;   // in a sound record's header

struct Seeker {
    SeekLength length{};
    SeekSound sound{};
    uint32_t step = kSeekMinStep;
    size_t held = 0;
    std::vector<Snapshot> slots;   // slot i holds the state after frame i x step
} s_seek;

uint32_t seek_Read32(const uint8_t* p) { return zmx_Read32(p); }

// true when every fourth byte of a 32-bit frame is zero
bool seek_Packable(const uint8_t* frame, uint32_t size) {
    if (size % 4) return false;
    for (uint32_t i = 3; i < size; i += 4)
        if (frame[i]) return false;
    return true;
}
}

SeekLength seek_Scan(const char* name) {
    seek_Forget();
    s_seek.length = {};
    s_seek.sound = {};
    s_seek.slots.clear();
    int32_t size = file_FileSize(name);
    if (size <= 0 || file_RawOpen(name) < 0) return s_seek.length;
    uint32_t pos = 0;
    for (;;) {
        uint8_t head[kHeaderMinLength];
        if (uint64_t(pos) + kEnvelopeSize > uint32_t(size)) break;
        if (file_Seek(int32_t(pos), 0) < 0 || file_Read(head, kEnvelopeSize) != kEnvelopeSize) break;
        uint32_t token = seek_Read32(head + kEnvelopeToken);
        uint32_t length = seek_Read32(head + kEnvelopeLength);
        if (length < kEnvelopeSize || uint64_t(pos) + length > uint32_t(size)) break;
        if (token == kTokenFrame8 || token == kTokenFrame24) {
            ++s_seek.length.frames;
        } else if ((token == kTokenMono || token == kTokenStereo) && s_seek.sound.channels == 0) {
            uint8_t record[16];
            if (length >= kEnvelopeSize + sizeof record && file_Read(record, sizeof record) == sizeof record &&
                record[kRateShiftAt] < 16) {
                s_seek.sound.channels = token == kTokenStereo ? 2 : 1;
                s_seek.sound.rate = kBaseRate >> record[kRateShiftAt];
            }
        } else if (token == kTokenHeader && s_seek.length.interval == 0 && length >= kHeaderMinLength) {
            if (file_Read(head + kEnvelopeSize, kHeaderMinLength - kEnvelopeSize) == kHeaderMinLength - kEnvelopeSize)
                s_seek.length.interval = seek_Read32(head + kHeaderInterval);
        }
        pos += length;
    }
    file_Close();
    return s_seek.length;
}

SeekLength seek_Length() { return s_seek.length; }
SeekSound seek_Sound() { return s_seek.sound; }

uint64_t seek_FrameTimeMs(uint32_t index) {
    return uint64_t(index) * s_seek.length.interval * kMsPerSecond / kPlaybackRate;
}

uint32_t seek_FrameAt(uint64_t ms) {
    if (s_seek.length.frames == 0) return 0;
    uint64_t perFrame = uint64_t(s_seek.length.interval) * kMsPerSecond;
    uint64_t index = perFrame ? ms * kPlaybackRate / perFrame : 0;
    // a time that falls between two frames shows the earlier one; rounding must not lose a frame
    while (index + 1 < s_seek.length.frames && seek_FrameTimeMs(uint32_t(index + 1)) <= ms) ++index;
    while (index > 0 && seek_FrameTimeMs(uint32_t(index)) > ms) --index;
    return uint32_t(std::min<uint64_t>(index, s_seek.length.frames - 1));
}

uint64_t seek_DurationMs() { return seek_FrameTimeMs(s_seek.length.frames); }

void seek_Note(uint32_t index, const uint8_t* frame, uint32_t frameSize) {
    if (frameSize == 0) return;
    if (s_seek.slots.empty()) {
        // the step that keeps every snapshot of the file within the budget
        const size_t each = size_t(frameSize) + kSnapshotExtra;
        const size_t fit = std::max<size_t>(1, kSeekBudget / each);
        const uint32_t frames = std::max<uint32_t>(1, s_seek.length.frames);
        s_seek.step = std::max<uint32_t>(kSeekMinStep, uint32_t((frames + fit - 1) / fit));
        s_seek.slots.resize(frames / s_seek.step + 1);
    }
    if (index % s_seek.step) return;
    const uint32_t slot = index / s_seek.step;
    if (slot >= s_seek.slots.size()) return;
    Snapshot& s = s_seek.slots[slot];
    if (s.held && s.frameSize == frameSize) return;
    const bool packed = seek_Packable(frame, frameSize);
    const size_t bytes = packed ? size_t(frameSize) / 4 * 3 : frameSize;
    if (!s.held && s_seek.held + bytes > kSeekBudget) return;
    if (s.held) s_seek.held -= s.packed ? size_t(s.frameSize) / 4 * 3 : s.frameSize;
    s.pixels.reset(new uint8_t[bytes]);
    if (packed) {
        uint8_t* out = s.pixels.get();
        for (uint32_t i = 0; i < frameSize; i += 4, out += 3) std::memcpy(out, frame + i, 3);
    } else {
        std::memcpy(s.pixels.get(), frame, frameSize);
    }
    s.held = true;
    s.packed = packed;
    s.frameSize = frameSize;
    s.position = anim_SavePosition();
    anim_SaveDecoders(&s.decoders);
    std::memcpy(s.palette, pal_ImagePalette(), kPaletteBytes);
    s_seek.held += bytes;
}

int64_t seek_Nearest(uint32_t target) {
    if (s_seek.slots.empty()) return -1;
    for (int64_t slot = std::min<int64_t>(target / s_seek.step, int64_t(s_seek.slots.size()) - 1); slot >= 0; --slot)
        if (s_seek.slots[size_t(slot)].held) return slot * s_seek.step;
    return -1;
}

int64_t seek_Restore(uint32_t target, uint8_t* frame, uint32_t frameSize) {
    int64_t at = seek_Nearest(target);
    if (at < 0) return -1;
    const Snapshot& s = s_seek.slots[size_t(at / s_seek.step)];
    if (s.frameSize != frameSize) return -1;
    if (s.packed) {
        const uint8_t* in = s.pixels.get();
        for (uint32_t i = 0; i < frameSize; i += 4, in += 3) {
            std::memcpy(frame + i, in, 3);
            frame[i + 3] = 0;
        }
    } else {
        std::memcpy(frame, s.pixels.get(), frameSize);
    }
    anim_RestorePosition(s.position);
    anim_RestoreDecoders(s.decoders);
    anim_ApplyPalette(s.palette, s.position.substitute);
    return at;
}

uint32_t seek_Step() { return s_seek.step; }
size_t seek_HeldBytes() { return s_seek.held; }

void seek_Forget() {
    for (Snapshot& s : s_seek.slots) s = Snapshot{};
    s_seek.held = 0;
}

void seek_ResetForTest() { s_seek = Seeker{}; }
