// 8-bit frame decoder: block kinds, code bytes, substitution, transparency, cut streams.
#include "engine_reset.h"
#include "block_stream.h"
#include "video/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
using Px = std::array<uint8_t, 16>;   // one block, pixels in raster order
constexpr uint8_t kOld = 0x55;        // what the previous frame left in the buffer

Px all(uint8_t v) {
    Px p;
    p.fill(v);
    return p;
}

Px blockAt(const std::vector<uint8_t>& frame, uint32_t width, uint32_t bx, uint32_t by) {
    Px p;
    for (uint32_t i = 0; i < 16; ++i) p[i] = frame[(4 * by + i / 4) * width + 4 * bx + i % 4];
    return p;
}

struct Decode8Test : testing::Test {
    void SetUp() override { ASSERT_TRUE(test_ResetEngine()); }

    static std::vector<uint8_t> decode(uint32_t w, uint32_t h, const std::vector<uint8_t>& stream,
                                       uint8_t substitute = 255, uint8_t old = kOld) {
        std::vector<uint8_t> frame(size_t(w) * h, old);
        anim_DecodeFrame8(s_decoders, stream, frame.data(), w, h, substitute);
        return frame;
    }
};

TEST_F(Decode8Test, HandWrittenStreams) {
    Px raw1, raw2;
    for (uint8_t i = 0; i < 16; ++i) raw1[i] = uint8_t(1 + i), raw2[i] = uint8_t(101 + i);
    // code byte, escape pair, 16 pixels, escape pair, 16 pixels
    std::vector<uint8_t> raws(1 + 2 + 16 + 2 + 16);
    raws[0] = 0x05;
    raws[1] = raws[2] = 0x09;
    std::copy(raw1.begin(), raw1.end(), raws.begin() + 3);
    raws[19] = raws[20] = 0x01;
    std::copy(raw2.begin(), raw2.end(), raws.begin() + 21);
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        Px left, right;
    } cases[] = {
        {"solid_then_repeat", {0x0E, 0x07}, all(7), all(7)},
        {"two_raw_blocks", raws, raw1, raw2},
        {"two_solid_blocks", {0x0A, 0x03, 0x03}, all(3), all(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = decode(8, 4, c.stream);
        EXPECT_EQ(blockAt(frame, 8, 0, 0), c.left);
        EXPECT_EQ(blockAt(frame, 8, 1, 0), c.right);
    }
}

TEST_F(Decode8Test, CodeBytesRunOnAcrossRowsOfBlocks) {
    // 3 blocks per row: the first code byte covers row 0 and the first block of row 1, the second
    // code byte starts at the second block of row 1; its upper codes have no block and are ignored
    const std::vector<uint8_t> frame = decode(12, 8, {0xAA, 1, 2, 3, 4, 0xFE, 5});
    const uint8_t expected[2][3] = {{1, 2, 3}, {4, 5, 5}};
    for (uint32_t by = 0; by < 2; ++by)
        for (uint32_t bx = 0; bx < 3; ++bx)
            EXPECT_EQ(blockAt(frame, 12, bx, by), all(expected[by][bx])) << bx << "," << by;
}

TEST_F(Decode8Test, BlockKindsAndTransparency) {
    // word rows: 00 (all c0), AA (all c2), E4 (c0 c1 c2 c3), 1B (c3 c2 c1 c0)
    constexpr uint32_t kWord = 0x1BE4AA00;
    const Px fourPattern = {1, 1, 1, 1, 3, 3, 3, 3, 1, 2, 3, 4, 4, 3, 2, 1};
    Px counting;
    for (uint8_t i = 0; i < 16; ++i) counting[i] = i;   // pixel 0 is 0: raw writes it too
    const uint8_t O = kOld;
    struct Case {
        const char* name;
        BlockStream stream;
        std::array<Px, 3> blocks;
    } cases[] = {
        {"four_colour_and_repeat", BlockStream().four(1, 2, 3, 4, kWord).repeatFour(0xFF000055).solid(6),
         {fourPattern, Px{2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4}, all(6)}},
        {"two_colour_and_repeat", BlockStream().two(7, 9, 0x8421).repeatTwo(0xF00F).solid(6),
         {Px{9, 7, 7, 7, 7, 9, 7, 7, 7, 7, 9, 7, 7, 7, 7, 9}, Px{9, 9, 9, 9, 7, 7, 7, 7, 7, 7, 7, 7, 9, 9, 9, 9},
          all(6)}},
        {"solid_and_repeat", BlockStream().solid(6).repeat().solid(8), {all(6), all(6), all(8)}},
        {"raw_keeps_kind_and_colours", BlockStream().solid(5).raw(0x21, counting).repeat(),
         {all(5), counting, all(5)}},
        {"raw_of_zeros_writes_zeros", BlockStream().raw(0, all(0)).solid(0).raw(0xFF, all(0)),
         {all(0), all(O), all(0)}},
        {"solid_zero_and_its_repeat", BlockStream().solid(0).repeat().solid(2), {all(O), all(O), all(2)}},
        {"four_colour_zero_slots_keep_pixels", BlockStream().four(0, 2, 0, 0, kWord).repeatFour(0x0000FFFF).solid(0),
         {Px{O, O, O, O, O, O, O, O, O, 2, O, O, O, O, 2, O}, Px{O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O},
          all(O)}},
        {"two_colour_zero_keeps_pixels", BlockStream().two(0, 9, 0x00FF).two(9, 0, 0x00FF).repeatTwo(0xFF00),
         {Px{9, 9, 9, 9, 9, 9, 9, 9, O, O, O, O, O, O, O, O}, Px{O, O, O, O, O, O, O, O, 9, 9, 9, 9, 9, 9, 9, 9},
          Px{9, 9, 9, 9, 9, 9, 9, 9, O, O, O, O, O, O, O, O}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_decoders = {};
        const std::vector<uint8_t> frame = decode(12, 4, c.stream.bytes);
        for (uint32_t bx = 0; bx < 3; ++bx) EXPECT_EQ(blockAt(frame, 12, bx, 0), c.blocks[bx]) << "block " << bx;
    }
}

TEST_F(Decode8Test, ColourByte255IsWrittenAsTheSubstitute) {
    const BlockStream stream = BlockStream()
                                   .four(255, 1, 2, 3, 0x000000E4)
                                   .repeatFour(0)
                                   .two(4, 255, 0x000F)
                                   .solid(255)
                                   .repeat()
                                   .raw(255, Px{255, 0, 7, 255, 255, 255, 255, 255, 1, 1, 1, 1, 0, 0, 0, 0});
    for (uint8_t s : {uint8_t(200), uint8_t(255)}) {   // 255 is the substitute until the first palette
        SCOPED_TRACE(int(s));
        s_decoders = {};
        const std::vector<uint8_t> frame = decode(24, 4, stream.bytes, s);
        EXPECT_EQ(blockAt(frame, 24, 0, 0), (Px{s, 1, 2, 3, s, s, s, s, s, s, s, s, s, s, s, s}));
        EXPECT_EQ(blockAt(frame, 24, 1, 0), all(s));
        EXPECT_EQ(blockAt(frame, 24, 2, 0), (Px{s, s, s, s, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
        EXPECT_EQ(blockAt(frame, 24, 3, 0), all(s));
        EXPECT_EQ(blockAt(frame, 24, 4, 0), all(s));
        EXPECT_EQ(blockAt(frame, 24, 5, 0), (Px{s, 0, 7, s, s, s, s, s, 1, 1, 1, 1, 0, 0, 0, 0}));
    }
}

TEST_F(Decode8Test, LastKindCarriesOverToTheNextFrame) {
    // the second frame opens with a repeat: it reads the data of the previous frame's last kind,
    // but paints nothing, since colours are remembered within a frame only
    struct Case {
        const char* name;
        BlockStream first, second;
    } cases[] = {
        {"start_state_is_four_colour", BlockStream(), BlockStream().repeatFour(0xFFFFFFFF).solid(9)},
        {"after_four_colour", BlockStream().four(1, 2, 3, 4, 0), BlockStream().repeatFour(0x02020202).solid(9)},
        {"after_two_colour", BlockStream().two(1, 2, 0xFFFF), BlockStream().repeatTwo(0x0202).solid(9)},
        {"after_solid", BlockStream().solid(1), BlockStream().repeat().solid(9)},
        {"raw_is_not_a_kind", BlockStream().two(1, 2, 0).raw(3, all(3)), BlockStream().repeatTwo(0x0202).solid(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_decoders = {};
        std::vector<uint8_t> frame(8 * 4, kOld);
        anim_DecodeFrame8(s_decoders, c.first.bytes, frame.data(), 8, 4, 255);
        const Px before = blockAt(frame, 8, 0, 0);
        anim_DecodeFrame8(s_decoders, c.second.bytes, frame.data(), 8, 4, 255);
        EXPECT_EQ(blockAt(frame, 8, 0, 0), before);
        EXPECT_EQ(blockAt(frame, 8, 1, 0), all(9));
    }
}

TEST_F(Decode8Test, CutStreamPaintsTheWholeBlocksAndReadsNoFurther) {
    constexpr uint32_t kW = 64, kH = 16;
    const BlockStream full = test_MixedStream(kW, kH, false);
    ASSERT_EQ(full.ends.size(), size_t(kW / 4 * kH / 4));
    ASSERT_EQ(full.ends.back(), full.bytes.size());
    const std::vector<uint8_t> whole = decode(kW, kH, full.bytes);
    for (size_t cut = 0; cut <= full.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        s_decoders = {};
        GuardedBuffer stream(std::span(full.bytes).first(cut));
        GuardedBuffer frame(kW * kH);
        std::memset(frame.data(), kOld, frame.size());
        anim_DecodeFrame8(s_decoders, stream.bytes(), frame.data(), kW, kH, 255);
        const std::vector<uint8_t> got(frame.data(), frame.data() + frame.size());
        for (uint32_t i = 0; i < full.ends.size(); ++i) {
            const uint32_t bx = i % (kW / 4), by = i / (kW / 4);
            const Px expected = full.ends[i] <= cut ? blockAt(whole, kW, bx, by) : all(kOld);
            ASSERT_EQ(blockAt(got, kW, bx, by), expected) << "block " << i;
        }
    }
}

TEST_F(Decode8Test, PictureOfPartBlocksIsPaintedInWholeBlocksOnly) {
    // 10 x 6: two blocks; the last two columns and rows are not written
    GuardedBuffer frame(10 * 6);
    std::memset(frame.data(), kOld, frame.size());
    const std::vector<uint8_t> stream = {0x0A, 1, 2, 0xFF, 3, 3, 3, 3};
    anim_DecodeFrame8(s_decoders, stream, frame.data(), 10, 6, 255);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            const uint8_t expected = y >= 4 || x >= 8 ? kOld : x < 4 ? 1 : 2;
            EXPECT_EQ(frame.data()[y * 10 + x], expected) << x << "," << y;
        }
}

TEST_F(Decode8Test, SecondRowOfBlocksStartsBelowTheFirstWhenTheWidthIsNotAMultipleOfFour) {
    // 10 x 9: two rows of two solid blocks, 1 2 over 3 4; the last two columns and the last row stay
    GuardedBuffer frame(10 * 9);
    std::memset(frame.data(), kOld, frame.size());
    const std::vector<uint8_t> stream = {0xAA, 1, 2, 3, 4};
    anim_DecodeFrame8(s_decoders, stream, frame.data(), 10, 9, 255);
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            const uint8_t expected = y >= 8 || x >= 8 ? kOld : uint8_t(1 + (x >= 4) + 2 * (y >= 4));
            EXPECT_EQ(frame.data()[y * 10 + x], expected) << x << "," << y;
        }
}
// A code byte of four repeats of a transparent solid block passes over its blocks, also where
// they lie in two rows of blocks (or four, in a picture one block wide) and where the picture
// ends within them; four repeats of a visible solid block paint.
TEST_F(Decode8Test, FourRepeatsOfASolidBlockAcrossRows) {
    auto groups = [](uint8_t first, uint8_t third) {
        BlockStream s;
        s.solid(first).repeat().repeat().repeat();
        s.repeat().repeat().repeat().repeat();
        s.solid(third).repeat().repeat().repeat();
        return s.bytes;
    };
    struct Case {
        const char* name;
        uint32_t w, h;
        uint8_t first, third;
    } cases[] = {
        {"three blocks a row, transparent then visible", 12, 16, 0, 7},
        {"twelve blocks a row: the repeats within it", 48, 4, 0, 7},
        {"one block a row", 4, 48, 0, 7},
        {"visible then transparent", 12, 16, 5, 0},
        {"the picture ends within the repeats", 12, 8, 0, 7},
        {"visible, the picture ends within the repeats", 12, 8, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = decode(c.w, c.h, groups(c.first, c.third));
        const uint32_t perRow = c.w / 4;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                const uint32_t block = (y / 4) * perRow + x / 4;
                const uint8_t colour = block < 8 ? c.first : c.third;
                EXPECT_EQ(frame[y * c.w + x], colour == 0 ? kOld : colour) << x << "," << y;
            }
    }
}

// Every block lands in its place whatever the number of blocks in a row: code bytes that lie
// within a row, ones that straddle two rows, and runs of code bytes of four repeats of a
// transparent solid block passed over in either. Groups of four blocks take turns: three visible
// solid blocks and a transparent one, then three groups of four repeats of it, then four visible
// solid blocks. The stream goes on past the picture's last block (which in some sizes ends
// within a run of repeats): nothing after it is painted, in the picture or past its end.
TEST_F(Decode8Test, BlocksLandInRasterOrderWhateverTheRowLength) {
    struct Size {
        uint32_t w, h;
    } sizes[] = {{40, 12}, {24, 8}, {68, 8}, {16, 12}, {80, 8}, {12, 16}, {4, 20}, {8, 4}};
    auto colourOf = [](uint32_t block) { return uint8_t(1 + block % 200); };
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const uint32_t perRow = size.w / 4, blocks = perRow * (size.h / 4);
        BlockStream s;
        for (uint32_t i = 0; i < blocks; ++i) {
            const uint32_t group = i / 4 % 5;
            if (group >= 1 && group <= 3) {
                s.repeat();
            } else {
                s.solid(group == 0 && i % 4 == 3 ? 0 : colourOf(i));
            }
        }
        for (uint32_t i = 0; i < 8; ++i) s.solid(250);
        GuardedBuffer guarded(size_t(size.w) * size.h);
        std::memset(guarded.data(), kOld, guarded.size());
        anim_DecodeFrame8(s_decoders, s.bytes, guarded.data(), size.w, size.h, 255);
        const std::vector<uint8_t> frame(guarded.data(), guarded.data() + guarded.size());
        for (uint32_t i = 0; i < blocks; ++i) {
            const uint32_t group = i / 4 % 5;
            const bool kept = (group >= 1 && group <= 3) || (group == 0 && i % 4 == 3);
            EXPECT_EQ(blockAt(frame, size.w, i % perRow, i / perRow), all(kept ? kOld : colourOf(i))) << "block " << i;
        }
    }
}
}  // namespace

// Every paint form the processor has (SSE2 and AVX2 on x86) gives the frames of the plain one,
// substitution and transparent pixels included, over mixed streams of every kind, each frame painted
// over the last.
TEST_F(Decode8Test, EveryPaintFormGivesThePlainFrames) {
    const AnimPaint inUse = anim_DecodePaint();
    constexpr uint32_t kW = 64, kH = 48;
    auto decodeWith = [&](AnimPaint paint, uint8_t substitute, uint32_t run) {
        EXPECT_TRUE(anim_DecodeUsePaintForTest(paint));
        s_decoders = {};
        std::vector<uint8_t> frame(size_t(kW) * kH, kOld);
        for (uint32_t seed = 1; seed <= 4; ++seed)
            anim_DecodeFrame8(s_decoders, test_MixedStream(kW, kH, false, run, seed).bytes, frame.data(), kW, kH,
                              substitute);
        return frame;
    };
    int compared = 0;
    for (AnimPaint paint : {AnimPaint::Sse2, AnimPaint::Avx2}) {
        if (!anim_DecodeUsePaintForTest(paint)) continue;
        ++compared;
        for (uint8_t substitute : {uint8_t(200), uint8_t(255)}) {
            for (uint32_t run : {1u, 4u, 16u}) {
                const std::vector<uint8_t> plain = decodeWith(AnimPaint::Plain, substitute, run);
                EXPECT_EQ(decodeWith(paint, substitute, run), plain)
                    << "form " << int(paint) << " substitute " << int(substitute) << " run " << run;
                EXPECT_NE(plain, std::vector<uint8_t>(plain.size(), kOld));
            }
        }
    }
    anim_DecodeUsePaintForTest(inUse);
    if (compared == 0) GTEST_SKIP() << "only the plain form on this processor";
}
