// 24-bit frame decoder: output forms, the colour cache, the raw escape, transparency per form,
// the 16-bit roundings, cut streams.
#include "engine_reset.h"
#include "block_stream.h"
#include "video/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
using S = BlockStream;
// A pixel still made of this byte counts as unpainted. Raw black is written as zero, so the tests
// can tell "painted black" from "left alone".
constexpr uint8_t kOld = 0x5A;   // every byte the previous frame left

struct Display {
    const char* name;
    uint32_t depth, pixel;
    DecodeField red, green, blue;
    bool screen24 = false;   // 32 bits holding the 24-bit form's picture
};
const Display kRgb32 = {"32", 32, 4, {16, 8}, {8, 8}, {0, 8}};
const Display kRgb24 = {"24", 24, 3, {16, 8}, {8, 8}, {0, 8}};
const Display kRgb565 = {"565", 16, 2, {11, 5}, {5, 6}, {0, 5}};
const Display kRgb555 = {"555", 16, 2, {10, 5}, {5, 5}, {0, 5}};
const Display kRgb15 = {"15", 15, 2, {10, 5}, {5, 5}, {0, 5}};
const Display kRgb32As24 = {"32 as 24", 32, 4, {16, 8}, {8, 8}, {0, 8}, true};
const Display kAllForms[] = {kRgb32, kRgb24, kRgb565, kRgb555};

struct Decode24Test : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
    }
    static inline DecodeForm form;   // the output form the decodes below use
    static void use(const Display& d) {
        form = {.depth = d.depth, .red = d.red, .green = d.green, .blue = d.blue, .screen24 = d.screen24};
    }
    // decodes one frame over a buffer of kOld bytes
    static std::vector<uint8_t> decode(const Display& d, uint32_t w, uint32_t h, const std::vector<uint8_t>& stream) {
        use(d);
        std::vector<uint8_t> frame(size_t(w) * h * d.pixel, kOld);
        anim_DecodeFrame24(s_decoders, stream, frame.data(), w, h, form);
        return frame;
    }
};

// Repeats the old byte once per byte of the pixel and leaves the rest zero: 2 gives 0x5A5A, 3
// gives 0x5A5A5A. That is the value pixelAt returns for an untouched pixel.
uint32_t oldPixel(uint32_t pixel) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < pixel; ++i) v |= uint32_t(kOld) << (8 * i);
    return v;
}

uint32_t pixelAt(const std::vector<uint8_t>& frame, const Display& d, uint32_t w, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    // Copies only the pixel's own bytes into a zeroed word, so a 24-bit pixel has a zero top byte.
    // The first byte in memory becomes the lowest: 80 20 0C reads as 0x0C2080.
    std::memcpy(&v, &frame[(size_t(y) * w + x) * d.pixel], d.pixel);
    return v;
}

// the 16 pixels of block (bx, 0)
std::vector<uint32_t> blockAt(const std::vector<uint8_t>& frame, const Display& d, uint32_t w, uint32_t bx,
                              uint32_t by = 0) {
    std::vector<uint32_t> px;
    // Raster order within the block: with bx 1, by 0 and i 6 this reads x = 4 + 2, y = 1.
    for (uint32_t i = 0; i < 16; ++i) px.push_back(pixelAt(frame, d, w, 4 * bx + i % 4, 4 * by + i / 4));
    return px;
}

std::vector<uint32_t> all(uint32_t v) { return std::vector<uint32_t>(16, v); }

// One row of four blocks shows the same colour by three routes, then raw pixels. In the 16-bit
// forms the expected block colours also have bit 0 set on top of the three fields: 0x0800 + 0x0100
// + 0x0010 is 0x0910, and the table holds 0x0911. In the raw values that bit comes from blue
// itself, 0x0F >> 3 = 1.
TEST_F(Decode24Test, ColoursInEveryOutputForm) {
    // colour: blue 0x80 (0x40 doubled), green 0x20, red 0x0C; raw pixels blue 0x0F, green 0x0F, red 0xF0
    // 5-6-5 truncated 1,8,16 -> 0x0911; rounded up (0x84, 0x22, 0x10) 2,8,16 -> 0x1111
    // 5-5-5 truncated 1,4,16 -> 0x0491; rounded up 2,4,16 -> 0x0891
    std::array<uint8_t, 48> raw{};
    for (size_t i = 0; i < 48; i += 3) raw[i] = 0x0F, raw[i + 1] = 0x0F, raw[i + 2] = 0xF0;
    raw[15] = raw[16] = raw[17] = 0;   // pixel 5 black: raw pixels are written all the same
    const S::Colour c = S::lit(0x40, 0x20, 0x0C);
    // A selector word of 0 makes each pixel take slot 0. The second block thus shows a literal,
    // and the third shows cache entry 0, which the solid block's literal filled. The cached colour
    // comes back in its rounded-up form, the literal in its truncated one.
    const S stream = S().solid24(c).four24(c, c, c, c, 0).four24(S::ref(0), c, c, c, 0).raw24(raw);
    struct Case {
        const Display& display;
        uint32_t even, odd;   // the solid block's checkerboard
        uint32_t literal, cached, raw;
    } cases[] = {
        {kRgb32, 0x0C2080, 0x0C2080, 0x0C2080, 0x0C2080, 0xF00F0F},
        {kRgb24, 0x0C2080, 0x0C2080, 0x0C2080, 0x0C2080, 0xF00F0F},
        {kRgb565, 0x1111, 0x0911, 0x0911, 0x1111, 0xF061},
        {kRgb555, 0x0891, 0x0491, 0x0491, 0x0891, 0x7821},
        {kRgb15, 0x0891, 0x0491, 0x0491, 0x0891, 0x7821},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.display.name);
        const std::vector<uint8_t> frame = decode(k.display, 16, 4, stream.bytes);
        std::vector<uint32_t> board, rawPx = all(k.raw);
        // A solid block in 16 bits alternates two roundings: rounded up where x + y is even,
        // truncated where it is odd. In 24 and 32 bits both values are the same.
        for (uint32_t i = 0; i < 16; ++i) board.push_back((i / 4 + i % 4) % 2 == 0 ? k.even : k.odd);
        rawPx[5] = 0;
        EXPECT_EQ(blockAt(frame, k.display, 16, 0), board);
        EXPECT_EQ(blockAt(frame, k.display, 16, 1), all(k.literal));
        EXPECT_EQ(blockAt(frame, k.display, 16, 2), all(k.cached));
        EXPECT_EQ(blockAt(frame, k.display, 16, 3), rawPx);
    }
}

// The literal's blue is doubled, so 0x7F becomes 0xFE and the lowest blue bit is zero. The
// comparison is by bytes to fix the memory order blue, green, red, and to show that the fourth
// byte is overwritten with zero.
TEST_F(Decode24Test, LiteralBlueHasSevenBits) {
    const std::vector<uint8_t> frame = decode(kRgb32, 4, 4, S().solid24(S::lit(0x7F, 0x00, 0x01)).bytes);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0xFE, 0x00, 0x01, 0x00}));
}

TEST_F(Decode24Test, TransparencyDependsOnFormAndKind) {
    const S::Colour black = S::lit(0, 0, 0), noRed = S::lit(0x10, 0x20, 0);
    struct Kind {
        const char* name;
        S stream;   // a block of the colour, then its repeat
        bool solid;
    };
    auto kinds = [](const S::Colour& c) {
        return std::vector<Kind>{{"four", S().four24(c, c, c, c, 0).repeatFour(0), false},
                                 {"two", S().two24(c, c, 0x00FF).repeatTwo(0xFF00), false},
                                 {"solid", S().solid24(c).repeat(), true}};
    };
    for (const Display& d : {kRgb32, kRgb24, kRgb565, kRgb555, kRgb32As24}) {
        for (const Kind& k : kinds(black)) {
            SCOPED_TRACE(std::string(d.name) + " black " + k.name);
            const std::vector<uint8_t> frame = decode(d, 8, 4, k.stream.bytes);
            EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), kOld));
        }
        for (const Kind& k : kinds(noRed)) {
            // only 32 bits shows a colour without red everywhere; 24 bits (and its picture in 32)
            // shows it in solid blocks
            const bool shown = (d.depth == 32 && !d.screen24) || ((d.depth == 24 || d.screen24) && k.solid);
            SCOPED_TRACE(std::string(d.name) + " no red " + k.name);
            const std::vector<uint8_t> frame = decode(d, 8, 4, k.stream.bytes);
            const uint32_t expected = shown ? 0x002020 : oldPixel(d.pixel);
            EXPECT_EQ(blockAt(frame, d, 8, 0), all(expected));
            EXPECT_EQ(blockAt(frame, d, 8, 1), all(expected));
        }
    }
}

TEST_F(Decode24Test, TransparentColoursBesideVisibleOnesInOneBlock) {
    // four-colour rows: black, visible, no red, visible; then a two-colour of black and visible
    const S::Colour black = S::lit(0, 0, 0), visible = S::lit(0x40, 0x20, 0x0C), noRed = S::lit(0x10, 0x20, 0);
    const S stream = S().four24(black, visible, noRed, visible, 0xE4E4E4E4).two24(black, visible, 0x5A5A);
    struct Case {
        const Display& display;
        uint32_t literal, noRed;   // the visible colour as a four-colour literal; the no-red colour shown
        uint32_t even, odd;        // the visible colour in a two-colour block
    } cases[] = {
        {kRgb32, 0x0C2080, 0x002020, 0x0C2080, 0x0C2080},
        {kRgb24, 0x0C2080, oldPixel(3), 0x0C2080, 0x0C2080},
        {kRgb32As24, 0x0C2080, oldPixel(4), 0x0C2080, 0x0C2080},
        {kRgb565, 0x0911, oldPixel(2), 0x1111, 0x0911},
        {kRgb555, 0x0491, oldPixel(2), 0x0891, 0x0491},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.display.name);
        const std::vector<uint8_t> frame = decode(k.display, 8, 4, stream.bytes);
        const uint32_t old = oldPixel(k.display.pixel);
        std::vector<uint32_t> four, two;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = i % 4, y = i / 4;
            four.push_back(x == 0 ? old : x == 2 ? k.noRed : k.literal);
            two.push_back((0x5A5A >> i) & 1 ? ((x + y) % 2 == 0 ? k.even : k.odd) : old);
        }
        EXPECT_EQ(blockAt(frame, k.display, 8, 0), four);
        EXPECT_EQ(blockAt(frame, k.display, 8, 1), two);
    }
}

TEST_F(Decode24Test, UnfilledCacheEntryIsTransparentInEveryForm) {
    // the frame before fills every entry; a frame starts with an empty cache
    S before;
    // 128 literals, one per block, reach entries 0 to 127. Green and red are non-zero, so an entry
    // that survived into the next frame would show up as paint.
    for (uint32_t i = 0; i < 128; ++i) before.solid24(S::lit(uint8_t(i), 0x40, 0x80));
    for (const Display& d : kAllForms) {
        SCOPED_TRACE(d.name);
        // Run only for its effect on the decoder, so the result is dropped. There must be no reset
        // between this frame and the next, or the test would no longer show that the frame start
        // itself empties the cache.
        decode(d, 128 * 4, 4, before.bytes);
        const std::vector<uint8_t> frame =
            decode(d, 12, 4, S().solid24(S::ref(5)).four24(S::ref(0), S::ref(1), S::ref(127), S::ref(9), 0xE4E4E4E4)
                                 .two24(S::ref(2), S::ref(3), 0x0F0F).bytes);
        EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), kOld));
    }
}

// The two-colour block stores both its literals, A in entry 0 and B in entry 1, though its mask of
// 0 paints A alone. The solid block that refers to entry 0 before them takes up no entry:
// otherwise entry 1 would hold A and the fourth block would not come out as B.
TEST_F(Decode24Test, CacheHoldsTheLiteralsOfTwoColourAndSolidBlocksOnly) {
    // Expected values with blue doubled: A is red 3, green 2, blue 1 * 2 = 2; B is red 6, green 5,
    // blue 4 * 2 = 8.
    const uint32_t old = oldPixel(4), a = 0x030202, b = 0x060508;
    const S::Colour litA = S::lit(0x01, 0x02, 0x03), litB = S::lit(0x04, 0x05, 0x06);
    const S stream = S().four24(S::ref(3), litA, litA, litA, 0xE4E4E4E4)
                         .solid24(S::ref(0))   // the four-colour literal went nowhere
                         .two24(litA, litB, 0)
                         .solid24(S::ref(1))
                         .solid24(S::ref(0));
    const std::vector<uint8_t> frame = decode(kRgb32, 20, 4, stream.bytes);
    std::vector<uint32_t> four;
    for (int i = 0; i < 16; ++i) four.push_back(i % 4 == 0 ? old : a);
    EXPECT_EQ(blockAt(frame, kRgb32, 20, 0), four);
    EXPECT_EQ(blockAt(frame, kRgb32, 20, 1), all(old));
    EXPECT_EQ(blockAt(frame, kRgb32, 20, 2), all(a));
    EXPECT_EQ(blockAt(frame, kRgb32, 20, 3), all(b));
    EXPECT_EQ(blockAt(frame, kRgb32, 20, 4), all(a));
}

// Entries are filled in order and wrap after 127. Literal 128 has blue 128 & 0x7F = 0 and green
// 0x80, which sets it apart from literal 0 with green 0. Entry 1 must still hold literal 1, so
// only one entry was replaced.
TEST_F(Decode24Test, The129thLiteralOverwritesEntry0) {
    S stream;
    for (uint32_t i = 0; i < 129; ++i) stream.solid24(S::lit(uint8_t(i & 0x7F), uint8_t(i), 1));
    stream.solid24(S::ref(0)).solid24(S::ref(1));
    const std::vector<uint8_t> frame = decode(kRgb32, 131 * 4, 4, stream.bytes);
    EXPECT_EQ(blockAt(frame, kRgb32, 131 * 4, 129), all(0x018000));   // literal 128: blue 0, green 0x80
    EXPECT_EQ(blockAt(frame, kRgb32, 131 * 4, 130), all(0x010102));   // literal 1
}

TEST_F(Decode24Test, SixZeroBytesMakeARawBlockWhateverFollows) {
    std::array<uint8_t, 48> raw{};
    raw.fill(0x11);   // would read as a mask 0x1111 after two black literals
    // The solid block after the raw one checks that all 48 bytes were consumed; read as a
    // two-colour block, the raw data would leave the stream out of step. In the last block the
    // sixth byte is the second colour's red, and the mask 0xFFFF selects that colour throughout,
    // giving 0x050000.
    const S stream = S().raw24(raw)
                         .solid24(S::lit(0x10, 0x20, 0x30))
                         .block(1, {0, 0, 0, 0, 0, 0x05, 0xFF, 0xFF});   // five zeros: two-colour
    const std::vector<uint8_t> frame = decode(kRgb32, 12, 4, stream.bytes);
    EXPECT_EQ(blockAt(frame, kRgb32, 12, 0), all(0x111111));
    EXPECT_EQ(blockAt(frame, kRgb32, 12, 1), all(0x302020));
    EXPECT_EQ(blockAt(frame, kRgb32, 12, 2), all(0x050000));
}

TEST_F(Decode24Test, LastKindIsKeptAcrossFramesApartFromThe8BitDecoder) {
    // a frame opening with a repeat reads the data of the last kind, paints nothing, and the
    // block after it must still decode
    struct Case {
        const char* name;
        S previous, first;
    } cases[] = {
        {"start_state_is_four_colour", S(), S().repeatFour(0xFFFFFFFF)},
        {"after_two_colour", S().two24(S::lit(1, 1, 1), S::lit(2, 2, 2), 0), S().repeatTwo(0x8282)},
        {"after_solid", S().solid24(S::lit(1, 1, 1)), S().repeat()},
        {"raw_is_not_a_kind", S().solid24(S::lit(1, 1, 1)).raw24({}), S().repeat()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_decoders = {};
        use(kRgb32);
        std::vector<uint8_t> frame(8 * 4 * 4, kOld);
        anim_DecodeFrame24(s_decoders, c.previous.bytes, frame.data(), 8, 4, form);
        std::vector<uint8_t> eight(8 * 4, 0);   // the 8-bit decoder's kind is its own
        anim_DecodeFrame8(s_decoders, S().two(1, 2, 0).bytes, eight.data(), 4, 4, 255);
        const std::vector<uint32_t> before = blockAt(frame, kRgb32, 8, 0);
        S second = c.first;
        second.solid24(S::lit(0x10, 0x20, 0x30));
        anim_DecodeFrame24(s_decoders, second.bytes, frame.data(), 8, 4, form);
        EXPECT_EQ(blockAt(frame, kRgb32, 8, 0), before);
        EXPECT_EQ(blockAt(frame, kRgb32, 8, 1), all(0x302020));
    }
}

TEST_F(Decode24Test, CutStreamPaintsTheWholeBlocksAndReadsNoFurther) {
    constexpr uint32_t kW = 64, kH = 16;
    const BlockStream full = test_MixedStream(kW, kH, true);
    ASSERT_EQ(full.ends.size(), size_t(kW / 4 * kH / 4));
    ASSERT_EQ(full.ends.back(), full.bytes.size());
    for (const Display& d : kAllForms) {
        SCOPED_TRACE(d.name);
        s_decoders = {};
        const std::vector<uint8_t> whole = decode(d, kW, kH, full.bytes);
        for (size_t cut = 0; cut <= full.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            s_decoders = {};
            GuardedBuffer stream(std::span(full.bytes).first(cut));
            GuardedBuffer frame(kW * kH * d.pixel);
            std::memset(frame.data(), kOld, frame.size());
            anim_DecodeFrame24(s_decoders, stream.bytes(), frame.data(), kW, kH, form);
            const std::vector<uint8_t> got(frame.data(), frame.data() + frame.size());
            for (uint32_t i = 0; i < full.ends.size(); ++i) {
                const uint32_t bx = i % (kW / 4), by = i / (kW / 4);
                const std::vector<uint32_t> expected =
                    full.ends[i] <= cut ? blockAt(whole, d, kW, bx, by) : all(oldPixel(d.pixel));
                ASSERT_EQ(blockAt(got, d, kW, bx, by), expected) << "block " << i;
            }
        }
    }
}

TEST_F(Decode24Test, PictureOfPartBlocksIsPaintedInWholeBlocksOnly) {
    for (const Display& d : kAllForms) {
        SCOPED_TRACE(d.name);
        use(d);
        GuardedBuffer frame(10 * 6 * d.pixel);
        std::memset(frame.data(), kOld, frame.size());
        const S stream = S().solid24(S::lit(0x10, 0x20, 0x30)).raw24({}).solid24(S::lit(1, 1, 1));
        anim_DecodeFrame24(s_decoders, stream.bytes, frame.data(), 10, 6, form);
        const std::vector<uint8_t> got(frame.data(), frame.data() + frame.size());
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x) {
                const uint32_t v = pixelAt(got, d, 10, x, y);
                if (y >= 4 || x >= 8) EXPECT_EQ(v, oldPixel(d.pixel)) << x << "," << y;
                else if (x >= 4) EXPECT_EQ(v, 0u) << x << "," << y;   // the raw block of black
                else EXPECT_NE(v, oldPixel(d.pixel)) << x << "," << y;
            }
    }
}

// The buffer has one byte per pixel, so painting wider pixels would run past its end. The whole
// frame must stay as it was.
TEST_F(Decode24Test, EightBitDisplayGetsNoTrueColourFrame) {
    const Display eight = {"8", 8, 1, {0, 0}, {0, 0}, {0, 0}};
    const std::vector<uint8_t> frame = decode(eight, 8, 4, S().solid24(S::lit(1, 1, 1)).repeat().bytes);
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), kOld));
}
}  // namespace

// The AVX2 paint and the SSE2 one give the same frames, transparent pixels included, over mixed
// streams of every kind, each frame painted over the last.
// A code byte of four repeats of a transparent solid block passes over its blocks, also where
// they lie in two rows of blocks; four repeats of a visible one paint.
TEST_F(Decode24Test, FourRepeatsOfASolidBlockAcrossRows) {
    const S::Colour clear = S::lit(0, 0, 0), colour = S::lit(0x40, 0x20, 0x0C);
    struct Size {
        uint32_t w, h;
    };
    // Both sizes hold twelve blocks. At three blocks a row, the four repeats are blocks 4 to 7:
    // two end the second row and two begin the third.
    const Size sizes[] = {{12, 16}, {48, 4}};   // the repeats across rows of blocks, and within one
    for (const Display& d : kAllForms) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(size.w));
            for (bool clearFirst : {true, false}) {
                S s;
                // Block codes are packed four to a byte, so a solid block with three repeats fills
                // the first byte exactly and the next four repeats share a byte of their own.
                // Adding or dropping a block here would break that grouping.
                s.solid24(clearFirst ? clear : colour).repeat().repeat().repeat();
                s.repeat().repeat().repeat().repeat();
                s.solid24(clearFirst ? colour : clear).repeat().repeat().repeat();
                // the same blocks, each one solid on its own
                S each;
                // Blocks 0 to 7 take the first colour and 8 to 11 the other, whichever comes
                // first. This stream has no repeats, so it gives the reference picture.
                for (uint32_t block = 0; block < 12; ++block) each.solid24((block < 8) == clearFirst ? clear : colour);
                const std::vector<uint8_t> frame = decode(d, size.w, size.h, s.bytes);
                EXPECT_EQ(frame, decode(d, size.w, size.h, each.bytes));
                // Equal frames could both be wrong in the same way, so the first pixel is also
                // checked for being kept or painted as expected.
                EXPECT_EQ(pixelAt(frame, d, size.w, 0, 0) == oldPixel(d.pixel), clearFirst);
            }
        }
    }
}

// Every paint form the processor has (SSE2 and AVX2 on x86) gives the frames of the plain one in
// every output form, over mixed streams of every kind, each frame painted over the last.
TEST_F(Decode24Test, EveryPaintFormGivesThePlainFrames) {
    const AnimPaint inUse = anim_DecodePaint();
    constexpr uint32_t kW = 64, kH = 48;
    auto decodeWith = [&](AnimPaint paint, const Display& d, uint32_t run) {
        EXPECT_TRUE(anim_DecodeUsePaintForTest(paint));
        s_decoders = {};
        use(d);
        std::vector<uint8_t> frame(size_t(kW) * kH * d.pixel, kOld);
        for (uint32_t seed = 1; seed <= 4; ++seed)
            anim_DecodeFrame24(s_decoders, test_MixedStream(kW, kH, true, run, seed).bytes, frame.data(), kW, kH, form);
        return frame;
    };
    int compared = 0;
    for (AnimPaint paint : {AnimPaint::Sse2, AnimPaint::Avx2}) {
        if (!anim_DecodeUsePaintForTest(paint)) continue;
        ++compared;
        for (const Display& d : {kRgb32, kRgb24, kRgb565, kRgb555, kRgb32As24}) {
            for (uint32_t run : {1u, 4u, 16u}) {
                const std::vector<uint8_t> plain = decodeWith(AnimPaint::Plain, d, run);
                EXPECT_EQ(decodeWith(paint, d, run), plain) << "form " << int(paint) << " " << d.name << " run " << run;
                EXPECT_NE(plain, std::vector<uint8_t>(plain.size(), kOld)) << d.name;
            }
        }
    }
    anim_DecodeUsePaintForTest(inUse);
    if (compared == 0) GTEST_SKIP() << "only the plain form on this processor";
}

// The 32-bit frame buffer with the 24-bit form's picture (screen24) holds, pixel by pixel, the
// blue, green and red that the 24-bit form gives, in every paint form: over frames of every kind
// of block whose colours lack red half the time (literals and references), each over the last.
TEST_F(Decode24Test, TheTwentyFourBitPictureInThirtyTwoBitsIsTheTwentyFourBitForms) {
    const AnimPaint inUse = anim_DecodePaint();
    constexpr uint32_t kW = 64, kH = 48, kBlocks = (kW / 4) * (kH / 4);
    uint32_t state = 7;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto colour = [&]() -> S::Colour {
        if (next() % 3 == 0) return S::ref(uint8_t(next() % 32));   // filled or not this frame
        return S::lit(uint8_t(next() & 0x7F), uint8_t(next()), next() % 2 ? uint8_t(next()) : uint8_t(0));
    };
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 4; ++f) {
        S s;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            switch (next() % 6) {
            case 0: s.four24(colour(), colour(), colour(), colour(), next() ^ (next() << 16)); break;
            case 1: s.two24(colour(), colour(), uint16_t(next())); break;
            case 2: s.solid24(colour()); break;
            case 3: {
                std::array<uint8_t, 48> px{};
                for (uint8_t& v : px) v = uint8_t(next());
                s.raw24(px);
                break;
            }
            default:
                // a repeat of whatever kind came last (its bytes after it: an index word serves all)
                s.block(3, {uint8_t(next()), uint8_t(next()), uint8_t(next()), uint8_t(next())});
                break;
            }
        }
        frames.push_back(s.bytes);
    }
    auto decodeAll = [&](const Display& d) {
        s_decoders = {};
        use(d);
        std::vector<uint8_t> frame(size_t(kW) * kH * d.pixel, kOld);
        for (const auto& stream : frames) anim_DecodeFrame24(s_decoders, stream, frame.data(), kW, kH, form);
        return frame;
    };
    for (AnimPaint paint : {AnimPaint::Plain, AnimPaint::Sse2, AnimPaint::Avx2}) {
        if (!anim_DecodeUsePaintForTest(paint)) continue;
        const std::vector<uint8_t> in24 = decodeAll(kRgb24), in32 = decodeAll(kRgb32As24);
        size_t wrong = 0, kept = 0;
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
            wrong += std::memcmp(&in24[3 * i], &in32[4 * i], 3) != 0;
            kept += in24[3 * i] == kOld && in24[3 * i + 1] == kOld && in24[3 * i + 2] == kOld;
        }
        EXPECT_EQ(wrong, 0u) << "paint form " << int(paint);
        // the case it is there for: pixels that the no-red colours left as they were
        EXPECT_GT(kept, 0u);
        EXPECT_NE(in32, decodeAll(kRgb32)) << "the 32-bit form's own picture differs from it";
    }
    anim_DecodeUsePaintForTest(inUse);
}
