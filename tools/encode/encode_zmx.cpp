// ZMX writer of the encoder.
#include "encode/encode_zmx.h"

#include "video/chunks.h"
#include "video/handle_source.h"

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
constexpr uint32_t kEnvelope = kEnvelopeSize;
constexpr uint32_t kHeaderPayload = kHeaderMinLength - kEnvelopeSize;   // width, height, extra, interval, version
constexpr size_t kCopyPiece = 1 << 16;
}

// Whatever out held is reset first. Chunks then go to out.out, and path keeps naming the existing
// file, which zmxOut_CopyExisting reads.
bool zmxOut_Open(ZmxOut& out, const std::string& path, std::string& error) {
    out = ZmxOut{};
    out.path = path;
    if (out_Open(out.out, path)) return true;
    error = out.out.message;
    return false;
}

// Goes through the file chunk by chunk, copying each one unchanged after its checks have passed.
// On false the temporary file may already hold some chunks, and it is left to the caller to
// abandon it. The error string must come in empty, since the loop takes any text in it as a
// failure.
bool zmxOut_CopyExisting(ZmxOut& out, ZmxTail& tail, std::string& error) {
    FILE* in = std::fopen(out.path.c_str(), "rb");
    struct stat st {};
    if (!in || fstat(fileno(in), &st) != 0) {
        error = "cannot open " + out.path + " to append to it: " + std::strerror(errno);
        if (in) std::fclose(in);
        return false;
    }
    tail = ZmxTail{};
    const uint64_t size = uint64_t(st.st_size);
    // The source works on the descriptor of in, so in has to stay open until the walk is over; the
    // loop's exits therefore all lead to the one fclose.
    HandleSource source(fileno(in));   // the file appended to, at any offset
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, source, size);
    std::string buffer(kCopyPiece, '\0');
    bool ok = true;
    const std::string bad = " is not a ZMX file that can be appended to (bad chunk ";
    for (;;) {
        const uint64_t at = walk->at;
        WalkedChunk c;
        AnimFault fault;
        // Trailing bytes too few for an envelope are a fault without asking the walk. Testing at <
        // size first keeps the unsigned subtraction from wrapping.
        const WalkStep step = at < size && size - at < kEnvelope ? WalkStep::Fault : chunk_Next(*walk, c, fault);
        if (step == WalkStep::End) break;
        // The file has to begin with a header chunk, since what follows depends on its picture
        // form.
        const bool first = tail.chunks == 0;
        if (step == WalkStep::ReadFailed) {
            error = "cannot read " + out.path;
        } else if (step == WalkStep::Fault && fault.kind == AnimFaultKind::PastEnd &&
                   !(c.token == kTokenHeader && c.length >= kHeaderMinLength && size - at < kHeaderMinLength)) {
            error = out.path + " ends inside chunk " + std::to_string(tail.chunks + 1);
        } else if (step == WalkStep::Fault && fault.kind == AnimFaultKind::PastEnd) {
            error = out.path + " has a short header chunk";
        } else if (step == WalkStep::Fault || (first && c.token != kTokenHeader)) {
            error = out.path + bad + std::to_string(tail.chunks + 1) + ")";
        } else if (c.token == kTokenHeader && c.length < kHeaderMinLength) {
            error = out.path + " has a short header chunk";
        }
        if (!error.empty()) {
            ok = false;
            break;
        }
        if (c.token == kTokenHeader) {
            const uint8_t* h = c.head + kEnvelope;
            // Each header overwrites the one before, so the last in the file remains. The length
            // check above comes first because these reads need the full payload. The word at
            // offset 8, the extra value, is passed over.
            tail.lastHeader = {bytes_Read32(h), bytes_Read32(h + 4), bytes_Read32(h + 12), (bytes_Read32(h + 16) & kDepthFlag) != 0};
        }
        // A chunk of 150000 bytes is copied as 65536, 65536 and 18928, so memory use does not grow
        // with the chunk's length.
        for (uint64_t done = 0; done < c.length;) {
            const uint32_t piece = uint32_t(std::min<uint64_t>(kCopyPiece, c.length - done));
            if (source.readAt(c.offset + done, buffer.data(), piece) != piece) {
                error = "cannot read " + out.path;
                ok = false;
                break;
            }
            out_Write(out.out, buffer.data(), piece);
            done += piece;
        }
        if (!ok) break;
        // Counted only once copied whole; until then the messages add 1 to name the current chunk,
        // counting from 1.
        ++tail.chunks;
    }
    std::fclose(in);
    return ok;
}

void zmxOut_Chunk(ZmxOut& out, uint32_t token, std::span<const uint8_t> payload, std::span<const uint8_t> more) {
    uint8_t envelope[kEnvelope];
    bytes_Write32(envelope, token);
    // The stored length includes the envelope itself, and the sum must fit 32 bits. Write failures
    // are not checked here: out.out keeps the first one for zmxOut_Finish to report.
    bytes_Write32(envelope + 4, uint32_t(kEnvelope + payload.size() + more.size()));
    out_Write(out.out, envelope, kEnvelope);
    out_Write(out.out, payload.data(), payload.size());
    out_Write(out.out, more.data(), more.size());
}

void zmxOut_Header(ZmxOut& out, const ZmxHeader& header) {
    uint8_t payload[kHeaderPayload];
    bytes_Write32(payload, header.width);
    bytes_Write32(payload + 4, header.height);
    bytes_Write32(payload + 8, 0);   // the extra value: given no meaning by the player
    bytes_Write32(payload + 12, header.interval);
    // The depth flag shares this word with the version; zmxOut_CopyExisting reads it back from the
    // same offset.
    bytes_Write32(payload + 16, kZmxVersion | (header.depth24 ? kDepthFlag : 0));
    zmxOut_Chunk(out, kTokenHeader, payload);
}

void zmxOut_Palette(ZmxOut& out, const uint8_t (&palette)[768]) { zmxOut_Chunk(out, kTokenPalette, palette); }

bool zmxOut_Finish(ZmxOut& out, std::string& error) {
    // Success here is the only proof that the earlier writes went through, so the result must be
    // checked.
    if (out_Finish(out.out)) return true;
    error = out.out.message;
    return false;
}

void zmxOut_Abandon(ZmxOut& out) { out_Abandon(out.out); }
