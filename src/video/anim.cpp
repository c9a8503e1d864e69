// Chunk reader and playback. The read buffer holds, from its first byte, the current chunk,
// then at least the envelope of the next one, then whatever has been read ahead; it grows by
// reads and shrinks as chunks are consumed.
#include "video/anim.h"

#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "sys/pump.h"
#include "video/audio_ring.h"
#include "video/decode.h"
#include "video/zmx_format.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kFirstRead = 4096;        // read when a file is opened
constexpr uint32_t kReadAheadCap = 262144;   // read-ahead never makes the buffer larger than this
constexpr uint32_t kIdleRead = 8192;         // read-ahead step while waiting for a frame's due time
constexpr uint32_t kLateLimit = 6;           // the sixth late frame in a row is shown anyway
constexpr uint32_t kKeyLatency = 30;         // a wait longer than this (1/4 s) ends early for a key
constexpr uint16_t kFileOpen = 0xFFFF;
constexpr uint32_t kBufferAlign = 4;
constexpr uint32_t kBufferTag = mem_Tag("zmxr");
constexpr uint8_t kNoSubstitute = 255;       // 255 stays 255 until the first palette
constexpr uint32_t kSubstituteFirst = 1;     // the substitute is searched among entries 1..254
constexpr uint32_t kSubstituteLast = 254;

constexpr const char* kInvalidFile = "ANIMMGR: Invalid ZMX File\r\n\n\r";
constexpr const char* kMismatched = "ANIMMGR: Mismatched Player and ZMX file\r\n\r\n";
constexpr const char* kBeyondBuffer = "ANIMMGR: [BRE] Invalid ZMX File\r\n\n\r";
constexpr const char* kBadPictureSize = "ANIMMGR: Invalid Picture Size\r\n\r\n";
constexpr const char* kFrameDepth = "ANIMMGR: 24-bit Frame in 8-bit Video\r\n\r\n";
constexpr uint32_t kReaderReserve = 1048576;   // the arena the frame buffer leaves to the reader and the sound
constexpr uint32_t kLargestFrameBytes = kArenaSize - kReaderReserve;
constexpr const char* kPictureTooLarge = "ANIMMGR: Picture Too Large\r\n\r\n";
constexpr const char* kChunkTooLarge = "ANIMMGR: Chunk Too Large\r\n\r\n";
constexpr const char* kTokenBefore = "ANIMMGR: \"";
constexpr const char* kTokenAfter = "\" Invalid Digital Video Token\r\n\r\n";

struct Player {
    uint8_t* frame;             // where the decoders write
    uint32_t depth;             // 8 or 24, from the last header
    uint32_t interval;          // playback-clock units per frame
    uint32_t extra;             // header offset 16, kept
    uint32_t dueTime;           // clock value at which the next frame is due
    uint32_t lateCount;         // consecutive late frames
    MemPtr buffer;              // the read buffer
    uint32_t buffered;          // valid bytes in the read buffer (its size)
    uint32_t currentLength;     // 0 when no chunk is current
    uint32_t nextToken, nextLength;
    uint64_t fileSize;
    uint64_t filePosition;      // sum of the lengths of the chunks made current
    uint16_t fileOpen;
    uint8_t substitute;
    DecodeForm form;            // the output form of 24-bit frames
    uint32_t headers;           // header chunks taken since the start
    AnimDecoderState decoders;  // what the decoders carry from frame to frame, and from file to file
};

constexpr Player kStartState{nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, kNoSubstitute, {}, 0, {}};
Player s_anim = kStartState;
AnimWaitBreak s_waitBreak = nullptr;

AnimSink s_sink;   // wiring, not state: the reset for tests keeps it
void (*s_idleWork)() = nullptr;   // done in a frame's wait before the processor is given up (wiring too)

uint8_t* anim_Buffer() { return static_cast<uint8_t*>(s_anim.buffer); }

// reads n bytes to the end of the read buffer whatever its size; a short read (the next
// envelope after the last chunk) leaves zeros, never stale bytes
void anim_ReadMore(uint32_t n) {
    if (s_anim.fileOpen != kFileOpen) return;
    mem_Resize(&s_anim.buffer, s_anim.buffered + n);
    uint8_t* at = anim_Buffer() + s_anim.buffered;
    uint32_t got = file_ReadBlock(at, n);
    if (got < n) std::memset(at + got, 0, n - got);
    s_anim.buffered += n;
}

void anim_CopyNextEnvelope(const uint8_t* at) {
    s_anim.nextToken = bytes_Read32(at + kEnvelopeToken);
    s_anim.nextLength = bytes_Read32(at + kEnvelopeLength);
}

// the token's own bytes, escaped: a byte of the file never reaches the screen or the terminal raw
[[noreturn]] void anim_ReportToken(uint32_t token) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(token >> (24 - 8 * i));
    char escaped[4 * 4 + 1];
    sys_EscapeBytes(bytes, sizeof bytes, escaped, sizeof escaped);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%s%s%s", kTokenBefore, escaped, kTokenAfter);
    sys_FatalError(text.data());
}

AnimChunk anim_TakeHeader(const uint8_t* chunk) {
    if (s_anim.currentLength < kHeaderMinLength) sys_FatalError(kInvalidFile);
    ++s_anim.headers;
    uint32_t previousDepth = s_anim.depth;
    s_anim.depth = 8;
    s_anim.extra = bytes_Read32(chunk + kHeaderExtra);
    s_anim.interval = bytes_Read32(chunk + kHeaderInterval);
    uint32_t version = bytes_Read32(chunk + kHeaderVersion);
    if ((version & kVersionMask) != kZmxVersion) sys_FatalError(kMismatched);

    uint32_t width = bytes_Read32(chunk + kHeaderWidth);
    uint32_t height = bytes_Read32(chunk + kHeaderHeight);
    uint32_t depth = (version & kDepthFlag) ? 24 : 8;
    if (!anim_PictureSizeValid(width, height)) sys_FatalError(kBadPictureSize);
    // refused before the display or the frame buffer asks for anything
    if (!anim_PictureFits(width, height, depth)) sys_FatalError(kPictureTooLarge);

    // a change between 8-bit and true colour needs a new frame buffer as much as a new size does
    bool depthChanged = (previousDepth == 8) != (depth == 8);
    bool sizeChanged = width != g_picture.width || height != g_picture.height || depthChanged;
    g_picture.width = width;
    g_picture.height = height;
    g_picture.size = width * height * (depth == 24 ? 3 : 1);
    s_anim.depth = depth;
    anim_ResetAudio();
    if (!sizeChanged) return AnimChunk::Continue;
    if (s_sink.pictureChanged) s_sink.pictureChanged(g_picture.width, g_picture.height);
    return AnimChunk::SizeChanged;
}

void anim_TakePalette(const uint8_t* chunk) {
    if (s_anim.currentLength < kPaletteMinLength) sys_FatalError(kInvalidFile);
    uint8_t* image = pal_ImagePalette();
    std::memcpy(image, chunk + kPaletteOffset, kPaletteBytes);
    pal_Set();
    const uint8_t* last = image + 3 * 255;
    s_anim.substitute = uint8_t(pal_FindNearestInRange(last[0], last[1], last[2], kSubstituteFirst, kSubstituteLast).entry);
    if (s_sink.paletteChanged) s_sink.paletteChanged(image);
}
}

AnimPicture g_picture;

bool anim_PictureSizeValid(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width % kBlockSize == 0 && height % kBlockSize == 0;
}

uint64_t anim_LargestFrameBytes(uint32_t width, uint32_t height, uint32_t depth) {
    // true colour is presented at up to 4 bytes per pixel
    return uint64_t(width) * height * (depth == 24 ? 4 : 1);
}

bool anim_PictureFits(uint32_t width, uint32_t height, uint32_t depth) {
    return anim_LargestFrameBytes(width, height, depth) <= kLargestFrameBytes;
}

void anim_SetSink(const AnimSink& sink) { s_sink = sink; }

void anim_Open(const char* name) {
    anim_Close();
    anim_AllocAudio();
    mem_AllocChunk(&s_anim.buffer, 0, kBufferAlign, kBufferTag, MEM_MUSTSUCCEED);

    s_anim.filePosition = 0;
    s_anim.buffered = 0;
    s_anim.currentLength = 0;
    int64_t size = file_Size(name);
    s_anim.fileSize = size < 0 ? 0 : uint64_t(size);
    file_Open(name);
    s_anim.fileOpen = kFileOpen;
    anim_ReadAhead(kFirstRead);
    anim_CopyNextEnvelope(anim_Buffer());

    if (s_anim.nextToken != kTokenHeader) sys_FatalError(kInvalidFile);
    if (anim_ReadChunk() == 0) sys_FatalError(kInvalidFile);
    anim_DispatchChunk();
    anim_ConsumeChunk();
    if (s_anim.nextToken == kTokenPalette) {
        if (anim_ReadChunk() == 0) sys_FatalError(kInvalidFile);
        anim_DispatchChunk();
        anim_ConsumeChunk();
    }
    anim_ResetClock();
}

void anim_ReadAhead(uint32_t n) {
    if (uint64_t(s_anim.buffered) + n > kReadAheadCap) return;
    anim_ReadMore(n);
}

uint32_t anim_ReadChunk() {
    anim_ConsumeChunk();
    if (s_anim.filePosition >= s_anim.fileSize) return 0;
    const uint8_t* chunk = anim_Buffer();
    if (chunk[kTokenMarkOffset] != kTokenMark) sys_FatalError(kInvalidFile);
    uint32_t length = bytes_Read32(chunk + kEnvelopeLength);
    // a length below 8 would make the reader stand still or look inside the chunk for the next
    if (length < kEnvelopeSize) sys_FatalError(kInvalidFile);
    // a chunk cut short by the end of the file would be dispatched with bytes the file never held
    if (s_anim.filePosition + length > s_anim.fileSize) sys_FatalError(kBeyondBuffer);
    // a chunk the arena cannot hold is named as such, not reported as missing memory
    if (uint64_t(length) + kEnvelopeSize > uint64_t(s_anim.buffered) + mem_FreeBytes()) sys_FatalError(kChunkTooLarge);

    s_anim.currentLength = length;
    s_anim.filePosition += length;
    // the whole chunk and the next envelope are always brought in, however large (no cap)
    if (uint64_t(length) + kEnvelopeSize > s_anim.buffered) anim_ReadMore(length + kEnvelopeSize - s_anim.buffered);
    anim_CopyNextEnvelope(anim_Buffer() + length);
    return length;
}

void anim_ConsumeChunk() {
    uint32_t length = s_anim.currentLength;
    if (length == 0) return;
    if (s_anim.buffered < length) sys_FatalError(kBeyondBuffer);
    uint8_t* buffer = anim_Buffer();
    std::memmove(buffer, buffer + length, s_anim.buffered - length);
    s_anim.buffered -= length;
    mem_Resize(&s_anim.buffer, s_anim.buffered);
    s_anim.currentLength = 0;
}

AnimChunk anim_DispatchChunk() {
    const uint8_t* chunk = anim_Buffer();
    uint32_t token = bytes_Read32(chunk + kEnvelopeToken);
    if (token == kTokenHeader) return anim_TakeHeader(chunk);
    if (token == kTokenPalette) {
        anim_TakePalette(chunk);
        return AnimChunk::Continue;
    }
    if (token == kTokenMono || token == kTokenStereo) {
        anim_StoreAudio(token, &s_anim.buffer, kEnvelopeSize, s_anim.currentLength - kEnvelopeSize);
        return AnimChunk::Continue;
    }
    if (token == kTokenFrame24) {
        // the frame buffer of 8-bit video holds one byte per pixel: a true-colour frame would overrun it
        if (s_anim.depth == 8) sys_FatalError(kFrameDepth);
        anim_DecodeFrame24(s_anim.decoders, anim_CurrentPayload(), s_anim.frame, g_picture.width, g_picture.height, s_anim.form);
        return AnimChunk::Frame;
    }
    if (token == kTokenFrame8) {
        anim_DecodeFrame8(s_anim.decoders, anim_CurrentPayload(), s_anim.frame, g_picture.width, g_picture.height, s_anim.substitute);
        return AnimChunk::Frame;
    }
    anim_ReportToken(token);
}

std::span<const uint8_t> anim_CurrentPayload() {
    if (s_anim.currentLength < kEnvelopeSize) return {};
    return {anim_Buffer() + kEnvelopeSize, s_anim.currentLength - kEnvelopeSize};
}

AnimResult anim_NextFrame(uint8_t* frame) {
    s_anim.frame = frame;
    for (;;) {
        if (anim_ReadChunk() == 0) return AnimResult::EndOfFile;
        AnimChunk result = anim_DispatchChunk();
        anim_ConsumeChunk();
        if (result == AnimChunk::Frame) return AnimResult::FrameReady;
        if (result == AnimChunk::SizeChanged) return AnimResult::SizeChanged;
    }
}

namespace {
// waits until the clock is within 3/4 of an interval (rounded up) of due, reading ahead meanwhile
void anim_WaitForDue(uint32_t due, uint32_t interval) {
    uint32_t margin = uint32_t((3 * uint64_t(interval) + 3) / 4);
    while (int32_t(due - margin - sys_ReadClock()) >= 0) {
        anim_ReadAhead(kIdleRead);
        sys_PumpMessages();
        // a key that acts is not kept waiting by a long interval: the frame is shown at once
        // and the key read after it; waits of ordinary frame rates are kept as they are
        if (s_waitBreak && int32_t(due - margin - sys_ReadClock()) > int32_t(kKeyLatency) && s_waitBreak()) break;
        // the clock moves only at ticks: the processor is given up until one comes
        if (int32_t(due - margin - sys_ReadClock()) >= 0) {
            if (s_idleWork) s_idleWork();
            if (int32_t(due - margin - sys_ReadClock()) >= 0) sys_Idle();
        }
    }
}
}

void anim_ShowFrame(uint8_t* frame) {
    s_anim.frame = frame;
    sys_PumpMessages();
    s_anim.dueTime += s_anim.interval;
    if (int32_t(s_anim.dueTime - sys_ReadClock()) <= 0) {
        if (++s_anim.lateCount < kLateLimit) {
            anim_FeedAudio();
            return;
        }
        s_anim.dueTime = sys_ReadClock();
    } else {
        anim_WaitForDue(s_anim.dueTime, s_anim.interval);
    }
    if (s_sink.present) s_sink.present(frame);
    s_anim.lateCount = 0;
    anim_FeedAudio();
}

void anim_ResetClock() { s_anim.dueTime = sys_ReadClock(); }
void anim_SetDueTime(uint32_t due) { s_anim.dueTime = due; }

void anim_HoldFrame(uint32_t shownDue, uint32_t interval) {
    sys_PumpMessages();
    const uint32_t due = shownDue + interval;
    if (int32_t(due - sys_ReadClock()) > 0) anim_WaitForDue(due, interval);
}

void anim_SetWaitBreak(AnimWaitBreak waitBreak) { s_waitBreak = waitBreak; }

void anim_Close() {
    anim_FreeAudio();
    if (s_anim.fileOpen == kFileOpen) {
        file_Close();
        s_anim.fileOpen = 0;
    }
    mem_Free(&s_anim.buffer);
    s_anim.buffered = 0;
    s_anim.currentLength = 0;
    s_anim.filePosition = 0;
    s_anim.fileSize = 0;
}

AnimPosition anim_SavePosition() {
    return {s_anim.filePosition, s_anim.depth, s_anim.interval, s_anim.extra, s_anim.substitute, g_picture};
}

void anim_RestorePosition(const AnimPosition& position) {
    if (s_anim.fileOpen != kFileOpen) return;
    s_anim.currentLength = 0;
    s_anim.buffered = 0;
    mem_Resize(&s_anim.buffer, 0);
    file_SeekTo(position.filePosition);
    s_anim.filePosition = position.filePosition;
    s_anim.depth = position.depth;
    s_anim.interval = position.interval;
    s_anim.extra = position.extra;
    s_anim.substitute = position.substitute;
    g_picture = position.picture;
    // as after an open: the next envelope is in the buffer, so that the reader can look one chunk ahead
    anim_ReadMore(kEnvelopeSize);
    anim_CopyNextEnvelope(anim_Buffer());
}

void anim_ApplyPalette(const uint8_t* palette, uint8_t substitute) {
    uint8_t* image = pal_ImagePalette();
    if (image != palette) std::memcpy(image, palette, kPaletteBytes);
    pal_Set();
    s_anim.substitute = substitute;
    if (s_sink.paletteChanged) s_sink.paletteChanged(image);
}

uint64_t anim_FileSize() { return s_anim.fileSize; }
void anim_SetIdleWork(void (*work)()) { s_idleWork = work; }

uint32_t anim_Depth() { return s_anim.depth; }
uint32_t anim_HeaderCount() { return s_anim.headers; }
void anim_SetOutputForm(const DecodeForm& form) { s_anim.form = form; }
const DecodeForm& anim_OutputForm() { return s_anim.form; }
AnimDecoderState& anim_Decoders() { return s_anim.decoders; }
uint32_t anim_Interval() { return s_anim.interval; }
uint32_t anim_Extra() { return s_anim.extra; }
uint8_t anim_Substitute() { return s_anim.substitute; }
uint32_t anim_DueTime() { return s_anim.dueTime; }
uint32_t anim_LateCount() { return s_anim.lateCount; }
uint32_t anim_Buffered() { return s_anim.buffered; }

void anim_ResetForTest() {
    s_anim = kStartState;
    g_picture = AnimPicture{};
}
