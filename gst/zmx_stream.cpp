// ZMX stream of the GStreamer demuxer. The checks are the chunk reader's, made before the bytes are
// used, so that a file the player would stop on gives a message here instead; the sound ring is the
// player's (8 pinned slots, the feed's limits, the rules for rewriting a slot whose record waits).
#include "zmx_stream.h"

#include "audio/mixer.h"
#include "audio/sound.h"
#include "display/palette.h"
#include "format/bytes.h"
#include "format/sound_record.h"
#include "setup/settings.h"
#include "video/anim.h"
#include "video/decode.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace {
constexpr uint32_t kSlotAlign = 4;           // every chunk of the arena starts on 4 bytes
constexpr uint32_t kTrueColourDepth = 32;    // 24-bit sections are decoded as B, G, R, X
constexpr uint32_t kBytesPerPixel = 4;
constexpr uint32_t kBaseRate = 44100;
constexpr int32_t kRateShift = 1;            // the export's defaults: 22050 Hz, 16-bit stereo
constexpr int32_t kSampleWidth = 1;
constexpr uint8_t kStartLevel = 2;           // the level the sound device sets at start-up
constexpr uint32_t kAudioWaitLimit = 7;      // the feed adds nothing once channel 0 has this many waiting
constexpr int kLeftChannel = 0;
constexpr int kRightChannel = 1;
constexpr uint32_t kPanCentre = 0;
constexpr uint32_t kPanLeft = 64;
constexpr uint32_t kPanRight = 192;
constexpr uint32_t kFullVolume = 255;
constexpr uint32_t kSubstituteFirst = 1;     // the substitute is searched among entries 1..254
constexpr uint32_t kSubstituteLast = 254;
constexpr uint8_t kNoSubstitute = 255;

static_assert(kZmxSoundRate == kBaseRate >> kRateShift);

// The engine's decoders, palette search and mixer are single records: one stream at a time uses
// them. The mixer's state stays with the stream that used it last and is swapped only when
// another stream comes.
struct Engine {
    std::mutex lock;
    ZmxStream* mixerOwner = nullptr;
} s_engine;

std::string zmxs_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string zmxs_Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// the end of the sound slots in the stream's arena
uint32_t zmxs_ArenaTop(const ZmxState& s) {
    uint32_t top = 0;
    for (const ZmxSlot& slot : s.slots) top = std::max(top, slot.at + slot.size);
    return top;
}

bool zmxs_Fail(ZmxStream& s, std::string why) {
    if (s.error.empty()) s.error = std::move(why);
    return false;
}

std::string zmxs_TokenText(uint32_t token) { return bytes_TagText(token); }

// the settings the mixer reads as zmx export leaves them: the defaults (no setup file), then its
// sound output
void zmxs_SetSoundOutput() {
    mis_ResetSettings();
    mis_SetSoundOutput(kRateShift, kSampleWidth);
}

// must be called with the lock held: the mixer holds this stream's state afterwards
void zmxs_TakeMixer(ZmxStream& s) {
    zmxs_SetSoundOutput();
    if (s_engine.mixerOwner == &s) return;
    if (s_engine.mixerOwner != nullptr) {
        // the state of the stream that had it goes back to that stream
        ZmxStream* owner = s_engine.mixerOwner;
        owner->mixer.resize(audio_MixerStateSize());
        audio_SaveMixer(owner->mixer.data());
    }
    audio_LoadMixer(s.mixer.data());
    s_engine.mixerOwner = &s;
}

// the mixer as the sound device leaves it after start-up, as zmx export sets it
void zmxs_StartMixer(ZmxStream& s) {
    if (s_engine.mixerOwner != nullptr && s_engine.mixerOwner != &s) {
        ZmxStream* owner = s_engine.mixerOwner;
        owner->mixer.resize(audio_MixerStateSize());
        audio_SaveMixer(owner->mixer.data());
    }
    s_engine.mixerOwner = &s;
    zmxs_SetSoundOutput();
    // the mixer's start state, as a fresh process has it; then what audio_StopAll does, without its
    // tick and message pump (a plugin has no window to pump)
    audio_MixerResetForTest();
    audio_ResetMixer();
    for (int c = kChannels - 1; c >= 0; --c) {
        audio_ClearLoop(c);
        audio_PlayNow(c, audio_SilentRecord(), kSilentPitch, 0, 0);
    }
    audio_SetOutputWidth(true);
    audio_SetOutputLevel(kStartLevel);
}

// ---- the sound ring ----------------------------------------------------------------------------

// the slot's chunk resized as the memory manager resizes it: the chunks above move up or down to
// the next aligned place, but a pinned one stays where it is, and the resize is refused when the
// slot would run into it
bool zmxs_ResizeSlot(ZmxStream& s, uint32_t i, uint32_t newSize) {
    ZmxSlot& slot = s.slots[i];
    if (newSize == slot.size) return true;
    std::array<uint32_t, kZmxSlots> placed{};
    uint64_t top = uint64_t(slot.at) + newSize;
    for (uint32_t j = i + 1; j < kZmxSlots && top <= kZmxArenaBytes; ++j) {
        const ZmxSlot& e = s.slots[j];
        uint64_t at = (top + kSlotAlign - 1) & ~uint64_t(kSlotAlign - 1);
        if (at != e.at && e.pinned) {
            if (e.at < at)
                return zmxs_Fail(s, zmxs_Format("a sound payload of %u bytes does not fit its slot: the slot "
                                                "after it stays in place while its sound may play", newSize));
            at = e.at;   // the gap in front of it takes up the change
        }
        placed[j] = uint32_t(at);
        top = at + e.size;
    }
    if (top > kZmxArenaBytes)
        return zmxs_Fail(s, zmxs_Format("the sound payloads need more than the player's %u bytes", kZmxArenaBytes));
    slot.size = newSize;
    uint8_t* a = s.arena.get();
    // chunks moving up go newest first and chunks moving down oldest first
    for (uint32_t j = kZmxSlots; j-- > i + 1;) {
        ZmxSlot& e = s.slots[j];
        if (placed[j] <= e.at) continue;
        std::memmove(a + placed[j], a + e.at, e.size);
        e.at = placed[j];
    }
    for (uint32_t j = i + 1; j < kZmxSlots; ++j) {
        ZmxSlot& e = s.slots[j];
        if (placed[j] >= e.at) continue;
        std::memmove(a + placed[j], a + e.at, e.size);
        e.at = placed[j];
    }
    return true;
}

// the record at offset of the slot, if its header and data lie inside the slot and it can be played
const uint8_t* zmxs_RecordInSlot(const uint8_t* slot, uint32_t size, uint32_t offset) {
    if (!record_HeaderFits(size, offset)) return nullptr;
    const uint8_t* record = slot + offset;
    uint32_t length = record_Length(record);
    if (!audio_PlayableLength(length) || !record_DataFits(size, offset, length)) return nullptr;
    return record;
}

// a record waiting on a video channel in the slot restarts from the new bytes at its address: the
// new payload must hold a playable record at each such place, or it is dropped
bool zmxs_WaitingRecordsStayWhole(const uint8_t* slot, uint32_t held, const uint8_t* payload, uint32_t size) {
    for (int channel : {kLeftChannel, kRightChannel}) {
        for (uint32_t i = 0, n = audio_QueueCount(channel); i < n; ++i) {
            const uint8_t* r = audio_QueuedRecord(channel, i);
            if (r < slot || r >= slot + held) continue;
            if (zmxs_RecordInSlot(payload, size, uint32_t(r - slot)) == nullptr) return false;
        }
    }
    return true;
}

void zmxs_SilenceVideoChannels() {
    audio_PlayNow(kLeftChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
    audio_PlayNow(kRightChannel, audio_SilentRecord(), kSilentPitch, 0, 0);
}

// with the lock held and the mixer taken
void zmxs_ResetAudio(ZmxStream& s) {
    s.pending = 0;
    s.ringIndex = kZmxSlots - 1;
    zmxs_SilenceVideoChannels();
    for (ZmxSlot& slot : s.slots) slot.pinned = false;
}

bool zmxs_StoreAudio(ZmxStream& s, uint32_t token, const uint8_t* payload, uint32_t size) {
    std::lock_guard<std::mutex> guard(s_engine.lock);
    zmxs_TakeMixer(s);
    // a ninth payload before a feed would overwrite a slot whose record may be playing: it is dropped
    if (s.pending == kZmxSlots) return true;
    uint32_t index = (s.ringIndex + 1) % kZmxSlots;
    ZmxSlot& slot = s.slots[index];
    const uint8_t* bytes = s.arena.get() + slot.at;
    uint32_t held = slot.size;
    if (!zmxs_WaitingRecordsStayWhole(bytes, held, payload, size)) return true;
    // the record playing from the slot ends where its old length said: the slot keeps that size
    bool playing = audio_PlaysFrom(kLeftChannel, bytes, held) || audio_PlaysFrom(kRightChannel, bytes, held);
    s.stereo = token == kTokenStereo ? 1 : 0;
    s.ringIndex = index;
    if (!zmxs_ResizeSlot(s, index, playing && size < held ? held : size)) return false;
    slot.pinned = true;
    if (size != 0) std::memcpy(s.arena.get() + slot.at, payload, size);
    slot.payload = size;
    ++s.pending;
    return true;
}

// with the lock held and the mixer taken
bool zmxs_FeedAudio(ZmxStream& s) {
    for (; s.pending != 0; --s.pending) {
        if (audio_QueueCount(kLeftChannel) >= kAudioWaitLimit) {
            s.pending = 0;
            return true;
        }
        const ZmxSlot& slot = s.slots[(s.ringIndex - s.pending + 1) % kZmxSlots];
        const uint8_t* bytes = s.arena.get() + slot.at;
        // a payload that does not hold its records is skipped, never read beyond its slot
        const uint8_t* first = zmxs_RecordInSlot(bytes, slot.payload, 0);
        if (first == nullptr) continue;
        const uint8_t* second = nullptr;
        if (s.stereo) {
            second = zmxs_RecordInSlot(bytes, slot.payload, record_Next(0, record_Length(first)));
            if (second == nullptr) continue;
        }
        // the mixer takes only tagged records (the player stops on any other)
        for (const uint8_t* r : {first, second})
            if (r != nullptr && !record_HasTag(r))
                return zmxs_Fail(s, "an audio chunk holds a sound record without its \"SAMP\" tag");
        if (s.stereo) {
            audio_Queue(kLeftChannel, first, 0, kPanLeft, kFullVolume);
            audio_Queue(kRightChannel, second, 0, kPanRight, kFullVolume);
        } else {
            audio_Queue(kLeftChannel, first, 0, kPanCentre, kFullVolume);
        }
    }
    return true;
}

// ---- chunks ------------------------------------------------------------------------------------

bool zmxs_TakeHeader(ZmxStream& s, std::span<const uint8_t> chunk) {
    const uint64_t at = s.position;
    if (chunk.size() < kHeaderMinLength)
        return zmxs_Fail(s, zmxs_Format("the header chunk at byte %" PRIu64 " is %zu bytes long, shorter than %u",
                                        at, chunk.size(), kHeaderMinLength));
    const uint8_t* c = chunk.data();
    uint32_t version = bytes_Read32(c + kHeaderVersion);
    if ((version & kVersionMask) != kZmxVersion)
        return zmxs_Fail(s, zmxs_Format("the header at byte %" PRIu64 " is of version %u; this reader takes version %u",
                                        at, version & kVersionMask, kZmxVersion));
    uint32_t width = bytes_Read32(c + kHeaderWidth);
    uint32_t height = bytes_Read32(c + kHeaderHeight);
    uint32_t depth = (version & kDepthFlag) ? 24 : 8;
    // the reader's own rules for a picture it can show
    if (!anim_PictureSizeValid(width, height))
        return zmxs_Fail(s, zmxs_Format(width == 0 || height == 0
                                            ? "the picture size %ux%u of the header at byte %" PRIu64 " has no pixels"
                                            : "the picture size %ux%u of the header at byte %" PRIu64
                                              " is not made of whole 4x4 blocks",
                                        width, height, at));
    if (!anim_PictureFits(width, height, depth))
        return zmxs_Fail(s, zmxs_Format("the %ux%u picture of the header at byte %" PRIu64 " needs a frame buffer "
                                        "of %" PRIu64 " bytes, more than the player can hold", width, height, at,
                                        anim_LargestFrameBytes(width, height, depth)));

    // a change between 8-bit and true colour needs a new frame buffer as much as a new size does
    bool changed = !s.started || width != s.width || height != s.height || (s.depth == 8) != (depth == 8);
    s.interval = bytes_Read32(c + kHeaderInterval);
    s.width = width;
    s.height = height;
    s.depth = depth;
    s.started = true;
    {
        std::lock_guard<std::mutex> guard(s_engine.lock);
        zmxs_TakeMixer(s);
        zmxs_ResetAudio(s);
    }
    if (changed) {
        s.frame.assign(size_t(width) * height * (depth == 8 ? 1 : kBytesPerPixel), 0);
        s.pictureChanged = true;
    }
    return true;
}

bool zmxs_TakePalette(ZmxStream& s, std::span<const uint8_t> chunk) {
    if (chunk.size() < kPaletteMinLength)
        return zmxs_Fail(s, zmxs_Format("the palette chunk at byte %" PRIu64 " is %zu bytes long, shorter than %u",
                                        s.position, chunk.size(), kPaletteMinLength));
    std::memcpy(s.palette.data(), chunk.data() + kPaletteOffset, kPaletteBytes);
    std::lock_guard<std::mutex> guard(s_engine.lock);
    std::memcpy(pal_ImagePalette(), s.palette.data(), kPaletteBytes);
    pal_Set();
    const uint8_t* last = s.palette.data() + 3 * 255;
    s.substitute = uint8_t(pal_FindNearestInRange(last[0], last[1], last[2], kSubstituteFirst, kSubstituteLast).entry);
    return true;
}

bool zmxs_TakeFrame(ZmxStream& s, uint32_t token, std::span<const uint8_t> payload) {
    if (token == kTokenFrame24 && s.depth == 8)
        return zmxs_Fail(s, zmxs_Format("the 24-bit frame at byte %" PRIu64 " stands in an 8-bit section", s.position));
    if (token == kTokenFrame24) {
        anim_DecodeFrame24(s.decoders, payload, s.frame.data(), s.width, s.height, DecodeForm{.depth = kTrueColourDepth});
    } else {
        // a 24-bit section's buffer holds 4 bytes a pixel: an 8-bit frame fills its first quarter,
        // as it would in the player's frame buffer
        anim_DecodeFrame8(s.decoders, payload, s.frame.data(), s.width, s.height, s.substitute);
    }
    s.frameStart = s.clockUnits;
    s.frameInterval = s.interval;
    s.clockUnits += s.interval;
    ++s.frames;
    return true;
}
}  // namespace

ZmxStream::ZmxStream() : arena(new uint8_t[kZmxArenaBytes]) { zmxs_Start(*this); }

ZmxStream::~ZmxStream() {
    std::lock_guard<std::mutex> guard(s_engine.lock);
    if (s_engine.mixerOwner == this) {
        // nothing may go on pointing at this stream's slots
        s_engine.mixerOwner = nullptr;
        audio_MixerResetForTest();
    }
}

void zmxs_Start(ZmxStream& s) {
    s.position = 0;
    s.started = false;
    s.width = s.height = s.depth = s.interval = 0;
    s.pictureChanged = false;
    s.frame.clear();
    s.palette.fill(0);
    s.substitute = kNoSubstitute;
    s.decoders = AnimDecoderState{};
    s.frames = s.clockUnits = s.frameStart = 0;
    s.frameInterval = 0;
    s.slots = {};
    s.ringIndex = kZmxSlots - 1;
    s.pending = 0;
    s.stereo = 0;
    s.mixedFrames = 0;
    s.error.clear();
    std::lock_guard<std::mutex> guard(s_engine.lock);
    zmxs_StartMixer(s);
}

std::string zmxs_NotZmx() { return "the file does not begin with a ZMX header chunk"; }

uint32_t zmxs_CheckEnvelope(ZmxStream& s, const uint8_t* envelope, uint32_t available) {
    const uint64_t at = s.position;
    if (available < kEnvelopeSize) {
        zmxs_Fail(s, at == 0 ? zmxs_NotZmx()
                             : zmxs_Format("the file ends %u bytes into the chunk envelope at byte %" PRIu64,
                                           available, at));
        return 0;
    }
    if (envelope[kTokenMarkOffset] != kTokenMark) {
        zmxs_Fail(s, at == 0 ? zmxs_NotZmx()
                             : zmxs_Format("the chunk at byte %" PRIu64 " does not begin with a chunk token", at));
        return 0;
    }
    uint32_t token = bytes_Read32(envelope + kEnvelopeToken);
    if (at == 0 && token != kTokenHeader) {
        zmxs_Fail(s, zmxs_NotZmx());
        return 0;
    }
    uint32_t length = bytes_Read32(envelope + kEnvelopeLength);
    if (length < kEnvelopeSize) {
        zmxs_Fail(s, zmxs_Format("the chunk at byte %" PRIu64 " has a length of %u, less than its 8-byte envelope",
                                 at, length));
        return 0;
    }
    if (s.fileSize != 0 && at + length > s.fileSize) {
        zmxs_Fail(s, zmxs_Format("the chunk at byte %" PRIu64 " (%u bytes) runs past the end of the file (%" PRIu64
                                 " bytes)", at, length, s.fileSize));
        return 0;
    }
    // the chunk and the next envelope must fit the arena beside the sound slots, as in the player
    if (uint64_t(length) + kEnvelopeSize > kZmxArenaBytes - zmxs_ArenaTop(s)) {
        zmxs_Fail(s, zmxs_Format("the chunk at byte %" PRIu64 " is %u bytes long, more than the player can hold",
                                 at, length));
        return 0;
    }
    return length;
}

ZmxStep zmxs_TakeChunk(ZmxStream& s, std::span<const uint8_t> chunk) {
    if (chunk.size() < kEnvelopeSize) {
        zmxs_Fail(s, "a chunk shorter than its envelope");
        return ZmxStep::Failed;
    }
    uint32_t token = bytes_Read32(chunk.data() + kEnvelopeToken);
    std::span<const uint8_t> payload = chunk.subspan(kEnvelopeSize);
    bool ok = true;
    ZmxStep step = ZmxStep::Continue;
    if (token == kTokenHeader) {
        ok = zmxs_TakeHeader(s, chunk);
    } else if (token == kTokenPalette) {
        ok = zmxs_TakePalette(s, chunk);
    } else if (token == kTokenMono || token == kTokenStereo) {
        ok = zmxs_StoreAudio(s, token, payload.data(), uint32_t(payload.size()));
    } else if (token == kTokenFrame24 || token == kTokenFrame8) {
        ok = zmxs_TakeFrame(s, token, payload);
        step = ZmxStep::Frame;
    } else {
        ok = zmxs_Fail(s, zmxs_Format("the chunk at byte %" PRIu64 " has the unknown token \"%s\"", s.position,
                                      zmxs_TokenText(token).c_str()));
    }
    s.position += chunk.size();
    return ok ? step : ZmxStep::Failed;
}

uint64_t zmxs_PictureBytes(const ZmxStream& s) { return uint64_t(s.width) * s.height * kBytesPerPixel; }

void zmxs_FrameToBgrx(const ZmxStream& s, uint8_t* out) {
    if (zmxs_PictureBytes(s) == 0) return;
    if (s.depth != 8) {
        std::memcpy(out, s.frame.data(), zmxs_PictureBytes(s));
        return;
    }
    uint64_t pixels = uint64_t(s.width) * s.height;
    for (uint64_t i = 0; i < pixels; ++i, out += 4) {
        uint8_t index = s.frame[i];
        // the display shows entries 0 and 255 as black and white, whatever the palette holds
        if (index == 0 || index == 255) {
            out[0] = out[1] = out[2] = index;
        } else {
            const uint8_t* rgb = s.palette.data() + 3 * index;
            out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0];
        }
        out[3] = 0;
    }
}

void zmxs_Keep(ZmxStream& s, ZmxSnapshot& into) {
    into.state = s;
    into.arena.assign(s.arena.get(), s.arena.get() + zmxs_ArenaTop(s));
    std::lock_guard<std::mutex> guard(s_engine.lock);
    zmxs_TakeMixer(s);
    into.mixer.resize(audio_MixerStateSize());
    audio_SaveMixer(into.mixer.data());
}

void zmxs_Restore(ZmxStream& s, const ZmxSnapshot& from) {
    uint64_t fileSize = s.fileSize;
    static_cast<ZmxState&>(s) = from.state;
    s.fileSize = fileSize;
    if (!from.arena.empty()) std::memcpy(s.arena.get(), from.arena.data(), from.arena.size());
    std::lock_guard<std::mutex> guard(s_engine.lock);
    zmxs_TakeMixer(s);
    audio_LoadMixer(from.mixer.data());
}

uint64_t zmxs_SnapshotBytes(const ZmxStream& s) {
    return sizeof(ZmxState) + s.frame.size() + zmxs_ArenaTop(s) + audio_MixerStateSize();
}

uint64_t zmxs_SoundDue(const ZmxStream& s) {
    // at most 2^32 frames of 2^32 units each: the product stays within 128 bits' reach, not 64
    unsigned __int128 target = (unsigned __int128)s.clockUnits * kZmxSoundRate / kPlaybackRate;
    return uint64_t(target) - s.mixedFrames;
}

bool zmxs_MixSound(ZmxStream& s, uint8_t* out, uint32_t count) {
    std::lock_guard<std::mutex> guard(s_engine.lock);
    zmxs_TakeMixer(s);
    if (!zmxs_FeedAudio(s)) return false;
    // one call per frame, as the device's service would make it: the busy channels are taken once
    audio_Mix(out, count * kZmxSoundFrameBytes);
    s.mixedFrames += count;
    return true;
}
