// The test writer: other tests build their files with it, so its bytes are checked by hand here.
#include "zmx_writer.h"

#include <gtest/gtest.h>

namespace {
// Compares the writer's output with byte lists worked out by hand, so a mistake in the writer
// cannot hide in the expected values. A chunk starts with its token's four letters reversed, then
// a little-endian length that counts those eight bytes as well. The two list helpers only shorten
// the expected bytes and take nothing from the writer.
Bytes range(uint8_t first, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) b.push_back(uint8_t(first + i));
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ZmxWriter, HeaderAndPaletteChunksAreLaidOutLittleEndianWithReversedTokens) {
    ZmxWriter w;
    // The count 34 (0x22) and the 24-bit mark, the top bit, share one word: 0x80000022. The final
    // 2 adds two 0xEE bytes, which brings the length to 30.
    w.header(0x140, 0xF0, 8, ZmxDepth::Bits24, 34, 0x11223344, 2);
    Bytes expected = {'x', 'X', 'M', 'Z', 30, 0, 0, 0,    0x40, 0x01, 0, 0, 0xF0, 0, 0, 0,
                      0x44, 0x33, 0x22, 0x11, 8, 0, 0, 0, 0x22, 0, 0, 0x80, 0xEE, 0xEE};
    EXPECT_EQ(w.bytes(), expected);

    ZmxWriter p;
    Palette pal = zmxw_GreyPalette();
    zmxw_SetEntry(pal, 1, 9, 8, 7);
    p.palette(pal);
    // 8 header bytes and 256 entries of 3 make 776, or 0x0308; entry n starts at 8 + 3 x n.
    ASSERT_EQ(p.bytes().size(), 776u);
    EXPECT_EQ(Bytes(p.bytes().begin(), p.bytes().begin() + 14), (Bytes{'p', 'X', 'M', 'Z', 0x08, 0x03, 0, 0, 0, 0, 0, 9, 8, 7}));
    EXPECT_EQ(p.bytes()[8 + 3 * 200], 200);
}

// The first block's code takes the lowest two bits: a solid (2) and a repeat (3) give 2 + 3 x 4 =
// 0x0E. A raw block has the two-colour code, 1, and is told apart by its two equal colours. A
// fifth block opens a new code byte after the data of the first four.
TEST(ZmxWriter, FrameStreamsPackFourCodesPerByteBeforeTheirBlocks) {
    std::array<uint8_t, 16> px{};
    for (int i = 0; i < 16; ++i) px[i] = uint8_t(0x30 + i);
    // In the 24-bit row a literal's first byte is halved, 254 to 0x7F, which leaves the top bit
    // free to mark a reference: 5 becomes 0x85.
    struct Case {
        const char* name;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"solid then repeat", zmxw_FrameStream({zmxw_Solid8(7), zmxw_RepeatSolid()}), {0x0E, 0x07}},
        {"two raw blocks", zmxw_FrameStream({zmxw_Raw8(px, 9), zmxw_Raw8(px, 1)}),
         concat({{0x05, 9, 9}, range(0x30, 16), {1, 1}, range(0x30, 16)})},
        {"two solids", zmxw_FrameStream({zmxw_Solid8(3), zmxw_Solid8(3)}), {0x0A, 3, 3}},
        {"four-colour, two-colour and their repeats",
         zmxw_FrameStream({zmxw_Four8(1, 2, 3, 4, 0x87654321), zmxw_RepeatFour(0x01020304), zmxw_Two8(5, 6, 0xBEEF),
                           zmxw_RepeatTwo(0x1234), zmxw_Solid8(9)}),
         {0xDC, 1, 2, 3, 4, 0x21, 0x43, 0x65, 0x87, 0x04, 0x03, 0x02, 0x01, 5, 6, 0xEF, 0xBE, 0x34, 0x12, 0x02, 9}},
        {"24-bit colours", zmxw_FrameStream({zmxw_Solid24(zmxw_Lit(254, 2, 3)), zmxw_Two24(zmxw_Ref(5), zmxw_LitBytes(1, 2, 3), 0x0102),
                                             zmxw_Four24(zmxw_Ref(0), zmxw_Ref(127), zmxw_Ref(1), zmxw_Ref(2), 0)}),
         {0x06, 0x7F, 2, 3, 0x85, 1, 2, 3, 0x02, 0x01, 0x80, 0xFF, 0x81, 0x82, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stream, c.expected);
    }

    std::array<Bgr, 16> bgr{};
    bgr[0] = {1, 2, 3};
    Bytes raw24 = zmxw_FrameStream({zmxw_Raw24(bgr)});
    // One code byte, two equal colours of 3 bytes, then 16 pixels of 3.
    ASSERT_EQ(raw24.size(), 1u + 54u);
    EXPECT_EQ(Bytes(raw24.begin(), raw24.begin() + 10), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST(ZmxWriter, AudioChunksCarrySoundRecordsBackToBack) {
    Bytes left = zmxw_SoundRecord({128, 129, 130}, 2, 1);
    EXPECT_EQ(left, (Bytes{'S', 'A', 'M', 'P', 3, 0, 0, 0, 0, 0, 0, 0x08, 1, 0, 2, 0, 128, 129, 130}));
    ZmxWriter w;
    w.audioStereo(left, zmxw_SoundRecord({1})).audioMono(zmxw_SoundRecord({}));
    const Bytes& b = w.bytes();
    // The stereo chunk holds records of 16 + 3 and 16 + 1 bytes, 44 with its header; the empty
    // mono record is a bare 16-byte header.
    ASSERT_EQ(b.size(), (8u + 19 + 17) + (8 + 16));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{'s', 'X', 'M', 'Z', 44, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 48), (Bytes{'a', 'X', 'M', 'Z'}));
}

TEST(ZmxWriter, RawChunksAndLyingLengthsAreWrittenAsGiven) {
    ZmxWriter w;
    // The stated length of 3 is smaller than the chunk's own eight header bytes and is still
    // written unchanged.
    w.chunk("ZMXq", {1, 2}).chunkWithLength("ZMXi", 3, {}).raw({0xAA});
    EXPECT_EQ(w.bytes(), (Bytes{'q', 'X', 'M', 'Z', 10, 0, 0, 0, 1, 2, 'i', 'X', 'M', 'Z', 3, 0, 0, 0, 0xAA}));
}
}
