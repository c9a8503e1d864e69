// Builds ZMX files for tests and fuzz seeds from readable parts: headers, palettes, frames of
// named blocks (8-bit and 24-bit), sound records and audio chunks, or any raw chunk.
//
//   ZmxWriter w;
//   w.header(8, 4, 8).palette(zmxw_GreyPalette())
//    .frame8({zmxw_Solid8(7), zmxw_RepeatSolid()})
//    .audioMono(zmxw_SoundRecord({128, 130, 126}));
//   w.save(path);
#pragma once

#include "format/bytes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Palette = std::array<uint8_t, 768>;   // 256 entries of red, green, blue

// ---- blocks shared by both depths ----------------------------------------------------------
// A repeat block carries only its index word (after a four-colour block), its mask (after a
// two-colour block) or nothing (after a solid block); the writer does not check which applies,
// so malformed streams can be built too.
struct Block8 {
    uint8_t code;   // 0 four-colour, 1 two-colour or raw, 2 solid, 3 repeat
    Bytes data;     // the bytes that follow the code
};
using Block24 = Block8;

Block8 zmxw_RepeatFour(uint32_t indexWord);   // code 3 after a four-colour block
Block8 zmxw_RepeatTwo(uint16_t mask);         // code 3 after a two-colour block
Block8 zmxw_RepeatSolid();                    // code 3 after a solid block

// ---- 8-bit blocks --------------------------------------------------------------------------
// pixel p takes c[(word >> 2p) & 3]
Block8 zmxw_Four8(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, uint32_t indexWord);
// pixel p takes b when bit p of the mask is set, else a (a != b, or the block reads as raw)
Block8 zmxw_Two8(uint8_t a, uint8_t b, uint16_t mask);
// 16 literal pixels, escape bytes `escape escape` first
Block8 zmxw_Raw8(const std::array<uint8_t, 16>& pixels, uint8_t escape = 0);
Block8 zmxw_Solid8(uint8_t colour);

// ---- 24-bit colours and blocks -------------------------------------------------------------
struct Colour24 {
    Bytes bytes;   // 1 byte (cache reference) or 3 bytes (literal)
};
// a literal colour: the first byte holds blue / 2 (blue loses its lowest bit)
Colour24 zmxw_Lit(uint8_t blue, uint8_t green, uint8_t red);
// a literal given by its three stream bytes (first byte 0..0x7F: blue = 2 x first)
Colour24 zmxw_LitBytes(uint8_t first, uint8_t green, uint8_t red);
// a reference to colour cache entry 0..127
Colour24 zmxw_Ref(uint8_t entry);

struct Bgr {
    uint8_t blue, green, red;
};
Block24 zmxw_Four24(const Colour24& c0, const Colour24& c1, const Colour24& c2, const Colour24& c3,
                    uint32_t indexWord);
Block24 zmxw_Two24(const Colour24& a, const Colour24& b, uint16_t mask);
Block24 zmxw_Raw24(const std::array<Bgr, 16>& pixels);   // six zero bytes, then 16 x B, G, R
Block24 zmxw_Solid24(const Colour24& colour);

// a frame stream: a code byte before every fourth block, codes from bit 0 up (built by BlockStream)
Bytes zmxw_FrameStream(std::initializer_list<Block8> blocks);
Bytes zmxw_FrameStream(std::span<const Block8> blocks);

// ---- palettes and sound --------------------------------------------------------------------
Palette zmxw_GreyPalette();                                    // entry i = (i, i, i)
void zmxw_SetEntry(Palette& p, int index, uint8_t red, uint8_t green, uint8_t blue);
// a sound record: "SAMP", L, 0x20000000 >> rate shift, attenuation, 0, rate shift, 0, samples
Bytes zmxw_SoundRecord(std::span<const uint8_t> samples, uint8_t rateShift = 1, uint8_t attenuation = 0);
Bytes zmxw_SoundRecord(std::initializer_list<uint8_t> samples, uint8_t rateShift = 1,
                       uint8_t attenuation = 0);

// ---- the file ------------------------------------------------------------------------------
enum class ZmxDepth : uint32_t { Bits8 = 8, Bits24 = 24 };

class ZmxWriter {
public:
    // a header chunk; version is the 31-bit version field (34 is valid)
    ZmxWriter& header(uint32_t width, uint32_t height, uint32_t interval, ZmxDepth depth = ZmxDepth::Bits8,
                      uint32_t version = 34, uint32_t extra = 0, uint32_t padding = 0);
    ZmxWriter& palette(const Palette& p, uint32_t padding = 0);
    ZmxWriter& frame8(std::initializer_list<Block8> blocks);
    ZmxWriter& frame24(std::initializer_list<Block24> blocks);
    ZmxWriter& frame8(const Bytes& stream);    // a ready-made (possibly malformed) stream
    ZmxWriter& frame24(const Bytes& stream);
    ZmxWriter& audioMono(const Bytes& record);
    ZmxWriter& audioStereo(const Bytes& left, const Bytes& right);
    // any chunk: token as a four-character constant ("ZMXq"), length = 8 + payload
    ZmxWriter& chunk(const char (&token)[5], const Bytes& payload);
    // a chunk whose length field is given outright (a lie about the payload, for refusals)
    ZmxWriter& chunkWithLength(const char (&token)[5], uint32_t length, const Bytes& payload);
    // bytes appended verbatim
    ZmxWriter& raw(const Bytes& bytes);

    const Bytes& bytes() const { return m_bytes; }
    // writes the file; false if it cannot
    bool save(const std::string& path) const;

private:
    Bytes m_bytes;
};

