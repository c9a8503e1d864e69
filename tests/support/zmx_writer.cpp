// Builds ZMX files for tests from readable parts.
#include "zmx_writer.h"

#include "block_stream.h"
#include "format/sound_record.h"
#include "video/zmx_format.h"

#include <algorithm>

#include <cstdio>

namespace {
void zmxw_Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
}

// The colours are not repeated in the data: they are those of the four-colour block before it, so
// the order of blocks in the stream matters.
Block8 zmxw_RepeatFour(uint32_t indexWord) {
    Block8 b{3, {}};
    bytes_Append32(b.data, indexWord);
    return b;
}

Block8 zmxw_RepeatTwo(uint16_t mask) {
    Block8 b{3, {}};
    bytes_Append16(b.data, mask);
    return b;
}

Block8 zmxw_RepeatSolid() { return Block8{3, {}}; }

// Two bits of the word pick a colour, pixel 0 in the lowest: 0xE4 gives pixels 0 to 3 the colours
// c0, c1, c2, c3.
Block8 zmxw_Four8(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, uint32_t indexWord) {
    Block8 b{0, {c0, c1, c2, c3}};
    bytes_Append32(b.data, indexWord);
    return b;
}

// A mask of 0x000F gives pixels 0 to 3 colour b and the other twelve colour a.
Block8 zmxw_Two8(uint8_t a, uint8_t b, uint16_t mask) {
    Block8 k{1, {a, b}};
    bytes_Append16(k.data, mask);
    return k;
}

Block8 zmxw_Raw8(const std::array<uint8_t, 16>& pixels, uint8_t escape) {
    // All 18 bytes start as the escape value and the pixels then overwrite the last 16. The two
    // equal bytes left in front are what tells a raw block from a two-colour one, as both have
    // code 1.
    Block8 b{1, Bytes(2 + pixels.size(), escape)};
    std::copy(pixels.begin(), pixels.end(), b.data.begin() + 2);
    return b;
}

Block8 zmxw_Solid8(uint8_t colour) { return Block8{2, {colour}}; }

// Halving keeps the first byte's top bit clear, which marks a literal: blue 255 is stored as 0x7F,
// and blue 21 as 10, which reads back as 20.
Colour24 zmxw_Lit(uint8_t blue, uint8_t green, uint8_t red) { return zmxw_LitBytes(blue >> 1, green, red); }
Colour24 zmxw_LitBytes(uint8_t first, uint8_t green, uint8_t red) { return Colour24{{first, green, red}}; }
// The top bit marks a reference and the low seven bits hold the entry: 5 gives 0x85, and 130 wraps
// to entry 2.
Colour24 zmxw_Ref(uint8_t entry) { return Colour24{{uint8_t(0x80 | (entry & 0x7F))}}; }

Block24 zmxw_Four24(const Colour24& c0, const Colour24& c1, const Colour24& c2, const Colour24& c3,
                    uint32_t indexWord) {
    Block24 b{0, {}};
    // A colour adds 1 or 3 bytes, so the four take 4 to 12 bytes before the index word.
    for (const Colour24* c : {&c0, &c1, &c2, &c3}) zmxw_Append(b.data, c->bytes);
    bytes_Append32(b.data, indexWord);
    return b;
}

Block24 zmxw_Two24(const Colour24& a, const Colour24& b, uint16_t mask) {
    Block24 k{1, {}};
    zmxw_Append(k.data, a.bytes);
    zmxw_Append(k.data, b.bytes);
    bytes_Append16(k.data, mask);
    return k;
}

Block24 zmxw_Raw24(const std::array<Bgr, 16>& pixels) {
    // The six zero bytes stand where two equal literal colours would be, which is how code 1 reads
    // as raw here; with 16 x 3 pixel bytes the data is 54 bytes long.
    Block24 b{1, Bytes(6, 0)};
    for (const Bgr& p : pixels) b.data.insert(b.data.end(), {p.blue, p.green, p.red});
    return b;
}

Block24 zmxw_Solid24(const Colour24& colour) { return Block24{2, colour.bytes}; }

Bytes zmxw_FrameStream(std::span<const Block8> blocks) {
    BlockStream stream;   // the one place that lays the code bytes out
    // A code takes two bits of a code byte, so the mask keeps a larger value from spilling into
    // its neighbours. The data is passed on unchecked.
    for (const Block8& b : blocks) stream.block(uint8_t(b.code & 3), b.data);
    return stream.bytes;
}

Bytes zmxw_FrameStream(std::initializer_list<Block8> blocks) {
    return zmxw_FrameStream(std::span<const Block8>(blocks.begin(), blocks.size()));
}

Palette zmxw_GreyPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) zmxw_SetEntry(p, i, uint8_t(i), uint8_t(i), uint8_t(i));
    return p;
}

// index must be 0 to 255 and is not checked; 255 fills bytes 765 to 767, the last of the palette.
void zmxw_SetEntry(Palette& p, int index, uint8_t red, uint8_t green, uint8_t blue) {
    p[3 * index] = red;
    p[3 * index + 1] = green;
    p[3 * index + 2] = blue;
}

Bytes zmxw_SoundRecord(std::span<const uint8_t> samples, uint8_t rateShift, uint8_t attenuation) {
    Bytes r(kRecordHeader + samples.size());
    record_WriteHeader(r.data(), uint32_t(samples.size()), rateShift);
    // Stored after the header is written, so that nothing record_WriteHeader puts there can
    // replace it.
    r[kRecordAttenuationAt] = attenuation;
    std::copy(samples.begin(), samples.end(), r.begin() + kRecordHeader);
    return r;
}

Bytes zmxw_SoundRecord(std::initializer_list<uint8_t> samples, uint8_t rateShift, uint8_t attenuation) {
    return zmxw_SoundRecord(std::span<const uint8_t>(samples.begin(), samples.size()), rateShift, attenuation);
}

ZmxWriter& ZmxWriter::header(uint32_t width, uint32_t height, uint32_t interval, ZmxDepth depth,
                             uint32_t version, uint32_t extra, uint32_t padding) {
    Bytes p;
    // The order of the fields in the file differs from that of the parameters: extra comes before
    // interval.
    bytes_Append32(p, width);
    bytes_Append32(p, height);
    bytes_Append32(p, extra);
    bytes_Append32(p, interval);
    // The depth has no field of its own; it travels as a flag in the version word.
    bytes_Append32(p, version | (depth == ZmxDepth::Bits24 ? kDepthFlag : 0));
    // The filler counts in the chunk's length, so a reader has to skip by that length and not by
    // the size of the known fields.
    p.resize(p.size() + padding, 0xEE);
    return chunk("ZMXx", p);
}

ZmxWriter& ZmxWriter::palette(const Palette& pal, uint32_t padding) {
    Bytes p(pal.begin(), pal.end());
    p.resize(p.size() + padding, 0xEE);
    return chunk("ZMXp", p);
}

ZmxWriter& ZmxWriter::frame8(std::initializer_list<Block8> blocks) { return frame8(zmxw_FrameStream(blocks)); }
ZmxWriter& ZmxWriter::frame24(std::initializer_list<Block24> blocks) { return frame24(zmxw_FrameStream(blocks)); }
ZmxWriter& ZmxWriter::frame8(const Bytes& stream) { return chunk("ZMXi", stream); }
ZmxWriter& ZmxWriter::frame24(const Bytes& stream) { return chunk("Z24i", stream); }
ZmxWriter& ZmxWriter::audioMono(const Bytes& record) { return chunk("ZMXa", record); }

ZmxWriter& ZmxWriter::audioStereo(const Bytes& left, const Bytes& right) {
    // Two complete records back to back, each with its own header.
    Bytes p = left;
    zmxw_Append(p, right);
    return chunk("ZMXs", p);
}

// The array of 5 admits a four-character literal with its terminator. The length covers the
// envelope too, so a 3-byte payload is recorded as 11.
ZmxWriter& ZmxWriter::chunk(const char (&token)[5], const Bytes& payload) {
    return chunkWithLength(token, uint32_t(kEnvelopeSize + payload.size()), payload);
}

ZmxWriter& ZmxWriter::chunkWithLength(const char (&token)[5], uint32_t length, const Bytes& payload) {
    bytes_Append32(m_bytes, zmx_Token(token));
    bytes_Append32(m_bytes, length);
    zmxw_Append(m_bytes, payload);
    return *this;
}

ZmxWriter& ZmxWriter::raw(const Bytes& bytes) {
    zmxw_Append(m_bytes, bytes);
    return *this;
}

bool ZmxWriter::save(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector's data() may be null, so an empty file skips fwrite.
    bool ok = m_bytes.empty() || std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    // fclose runs even after a failed write, and its result counts because buffered bytes may fail
    // to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}
