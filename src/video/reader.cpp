// The chunk reader. The read buffer holds, from its first byte, the current chunk, then at least
// the envelope of the next one, then whatever has been read ahead; it grows by reads and shrinks
// as chunks are consumed.
#include "video/reader.h"

#include "display/palette_search.h"
#include "format/bytes.h"
#include "video/zmx_format.h"

#include <cstring>

namespace {
// Well under kReadAheadCap, so the opening read, made with an empty buffer, is not skipped by
// reader_ReadAhead.
constexpr uint32_t kFirstRead = 4096;        // read when a file is opened
constexpr uint32_t kReadAheadCap = 262144;   // read-ahead never makes the buffer larger than this
// Entry 0 is left out because the 8-bit decoder keeps the old pixel for it, and entry 255 because
// it is the one being replaced.
constexpr uint32_t kSubstituteFirst = 1;     // the substitute is searched among entries 1..254
constexpr uint32_t kSubstituteLast = 254;

uint8_t* reader_Buffer(AnimReader& r) { return r.memory->address(kReadBufferChunk); }

// The first fault wins: a later one leaves the record untouched. The result is false in either
// case, so a caller can return the call itself.
bool reader_Fail(AnimReader& r, AnimFaultKind kind, uint64_t offset, uint32_t token, uint32_t length) {
    if (r.fault) return false;
    r.fault.kind = kind;
    r.fault.offset = offset;
    r.fault.token = token;
    r.fault.length = length;
    r.fault.fileSize = r.fileSize;
    return false;
}

bool reader_FailWith(AnimReader& r, const AnimFault& fault) {
    if (!r.fault) r.fault = fault;
    return false;
}

// a fault of the reader's memory, placed at the chunk being read
bool reader_MemoryFault(AnimReader& r, uint64_t offset) {
    // Offset 0 in the memory's fault counts as not set and is replaced by the caller's offset. The
    // copy is changed, not the fault in r.memory.
    AnimFault f = r.memory->fault;
    if (f.offset == 0) f.offset = offset;
    return reader_FailWith(r, f);
}

// reads n bytes to the end of the read buffer whatever its size; a short read (the next
// envelope after the last chunk) leaves zeros, never stale bytes
bool reader_ReadMore(AnimReader& r, uint32_t n) {
    // With no open file nothing is read and buffered stays as it is, yet the call succeeds.
    if (!r.fileOpen) return true;
    if (!r.memory->resize(kReadBufferChunk, r.buffered + n)) return reader_MemoryFault(r, r.filePosition);
    uint8_t* at = reader_Buffer(r) + r.buffered;
    uint32_t got = r.source->read(at, n);
    if (r.source->failed) return reader_Fail(r, AnimFaultKind::ReadFailed, r.filePosition, 0, 0);
    if (got < n) std::memset(at + got, 0, n - got);
    // Counts all n bytes, the zero filling included, so buffered can reach beyond the end of the
    // file. The end is therefore told from filePosition and fileSize, not from buffered.
    r.buffered += n;
    return true;
}

void reader_CopyNextEnvelope(AnimReader& r, const uint8_t* at) {
    const ChunkEnvelope e = chunk_Envelope(at);
    r.nextToken = e.token;
    r.nextLength = e.length;
}

// the chunk now current starts here
uint64_t reader_ChunkAt(const AnimReader& r) { return r.filePosition - r.currentLength; }

AnimChunk reader_TakeHeader(AnimReader& r, const uint8_t* chunk) {
    const uint64_t at = reader_ChunkAt(r);
    if (r.currentLength < kHeaderMinLength) {
        reader_Fail(r, AnimFaultKind::ShortHeader, at, kTokenHeader, r.currentLength);
        return AnimChunk::Failed;
    }
    ++r.headers;
    // Saved before depth is overwritten, since both the content check and the test for a changed
    // depth need the old value.
    uint32_t previousDepth = r.depth;
    r.depth = 8;
    r.extra = bytes_Read32(chunk + kHeaderExtra);
    r.interval = bytes_Read32(chunk + kHeaderInterval);
    // The result has two uses: as a fault when it tests true, otherwise as the carrier of the
    // checked width, height and depth.
    AnimFault f = chunk_CheckContent(chunk, at, r.currentLength, previousDepth);
    if (f) {
        reader_FailWith(r, f);
        return AnimChunk::Failed;
    }
    const uint32_t width = f.width, height = f.height, depth = f.depth;

    // a change between 8-bit and true colour needs a new frame buffer as much as a new size does
    AnimPicture& picture = *r.picture;
    // Only a move into or out of 8 bits counts. At 320 x 200, going from 8 to 24 raises
    // picture.size from 64000 to 192000 although width and height are equal.
    bool depthChanged = (previousDepth == 8) != (depth == 8);
    bool sizeChanged = width != picture.width || height != picture.height || depthChanged;
    picture.width = width;
    picture.height = height;
    picture.size = width * height * (depth == 24 ? 3 : 1);
    r.depth = depth;
    // Done for every accepted header, even one that leaves the picture size alone.
    ring_Reset(r.ring, *r.memory, r.mixer);
    if (!sizeChanged) return AnimChunk::Continue;
    if (r.hooks.pictureChanged) r.hooks.pictureChanged(r.hooks.user, width, height);
    return AnimChunk::SizeChanged;
}

bool reader_TakePalette(AnimReader& r, const uint8_t* chunk) {
    if (r.currentLength < kPaletteMinLength)
        return reader_Fail(r, AnimFaultKind::ShortPalette, reader_ChunkAt(r), kTokenPalette, r.currentLength);
    // Copied before the search, which reads both the candidates and the colour of entry 255 (bytes
    // 765 to 767) from r.palette.
    std::memcpy(r.palette, chunk + kPaletteOffset, kPaletteBytes);
    const uint8_t* last = r.palette + 3 * 255;
    r.substitute = uint8_t(pal_NearestIn(r.palette, last[0], last[1], last[2], kSubstituteFirst, kSubstituteLast).entry);
    if (r.hooks.paletteTaken) r.hooks.paletteTaken(r.hooks.user, r.palette);
    return true;
}
}  // namespace

bool reader_Allocate(AnimReader& r) {
    if (!ring_Allocate(r.ring, *r.memory)) return reader_MemoryFault(r, 0);
    if (!r.memory->allocate(kReadBufferChunk)) return reader_MemoryFault(r, 0);
    return true;
}

// Expects reader_Allocate to have run and the source to stand at the start of the file. A fault
// already in r is not cleared, so the start then fails with it.
bool reader_Start(AnimReader& r, uint64_t fileSize) {
    r.filePosition = 0;
    r.buffered = 0;
    r.currentLength = 0;
    r.fileSize = fileSize;
    // Set before the first read, because reader_ReadMore does nothing while it is false.
    r.fileOpen = true;
    if (!reader_ReadAhead(r, kFirstRead)) return false;
    reader_CopyNextEnvelope(r, reader_Buffer(r));

    if (r.nextToken != kTokenHeader) return reader_Fail(r, AnimFaultKind::NotZmx, 0, r.nextToken, r.nextLength);
    // Zero without a fault means the file has ended, which is an error here, though
    // reader_NextFrame takes it as the normal end.
    if (reader_ReadChunk(r) == 0) return r.fault ? false : reader_Fail(r, AnimFaultKind::EndsEarly, 0, 0, 0);
    if (reader_DispatchChunk(r) == AnimChunk::Failed || !reader_ConsumeChunk(r)) return false;
    if (r.nextToken == kTokenPalette) {
        if (reader_ReadChunk(r) == 0)
            return r.fault ? false : reader_Fail(r, AnimFaultKind::EndsEarly, r.filePosition, 0, 0);
        if (reader_DispatchChunk(r) == AnimChunk::Failed || !reader_ConsumeChunk(r)) return false;
    }
    return true;
}

bool reader_ReadAhead(AnimReader& r, uint32_t n) {
    // The read is skipped whole, not cut down: with 260000 bytes buffered, a request for 4096
    // would make 264096, so nothing is read and the call still succeeds.
    if (uint64_t(r.buffered) + n > kReadAheadCap) return true;
    return reader_ReadMore(r, n);
}

// Hands the fault back without recording it in r, so a caller can look ahead; reader_ReadChunk
// does the recording. At the end of the file the result is empty.
AnimFault reader_CheckNext(AnimReader& r) {
    if (r.fault) return r.fault;
    const uint64_t next = r.filePosition;   // between chunks: no chunk is current
    if (next >= r.fileSize) return {};
    AnimFault f = chunk_CheckEnvelope(reader_Buffer(r) + r.currentLength, next, r.fileSize);
    if (f) return f;
    // a chunk the arena cannot hold is named as such, not reported as missing memory
    if (uint64_t(r.nextLength) + kEnvelopeSize > r.memory->bufferRoom()) {
        f.kind = AnimFaultKind::ChunkTooLarge;
        f.offset = next;
        f.token = r.nextToken;
        f.length = r.nextLength;
    }
    return f;
}

// Tells how much must still be read before the next chunk and the envelope behind it are in the
// buffer. With nextLength 5000 and 4096 bytes buffered that is 904 plus kEnvelopeSize. It counts
// on no chunk being current, as buffered would include that chunk.
uint64_t reader_BytesWanted(const AnimReader& r) {
    if (r.filePosition >= r.fileSize) return 0;
    uint64_t want = uint64_t(r.nextLength) + kEnvelopeSize;
    return want > r.buffered ? want - r.buffered : 0;
}

// Returns 0 both at the end of the file and on failure; r.fault tells them apart. A chunk still
// current is consumed first, so the new one starts at the first byte of the buffer.
uint32_t reader_ReadChunk(AnimReader& r) {
    if (r.fault || !reader_ConsumeChunk(r)) return 0;
    if (r.filePosition >= r.fileSize) return 0;
    AnimFault f = reader_CheckNext(r);
    if (f) {
        reader_FailWith(r, f);
        return 0;
    }
    const uint32_t length = r.nextLength;
    r.currentLength = length;
    r.filePosition += length;
    // the whole chunk and the next envelope are always brought in, however large (no cap)
    if (uint64_t(length) + kEnvelopeSize > r.buffered && !reader_ReadMore(r, length + kEnvelopeSize - r.buffered))
        return 0;
    // From here nextToken and nextLength describe the following chunk while this one is still
    // current. After the last chunk they come from the zero filling, and the file size test above
    // stops the next call before they are used.
    reader_CopyNextEnvelope(r, reader_Buffer(r) + length);
    return length;
}

// Drops the current chunk and slides the rest to the front: 5000 bytes buffered and a chunk of
// 1200 leave 3800. Spans from reader_CurrentPayload no longer show that chunk afterwards.
// filePosition stays, having been advanced when the chunk was read.
bool reader_ConsumeChunk(AnimReader& r) {
    const uint32_t length = r.currentLength;
    if (length == 0) return true;
    if (r.buffered < length) return reader_Fail(r, AnimFaultKind::PastEnd, reader_ChunkAt(r), 0, length);
    uint8_t* buffer = reader_Buffer(r);
    std::memmove(buffer, buffer + length, r.buffered - length);
    r.buffered -= length;
    r.currentLength = 0;
    // Shrinks only after the move, otherwise the read-ahead bytes at the tail would be cut off.
    if (!r.memory->resize(kReadBufferChunk, r.buffered)) return reader_MemoryFault(r, r.filePosition);
    return true;
}

// Acts on the current chunk but leaves it in the buffer; the caller consumes it afterwards.
AnimChunk reader_DispatchChunk(AnimReader& r) {
    if (r.fault) return AnimChunk::Failed;
    const uint8_t* chunk = reader_Buffer(r);
    const uint32_t token = chunk_Envelope(chunk).token;
    if (token == kTokenHeader) return reader_TakeHeader(r, chunk);
    if (token == kTokenPalette) return reader_TakePalette(r, chunk) ? AnimChunk::Continue : AnimChunk::Failed;
    if (token == kTokenMono || token == kTokenStereo) {
        if (r.skipAudio) return AnimChunk::Continue;
        // r.mixer is dereferenced here, so it must be set unless skipAudio is.
        if (!ring_Store(r.ring, *r.memory, *r.mixer, token, r.memory->bufferHandle(), kEnvelopeSize,
                        r.currentLength - kEnvelopeSize, reader_ChunkAt(r))) {
            reader_MemoryFault(r, reader_ChunkAt(r));
            // Added to the fault just recorded: the test at the top has ruled out an earlier one.
            r.fault.value = r.currentLength - kEnvelopeSize;
            return AnimChunk::Failed;
        }
        return AnimChunk::Continue;
    }
    if (token == kTokenFrame24) {
        // the frame buffer of 8-bit video holds one byte per pixel: a true-colour frame would overrun it
        if (r.depth == 8) {
            reader_Fail(r, AnimFaultKind::FrameDepth, reader_ChunkAt(r), token, r.currentLength);
            return AnimChunk::Failed;
        }
        anim_DecodeFrame24(r.decoders, reader_CurrentPayload(r), r.frame, r.picture->width, r.picture->height, r.form);
        return AnimChunk::Frame;
    }
    if (token == kTokenFrame8) {
        anim_DecodeFrame8(r.decoders, reader_CurrentPayload(r), r.frame, r.picture->width, r.picture->height,
                          r.substitute);
        return AnimChunk::Frame;
    }
    reader_Fail(r, AnimFaultKind::Token, reader_ChunkAt(r), token, r.currentLength);
    return AnimChunk::Failed;
}

std::span<const uint8_t> reader_CurrentPayload(AnimReader& r) {
    if (r.currentLength < kEnvelopeSize) return {};
    return {reader_Buffer(r) + kEnvelopeSize, r.currentLength - kEnvelopeSize};
}

uint32_t reader_CurrentToken(AnimReader& r) {
    return r.currentLength < kEnvelopeSize ? 0 : chunk_Envelope(reader_Buffer(r)).token;
}

AnimResult reader_NextFrame(AnimReader& r, uint8_t* frame) {
    r.frame = frame;
    for (;;) {
        if (reader_ReadChunk(r) == 0) return r.fault ? AnimResult::Failed : AnimResult::EndOfFile;
        AnimChunk result = reader_DispatchChunk(r);
        // The chunk is consumed before its result is handed back, so after FrameReady or
        // SizeChanged the next call goes on with the chunk behind it, and may bring a different
        // frame buffer.
        if (result == AnimChunk::Failed || !reader_ConsumeChunk(r)) return AnimResult::Failed;
        if (result == AnimChunk::Frame) return AnimResult::FrameReady;
        if (result == AnimChunk::SizeChanged) return AnimResult::SizeChanged;
    }
}

bool reader_FeedAudio(AnimReader& r) {
    if (r.fault) return false;
    AnimFault f;
    if (!ring_Feed(r.ring, *r.memory, *r.mixer, f)) return reader_FailWith(r, f);
    return true;
}

// Clearing fileOpen turns later reads and restores into calls that succeed without doing anything.
// The source is not closed and r.fault is kept.
void reader_Close(AnimReader& r) {
    ring_Free(r.ring, *r.memory, r.mixer);
    r.fileOpen = false;
    r.memory->release(kReadBufferChunk);
    r.buffered = 0;
    r.currentLength = 0;
    r.filePosition = 0;
    r.fileSize = 0;
}

// Meant for use between chunks, when filePosition is the start of the next one. The substitute is
// saved but the palette is not.
AnimPosition reader_SavePosition(const AnimReader& r) {
    return {r.filePosition, r.depth, r.interval, r.extra, r.substitute, *r.picture};
}

bool reader_RestorePosition(AnimReader& r, const AnimPosition& position, uint32_t buffered) {
    if (!r.fileOpen) return true;
    // Bytes read ahead belong to the old position, so the buffer is emptied before the seek and
    // the new bytes land at its start.
    r.currentLength = 0;
    r.buffered = 0;
    if (!r.memory->resize(kReadBufferChunk, 0)) return reader_MemoryFault(r, position.filePosition);
    if (!r.source->seekTo(position.filePosition)) return reader_Fail(r, AnimFaultKind::ReadFailed, position.filePosition, 0, 0);
    r.filePosition = position.filePosition;
    r.depth = position.depth;
    r.interval = position.interval;
    r.extra = position.extra;
    r.substitute = position.substitute;
    *r.picture = position.picture;
    // as after an open: the next envelope is in the buffer, so that the reader can look one chunk ahead
    if (!reader_ReadMore(r, buffered < kEnvelopeSize ? kEnvelopeSize : buffered)) return false;
    reader_CopyNextEnvelope(r, reader_Buffer(r));
    return true;
}

void reader_ApplyPalette(AnimReader& r, const uint8_t* palette, uint8_t substitute) {
    // The caller may pass r.palette itself, and memcpy must not be given overlapping ranges. The
    // substitute is taken as given, without a new search.
    if (r.palette != palette) std::memcpy(r.palette, palette, kPaletteBytes);
    r.substitute = substitute;
    if (r.hooks.paletteTaken) r.hooks.paletteTaken(r.hooks.user, r.palette);
}
