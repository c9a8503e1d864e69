// ZMX writer of the encoder.
#include "encode/encode_zmx.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr uint32_t kEnvelope = kEnvelopeSize;
constexpr uint32_t kHeaderPayload = kHeaderMinLength - kEnvelopeSize;   // width, height, extra, interval, version
constexpr size_t kCopyPiece = 1 << 16;

void zmxOut_Write(ZmxOut& out, const void* data, size_t size) {
    if (size == 0 || out.failed) return;
    if (!out_Write(out.out, data, size)) out.failed = true;
    out.bytes += size;
}
}

bool zmxOut_Open(ZmxOut& out, const std::string& path, std::string& error) {
    out = ZmxOut{};
    out.path = path;
    if (out_Open(out.out, path)) return true;
    error = out.out.message;
    return false;
}

bool zmxOut_CopyExisting(ZmxOut& out, ZmxTail& tail, std::string& error) {
    FILE* in = std::fopen(out.path.c_str(), "rb");
    if (!in) {
        error = "cannot open " + out.path + " to append to it: " + std::strerror(errno);
        return false;
    }
    tail = ZmxTail{};
    bool ok = true;
    uint8_t envelope[kEnvelope + kHeaderPayload];
    std::string buffer(kCopyPiece, '\0');
    for (;;) {
        size_t got = std::fread(envelope, 1, kEnvelope, in);
        if (got == 0) break;
        uint32_t length = got == kEnvelope ? bytes_Read32(envelope + 4) : 0;
        uint32_t token = bytes_Read32(envelope);
        if (got != kEnvelope || envelope[kTokenMarkOffset] != kTokenMark || length < kEnvelope || (tail.chunks == 0 && token != kTokenHeader)) {
            error = out.path + " is not a ZMX file that can be appended to (bad chunk " +
                    std::to_string(tail.chunks + 1) + ")";
            ok = false;
            break;
        }
        zmxOut_Write(out, envelope, kEnvelope);
        uint32_t left = length - kEnvelope;
        if (token == kTokenHeader) {
            if (left < kHeaderPayload || std::fread(envelope + kEnvelope, 1, kHeaderPayload, in) != kHeaderPayload) {
                error = out.path + " has a short header chunk";
                ok = false;
                break;
            }
            const uint8_t* h = envelope + kEnvelope;
            tail.lastHeader = {bytes_Read32(h), bytes_Read32(h + 4), bytes_Read32(h + 12), (bytes_Read32(h + 16) & kDepthFlag) != 0};
            zmxOut_Write(out, h, kHeaderPayload);
            left -= kHeaderPayload;
        }
        while (left > 0) {
            size_t piece = left < kCopyPiece ? left : kCopyPiece;
            if (std::fread(buffer.data(), 1, piece, in) != piece) {
                error = out.path + " ends inside chunk " + std::to_string(tail.chunks + 1);
                ok = false;
                break;
            }
            zmxOut_Write(out, buffer.data(), piece);
            left -= uint32_t(piece);
        }
        if (!ok) break;
        ++tail.chunks;
    }
    if (ok && std::ferror(in)) {
        error = "cannot read " + out.path;
        ok = false;
    }
    std::fclose(in);
    return ok;
}

void zmxOut_Chunk(ZmxOut& out, uint32_t token, std::span<const uint8_t> payload, std::span<const uint8_t> more) {
    uint8_t envelope[kEnvelope];
    bytes_Write32(envelope, token);
    bytes_Write32(envelope + 4, uint32_t(kEnvelope + payload.size() + more.size()));
    zmxOut_Write(out, envelope, kEnvelope);
    zmxOut_Write(out, payload.data(), payload.size());
    zmxOut_Write(out, more.data(), more.size());
}

void zmxOut_Header(ZmxOut& out, const ZmxHeader& header) {
    uint8_t payload[kHeaderPayload];
    bytes_Write32(payload, header.width);
    bytes_Write32(payload + 4, header.height);
    bytes_Write32(payload + 8, 0);   // the extra value: given no meaning by the player
    bytes_Write32(payload + 12, header.interval);
    bytes_Write32(payload + 16, kZmxVersion | (header.depth24 ? kDepthFlag : 0));
    zmxOut_Chunk(out, kTokenHeader, payload);
}

void zmxOut_Palette(ZmxOut& out, const uint8_t (&palette)[768]) { zmxOut_Chunk(out, kTokenPalette, palette); }

bool zmxOut_Finish(ZmxOut& out, std::string& error) {
    if (out_Finish(out.out)) return true;
    error = out.out.message;
    return false;
}

void zmxOut_Abandon(ZmxOut& out) { out_Abandon(out.out); }
