// The chunks of a ZMX file: faults as values with the player's messages, and the walk over the
// chunk envelopes.
#include "video/chunks.h"

#include "format/sound_record.h"
#include "memory/memory.h"
#include "text/format.h"
#include "text/quote.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kInvalidFile = "ANIMMGR: Invalid ZMX File\r\n\n\r";
constexpr const char* kMismatched = "ANIMMGR: Mismatched Player and ZMX file\r\n\r\n";
constexpr const char* kBeyondBuffer = "ANIMMGR: [BRE] Invalid ZMX File\r\n\n\r";
constexpr const char* kBadPictureSize = "ANIMMGR: Invalid Picture Size\r\n\r\n";
constexpr const char* kFrameDepth = "ANIMMGR: 24-bit Frame in 8-bit Video\r\n\r\n";
constexpr const char* kPictureTooLarge = "ANIMMGR: Picture Too Large\r\n\r\n";
constexpr const char* kChunkTooLarge = "ANIMMGR: Chunk Too Large\r\n\r\n";
constexpr const char* kTokenBefore = "ANIMMGR: \"";
constexpr const char* kTokenAfter = "\" Invalid Digital Video Token\r\n\r\n";
constexpr const char* kInvalidSound = "AUDIOMGR: Invalid Sound Pointer\r\n";
constexpr const char* kUnmovable = "MEMMGR: Unmovable Chunk blocking resize\r\n";
constexpr const char* kOutOfMemory = "MEMMGR: Not enough Hard Drive Swapfile Space or Not enough free Memory\r\n\r\n";

// Taken off kArenaSize to give the largest frame buffer a header may ask for. With the 24 MiB
// arena that leaves 23 MiB, or 24117248 bytes.
constexpr uint32_t kReaderReserve = 1048576;   // the arena the frame buffer leaves to the reader and the sound
constexpr uint64_t kLargestFrameBytes = kArenaSize - kReaderReserve;
// The size of the walk's own block, so one read never asks the source for more than the block can
// hold.
constexpr uint32_t kWalkBlock = sizeof(ChunkWalk::block);
constexpr uint32_t kSmallChunk = 4096;         // after a chunk this small, a block of the file is read at once
constexpr uint32_t kSoundShiftLimit = 16;      // a first record of a higher rate shift says nothing of the rate

// the token's own bytes, escaped: a byte of the file never reaches the screen or the terminal raw
std::string anim_TokenText(uint32_t token) {
    // The token's high byte comes first in the text: 0x41424344 gives A, B, C, D. All four bytes
    // go to text_Quote with an explicit length, so a zero byte among them does not cut the text
    // short.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(token >> (24 - 8 * i));
    return text_Quote({reinterpret_cast<const char*>(bytes), sizeof bytes}, QuoteStyle::FileBytes);
}

// Tells the place and the numbers behind a fault, where anim_FaultMessage gives the player's
// wording. Each case reads just the fields that the check raising that kind has filled in, so a
// new kind needs its fields set there as well as a case here.
std::string anim_Where(const AnimFault& f) {
    switch (f.kind) {
    case AnimFaultKind::None: return "";
    case AnimFaultKind::NotZmx: return "the file does not begin with a ZMX header chunk";
    case AnimFaultKind::EndsEarly: return "the file ends before the chunks that open it";
    case AnimFaultKind::NoMark:
        return text_Format("the chunk at byte %" PRIu64 " does not begin with a chunk token", f.offset);
    case AnimFaultKind::ShortLength:
        return text_Format("the chunk at byte %" PRIu64 " has a length of %u, less than its 8-byte envelope", f.offset,
                           f.length);
    case AnimFaultKind::PastEnd:
        return text_Format("the chunk at byte %" PRIu64 " (%u bytes) runs past the end of the file (%" PRIu64 " bytes)",
                           f.offset, f.length, f.fileSize);
    case AnimFaultKind::ShortHeader:
        return text_Format("the header chunk at byte %" PRIu64 " is %u bytes long, shorter than %u", f.offset, f.length,
                           kHeaderMinLength);
    case AnimFaultKind::ShortPalette:
        return text_Format("the palette chunk at byte %" PRIu64 " is %u bytes long, shorter than %u", f.offset,
                           f.length, kPaletteMinLength);
    case AnimFaultKind::Version:
        return text_Format("the header at byte %" PRIu64 " is of version %u; this reader takes version %u", f.offset,
                           f.value, kZmxVersion);
    case AnimFaultKind::NoPixels:
        return text_Format("the picture size %ux%u of the header at byte %" PRIu64 " has no pixels", f.width, f.height,
                           f.offset);
    case AnimFaultKind::NotBlocks:
        return text_Format("the picture size %ux%u of the header at byte %" PRIu64 " is not made of whole 4x4 blocks",
                           f.width, f.height, f.offset);
    case AnimFaultKind::PictureTooLarge:
        return text_Format("the %ux%u picture of the header at byte %" PRIu64 " needs a frame buffer of %" PRIu64
                           " bytes, more than the player can hold",
                           f.width, f.height, f.offset, anim_LargestFrameBytes(f.width, f.height, f.depth));
    case AnimFaultKind::ChunkTooLarge:
        return text_Format("the chunk at byte %" PRIu64 " is %u bytes long, more than the player can hold", f.offset,
                           f.length);
    case AnimFaultKind::FrameDepth:
        return text_Format("the 24-bit frame at byte %" PRIu64 " stands in an 8-bit section", f.offset);
    case AnimFaultKind::Token:
        return text_Format("the chunk at byte %" PRIu64 " has the unknown token \"%s\"", f.offset,
                           anim_TokenText(f.token).c_str());
    case AnimFaultKind::SoundTag:
        return text_Format("the audio chunk at byte %" PRIu64 " holds a sound record without its \"SAMP\" tag",
                           f.offset);
    case AnimFaultKind::Unmovable:
        return text_Format("the sound payload of %u bytes at byte %" PRIu64
                           " does not fit its slot: the slot after it stays in place while its sound may play",
                           f.value, f.offset);
    case AnimFaultKind::OutOfMemory:
        return text_Format("the sound payloads and the chunk at byte %" PRIu64 " need more than the player's %u bytes",
                           f.offset, kArenaSize);
    case AnimFaultKind::ReadFailed:
        return text_Format("the source failed to give the bytes at byte %" PRIu64, f.offset);
    }
    // Reached only by a value outside the cases above. It yields no text, which anim_FaultText
    // then leaves out.
    return "";
}

// Sets the four fields common to the chunk faults. The others (fileSize, width, height, depth,
// value) keep their defaults until the caller fills them, as chunk_CheckEnvelope and
// chunk_CheckContent do.
AnimFault anim_Fault(AnimFaultKind kind, uint64_t offset, uint32_t token, uint32_t length) {
    AnimFault f;
    f.kind = kind;
    f.offset = offset;
    f.token = token;
    f.length = length;
    return f;
}

bool chunk_IsFrame(uint32_t token) { return token == kTokenFrame8 || token == kTokenFrame24; }

// count bytes at offset from the block of the file held, which is read again when they are not in
// it (a whole block after small chunks, else just those bytes); past the end of the file zeros
const uint8_t* chunk_Bytes(ChunkWalk& w, uint64_t offset, uint32_t count, bool& failed) {
    failed = false;
    // The whole range must lie in the block: one that starts in it but runs over its end is read
    // again from offset. The pointer returned leads into w.block and holds only until the next
    // read, so callers copy what they keep.
    if (offset >= w.blockAt && offset + count <= w.blockAt + w.blockBytes) return w.block + (offset - w.blockAt);
    const uint64_t left = offset < w.fileSize ? w.fileSize - offset : 0;
    // lastLength is the length of the chunk before this one. After one of 100 bytes the next
    // envelopes are probably near, so a whole block is read; after one of 5000 bytes only count
    // bytes are. Either way the read stops at the end of the file, and past it want is 0 and the
    // source is not asked.
    const uint32_t want = uint32_t(std::min<uint64_t>(w.lastLength < kSmallChunk ? kWalkBlock : count, left));
    w.blockAt = offset;
    w.blockBytes = want == 0 ? 0 : w.source->readAt(offset, w.block, want);
    // Only a source that gives less than was asked counts as failed. A range that runs over the
    // end of the file has already had want cut down, so it succeeds and gets its missing bytes as
    // zeros.
    failed = w.blockBytes < want;
    if (w.blockBytes < count) std::memset(w.block + w.blockBytes, 0, count - w.blockBytes);
    return w.block;
}
}  // namespace

bool anim_PictureSizeValid(uint32_t width, uint32_t height) {
    // Zero has to be refused by name, because 0 leaves no remainder and would pass the block
    // tests.
    return width != 0 && height != 0 && width % kBlockSize == 0 && height % kBlockSize == 0;
}

uint64_t anim_LargestFrameBytes(uint32_t width, uint32_t height, uint32_t depth) {
    // true colour is presented at up to 4 bytes per pixel
    return uint64_t(width) * height * (depth == 24 ? 4 : 1);
}

bool anim_PictureFits(uint32_t width, uint32_t height, uint32_t depth) {
    // The limit itself still fits. A 4096x2048 picture passes at depth 8 with 8 MiB but not at
    // depth 24, where it needs 32 MiB.
    return anim_LargestFrameBytes(width, height, depth) <= kLargestFrameBytes;
}

// Several kinds share one message, so the text alone does not tell them apart; anim_FaultText adds
// what does. The line ends are part of these messages and are kept here.
std::string anim_FaultMessage(const AnimFault& f) {
    switch (f.kind) {
    case AnimFaultKind::None: return "";
    case AnimFaultKind::NotZmx:
    case AnimFaultKind::EndsEarly:
    case AnimFaultKind::NoMark:
    case AnimFaultKind::ShortLength:
    case AnimFaultKind::ShortHeader:
    case AnimFaultKind::ShortPalette: return kInvalidFile;
    case AnimFaultKind::PastEnd: return kBeyondBuffer;
    case AnimFaultKind::Version: return kMismatched;
    case AnimFaultKind::NoPixels:
    case AnimFaultKind::NotBlocks: return kBadPictureSize;
    case AnimFaultKind::PictureTooLarge: return kPictureTooLarge;
    case AnimFaultKind::ChunkTooLarge: return kChunkTooLarge;
    case AnimFaultKind::FrameDepth: return kFrameDepth;
    case AnimFaultKind::Token: return kTokenBefore + anim_TokenText(f.token) + kTokenAfter;
    case AnimFaultKind::SoundTag: return kInvalidSound;
    case AnimFaultKind::Unmovable: return kUnmovable;
    case AnimFaultKind::OutOfMemory: return kOutOfMemory;
    // A failed read has no message of the player's, so anim_FaultText gives the place alone for
    // it.
    case AnimFaultKind::ReadFailed: return "";
    }
    return "";
}

// Joins message and place on one line. The message's trailing line ends are dropped first, as they
// would otherwise stand in the middle: NotZmx becomes "ANIMMGR: Invalid ZMX File: the file does
// not begin with a ZMX header chunk". Kind None gives an empty string.
std::string anim_FaultText(const AnimFault& f) {
    std::string message = anim_FaultMessage(f);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
    std::string where = anim_Where(f);
    if (message.empty()) return where;
    return where.empty() ? message : message + ": " + where;
}

AnimFault chunk_CheckEnvelope(const uint8_t* envelope, uint64_t offset, uint64_t fileSize) {
    const auto [token, length] = chunk_Envelope(envelope);
    AnimFault f;
    // The mark is tested first and hides the other two: a NoMark fault says nothing about whether
    // the length is sound. chunk_Next relies on knowing this and tests the length again before it
    // passes over such a chunk.
    if (envelope[kTokenMarkOffset] != kTokenMark) f = anim_Fault(AnimFaultKind::NoMark, offset, token, length);
    // a length below 8 would make the reader stand still or look inside the chunk for the next
    else if (length < kEnvelopeSize) f = anim_Fault(AnimFaultKind::ShortLength, offset, token, length);
    // a chunk cut short by the end of the file would be acted on with bytes the file never held
    else if (offset + length > fileSize) f = anim_Fault(AnimFaultKind::PastEnd, offset, token, length);
    // Set whatever the outcome, since the PastEnd text quotes it. A chunk that ends exactly at the
    // end of the file is accepted: offset 100 and length 8 pass in a file of 108 bytes and fail in
    // one of 107.
    f.fileSize = fileSize;
    return f;
}

// Judges a chunk by its token, once its envelope has passed. The result carries offset, token and
// length even when its kind is None. depthInForce is the depth of the latest header before this
// chunk; only a value of 8 refuses a 24-bit frame, so the 0 in force before any header does not.
AnimFault chunk_CheckContent(const uint8_t* head, uint64_t offset, uint32_t length, uint32_t depthInForce) {
    const uint32_t token = bytes_Read32(head + kEnvelopeToken);
    AnimFault f = anim_Fault(AnimFaultKind::None, offset, token, length);
    if (token == kTokenHeader) {
        // Tested before any field is read: chunk_Next clears the head past a short chunk's end,
        // and those zeros would otherwise be taken for the header's values.
        if (length < kHeaderMinLength) {
            f.kind = AnimFaultKind::ShortHeader;
            return f;
        }
        const uint32_t version = bytes_Read32(head + kHeaderVersion);
        f.width = bytes_Read32(head + kHeaderWidth);
        f.height = bytes_Read32(head + kHeaderHeight);
        f.depth = (version & kDepthFlag) ? 24 : 8;
        f.value = version & kVersionMask;
        // The order decides which fault is named. A size of 0x8 would also fail the block test, so
        // NoPixels comes before it; 10x8 has pixels and is reported as NotBlocks. The version
        // comes first, so the size of a header of another version is not judged.
        if (f.value != kZmxVersion) f.kind = AnimFaultKind::Version;
        else if (f.width == 0 || f.height == 0) f.kind = AnimFaultKind::NoPixels;
        else if (!anim_PictureSizeValid(f.width, f.height)) f.kind = AnimFaultKind::NotBlocks;
        // refused before the display or the frame buffer asks for anything
        else if (!anim_PictureFits(f.width, f.height, f.depth)) f.kind = AnimFaultKind::PictureTooLarge;
    } else if (token == kTokenPalette) {
        if (length < kPaletteMinLength) f.kind = AnimFaultKind::ShortPalette;
    } else if (token == kTokenFrame24) {
        // the frame buffer of 8-bit video holds one byte per pixel: a true-colour frame would overrun it
        if (depthInForce == 8) f.kind = AnimFaultKind::FrameDepth;
    } else if (token != kTokenMono && token != kTokenStereo && token != kTokenFrame8) {
        // Reached by a token that is none of the header, palette, frame and sound tokens.
        f.kind = AnimFaultKind::Token;
    }
    return f;
}

// Prepares a walk from offset, which has to be the start of a chunk. The walk keeps a pointer to
// source, so the source must outlive it.
void chunk_StartWalk(ChunkWalk& walk, ChunkSource& source, uint64_t fileSize, uint64_t offset, bool listing) {
    walk.listing = listing;
    walk.source = &source;
    walk.fileSize = fileSize;
    walk.at = offset;
    walk.blockAt = 0;
    // With no bytes held, the first chunk_Bytes call has to read from the source, and the
    // lastLength of 0 below makes that read a whole block.
    walk.blockBytes = 0;
    walk.lastLength = 0;
}

// Gives the chunk at w.at and moves past it. On End, Fault and ReadFailed the position stays, so
// another call meets the same place again.
WalkStep chunk_Next(ChunkWalk& w, WalkedChunk& chunk, AnimFault& fault) {
    // A listing takes fewer than 8 bytes left over as the end. Any other walk goes on and reports
    // a fault, because no length can both cover an envelope and fit in what is left.
    if (w.at >= w.fileSize || (w.listing && w.fileSize - w.at < kEnvelopeSize)) return WalkStep::End;
    bool failed = false;
    const uint8_t* head = chunk_Bytes(w, w.at, kChunkHead, failed);
    if (failed) {
        fault = anim_Fault(AnimFaultKind::ReadFailed, w.at, 0, 0);
        return WalkStep::ReadFailed;
    }
    chunk.offset = w.at;
    const ChunkEnvelope e = chunk_Envelope(head);
    chunk.token = e.token;
    chunk.length = e.length;
    // Copied out because w.block is overwritten by later reads, while the chunk stays with the
    // caller.
    std::memcpy(chunk.head, head, kChunkHead);
    fault = chunk_CheckEnvelope(chunk.head, w.at, w.fileSize);
    // A listing forgives a missing mark if the length can still be followed: at least an envelope
    // and within the file. Both limits are checked here because the NoMark fault came before those
    // tests.
    if (fault && !(w.listing && fault.kind == AnimFaultKind::NoMark && chunk.length >= kEnvelopeSize &&
                   chunk.length <= w.fileSize - w.at))
        return WalkStep::Fault;
    // Clears a forgiven NoMark, and the file size that the check leaves in a result without a
    // fault.
    fault = AnimFault{};
    // The head was read at a fixed size, so for a short chunk it also holds the start of the next
    // one. Those bytes are cleared so that they are not read as fields of this chunk.
    if (chunk.length < kChunkHead) std::memset(chunk.head + chunk.length, 0, kChunkHead - chunk.length);
    // The length is now known to be at least 8 and within the file, so each step moves forward and
    // never past the end.
    w.at += chunk.length;
    w.lastLength = chunk.length;
    return WalkStep::Chunk;
}

// Reads straight from the source and leaves the walk's block and position alone, so it can be
// called between chunk_Next calls. Five bytes before the end, a count of 8 gives those five, then
// three zeros, and returns true; false means the source gave less than the file should hold.
bool chunk_Peek(ChunkWalk& w, uint64_t offset, void* out, uint32_t count) {
    uint8_t* to = static_cast<uint8_t*>(out);
    std::memset(to, 0, count);
    if (offset >= w.fileSize) return true;
    const uint32_t want = uint32_t(std::min<uint64_t>(count, w.fileSize - offset));
    return w.source->readAt(offset, to, want) == want;
}

// Clears the results and the values in force but not onHeader, onFrame and user, which stay as the
// caller set them.
void chunk_StartScan(ChunkScan& scan, ChunkSource& source, uint64_t fileSize) {
    scan.facts = ChunkFacts{};
    scan.done = false;
    scan.depthInForce = scan.intervalInForce = scan.lastInterval = 0;
    chunk_StartWalk(scan.walk, source, fileSize);
}

// Scans at most maxChunks chunks and returns true once the scan is over, for whatever reason. The
// end takes a step of its own: a sound file of three chunks scanned with maxChunks 3 returns
// false, and the next call finds the end. Calls after that change nothing.
bool chunk_ScanSome(ChunkScan& scan, uint64_t maxChunks) {
    ChunkFacts& f = scan.facts;
    WalkedChunk c;
    for (uint64_t n = 0; !scan.done && n < maxChunks; ++n) {
        AnimFault fault;
        // Taken before chunk_Next, which moves walk.at on.
        const bool first = scan.walk.at == 0;
        WalkStep step = chunk_Next(scan.walk, c, fault);
        // the first chunk's token is looked at before anything else of it (an empty file has none)
        if (step == WalkStep::End && first) c = WalkedChunk{};
        // chunk_Next fills in the token even when the envelope is at fault, so a file of another
        // type is reported as NotZmx and not by its envelope. After a failed read nothing was
        // filled in, so that step is kept as it is.
        if (first && step != WalkStep::ReadFailed && c.token != kTokenHeader) {
            fault = anim_Fault(AnimFaultKind::NotZmx, 0, c.token, c.length);
            step = WalkStep::Fault;
        }
        if (step == WalkStep::Chunk) {
            fault = chunk_CheckContent(c.head, c.offset, c.length, scan.depthInForce);
            if (fault) step = WalkStep::Fault;
        }
        if (step != WalkStep::Chunk) {
            // Facts gathered before a fault or failed read stay in place; complete tells whether
            // they cover the whole file.
            f.complete = step == WalkStep::End;
            f.readFailed = step == WalkStep::ReadFailed;
            if (step != WalkStep::End) f.fault = fault;
            scan.done = true;
            break;
        }
        const uint8_t* h = c.head;
        if (c.token == kTokenHeader) {
            const uint32_t width = bytes_Read32(h + kHeaderWidth), height = bytes_Read32(h + kHeaderHeight);
            const uint32_t depth = (bytes_Read32(h + kHeaderVersion) & kDepthFlag) ? 24 : 8;
            scan.depthInForce = depth;
            scan.intervalInForce = bytes_Read32(h + kHeaderInterval);
            (depth == 24 ? f.has24 : f.has8) = true;
            // The first header alone gives the file's size, depth and interval. Later ones only
            // raise the maxima below.
            if (f.sections++ == 0) {
                f.width = width, f.height = height, f.depth = depth;
                f.interval = scan.intervalInForce;
            }
            f.maxWidth = std::max(f.maxWidth, width);
            f.maxHeight = std::max(f.maxHeight, height);
            f.largestFrame = std::max(f.largestFrame, anim_LargestFrameBytes(width, height, depth));
            // f.frames is here the index that the section's first frame will get. Two headers with
            // no frame between them report the same index.
            if (scan.onHeader) scan.onHeader(scan.user, f.frames, width, height, depth, scan.intervalInForce);
        } else if (chunk_IsFrame(c.token)) {
            // Compares the intervals of neighbouring frames, not of headers. A header with another
            // interval but no frames of its own does not make the file variable.
            if (f.frames != 0 && scan.intervalInForce != scan.lastInterval) f.variableInterval = true;
            scan.lastInterval = scan.intervalInForce;
            // Called before the frame is counted, so it gets the frame's index and start: at an
            // interval of 40 throughout, the third frame gets 2 and 80.
            if (scan.onFrame) scan.onFrame(scan.user, f.frames, f.duration, scan.intervalInForce, c.offset);
            ++f.frames;
            f.duration += scan.intervalInForce;
        } else if (c.token == kTokenMono || c.token == kTokenStereo) {
            ++f.soundChunks;
            const uint8_t* record = h + kEnvelopeSize;
            // The first record that is long enough and has a believable shift sets channels and
            // rate; later ones are not looked at. The length test matters because the head is zero
            // past a short chunk's end, and a shift of 0 read there would pass for a real one.
            if (f.soundChannels == 0 && c.length >= kEnvelopeSize + kRecordHeader &&
                record[kRecordRateShiftAt] < kSoundShiftLimit) {
                f.soundChannels = c.token == kTokenStereo ? 2 : 1;
                f.soundRate = record_Rate(record[kRecordRateShiftAt]);
            }
        }
    }
    return scan.done;
}
