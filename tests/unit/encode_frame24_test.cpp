// The 24-bit block coder, checked through the player's own 24-bit decoder.
#include "encode/encode_frame24.h"
#include "video/decode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
using Rgb = std::vector<uint8_t>;

// decodes at a display depth and gives the picture back as red, green, blue
struct Decoded {
    explicit Decoded(uint32_t displayDepth) : depth(displayDepth) {}
    uint32_t depth;
    std::vector<uint8_t> frame;
    Rgb Decode(const std::vector<uint8_t>& stream, uint32_t w, uint32_t h) {
        if (frame.empty()) frame.assign(size_t(w) * h * (depth / 8), 0);
        anim_DecodeFrame24(s_decoders, stream, frame.data(), w, h, DecodeForm{.depth = depth});
        Rgb out(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int a = 0; a < 3; ++a) out[i * 3 + a] = frame[i * (depth / 8) + 2 - a];
        return out;
    }
};

Rgb Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Rgb p(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        p[i * 3] = r;
        p[i * 3 + 1] = g;
        p[i * 3 + 2] = b;
    }
    return p;
}

void PaintBlock(Rgb& p, uint32_t w, uint32_t block, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            size_t i = (size_t(y) * w + block * 4 + x) * 3;
            p[i] = r;
            p[i + 1] = g;
            p[i + 2] = b;
        }
}
}

TEST(EncodeFrame24, LiteralsKeepSevenBitsOfBlueAndAVisibleRed) {
    EXPECT_EQ(frame24_Literal(0, 0, 200), (1u << 16) | 200u);      // red 0 would read as unchanged
    EXPECT_EQ(frame24_Literal(10, 20, 255), (10u << 16) | (20u << 8) | 254u);
    EXPECT_EQ(frame24_Literal(10, 20, 31), (10u << 16) | (20u << 8) | 32u);
}

// a row of solid blocks: a colour seen before in a solid block is sent as a one-byte reference
TEST(EncodeFrame24, RepeatingColoursComeFromTheCache) {
    struct Case {
        const char* name;
        std::vector<std::array<uint8_t, 3>> blocks;
        size_t bytes;
    } cases[] = {
        {"new colours are literals", {{{10, 20, 30}}, {{40, 50, 60}}, {{70, 80, 90}}, {{100, 110, 120}}}, 1 + 4 * 3},
        {"a colour again is a reference", {{{10, 20, 30}}, {{40, 50, 60}}, {{10, 20, 30}}, {{40, 50, 60}}}, 1 + 3 + 3 + 1 + 1},
        {"the same colour twice is a repeat", {{{10, 20, 30}}, {{10, 20, 30}}, {{40, 50, 60}}, {{40, 50, 60}}}, 1 + 3 + 0 + 3 + 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = 16, h = 4;
        Rgb picture = Solid(w, h, 0, 0, 0);
        for (uint32_t b = 0; b < 4; ++b) PaintBlock(picture, w, b, c.blocks[b][0], c.blocks[b][1], c.blocks[b][2]);
        Frame24Coder coder;
        frame24_Start(coder, w, h);
        std::vector<uint8_t> stream;
        frame24_Encode(coder, picture.data(), {}, stream);
        EXPECT_EQ(stream.size(), c.bytes);
        s_decoders = {};
        Decoded d(32);
        EXPECT_EQ(d.Decode(stream, w, h), picture);
    }
}

// under a size target, a block close to a colour the cache holds takes its one-byte reference
// when the error it keeps is worth less than the two bytes a literal would add
TEST(EncodeFrame24, ByRateABlockNearACachedColourIsAReference) {
    struct Case {
        const char* name;
        uint8_t third[3];   // the third block's colour; the first is (100, 100, 100), the second far from it
        double lambda;
        size_t bytes;
    } cases[] = {
        {"two steps off, cheap error", {102, 102, 102}, 200, 1 + 3 + 3 + 1},
        {"two steps off, dear error", {102, 102, 102}, 20, 1 + 3 + 3 + 3},
        {"far off", {160, 40, 100}, 200, 1 + 3 + 3 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = 12, h = 4;
        Rgb picture = Solid(w, h, 100, 100, 100);
        PaintBlock(picture, w, 1, 20, 200, 240);
        PaintBlock(picture, w, 2, c.third[0], c.third[1], c.third[2]);
        Frame24Coder coder;
        frame24_Start(coder, w, h);
        std::vector<uint8_t> stream;
        frame24_Encode(coder, picture.data(), blocks_RateTolerance(c.lambda), stream);
        EXPECT_EQ(stream.size(), c.bytes);
        s_decoders = {};
        Decoded d(32);
        EXPECT_EQ(d.Decode(stream, w, h), coder.shown);
    }
}

// under a size target, a block whose source has not changed since the last picture weighs its
// error more: the same error that a changed block keeps is painted away in a still one
TEST(EncodeFrame24, ByRateAStillBlockIsPaintedMoreExactly) {
    const uint32_t w = 4, h = 4;
    Rgb halves = Solid(w, h, 100, 100, 100), mean = Solid(w, h, 110, 110, 110);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 2; x < w; ++x)
            for (int a = 0; a < 3; ++a) halves[(y * w + x) * 3 + a] = 120;
    struct Case {
        const char* name;
        const Rgb* before;   // the first picture, coded at so high a lambda that it shows as its mean
        const Rgb* shows;    // what the second picture (the halves) shows
    } cases[] = {
        {"still: painted exactly", &halves, &halves},
        {"changed: kept", &mean, &mean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame24Coder coder;
        frame24_Start(coder, w, h);
        std::vector<uint8_t> stream;
        frame24_Encode(coder, c.before->data(), blocks_RateTolerance(1e6), stream);
        ASSERT_EQ(coder.shown, mean);
        // keeping costs 4800 in error and a byte, painting the halves 8 bytes: kept at a lambda
        // of 1200, painted at a third of it
        frame24_Encode(coder, halves.data(), blocks_RateTolerance(1200), stream);
        EXPECT_EQ(coder.shown, *c.shows);
    }
}

TEST(EncodeFrame24, CacheEntriesAreReusedAfter128Colours) {
    // 131 solid blocks of new colours, then the first colour again: its entry was overwritten
    const uint32_t blocks = 132, w = blocks * 4, h = 4;
    Rgb picture = Solid(w, h, 0, 0, 0);
    for (uint32_t b = 0; b + 1 < blocks; ++b) PaintBlock(picture, w, b, uint8_t(1 + b), uint8_t(b * 3), uint8_t(b * 2));
    PaintBlock(picture, w, blocks - 1, 1, 0, 0);
    Frame24Coder coder;
    frame24_Start(coder, w, h);
    std::vector<uint8_t> stream;
    frame24_Encode(coder, picture.data(), {}, stream);
    EXPECT_EQ(stream.size(), (blocks + 3) / 4 + blocks * 3);
    s_decoders = {};
    Decoded d(32);
    EXPECT_EQ(d.Decode(stream, w, h), picture);
}

// moving pictures over many frames: the player's decoder (at 32 and 24 bits) agrees with the
// coder at every frame, under a quality and under a size target's lambda; at the best quality
// only the literal rounding is lost, below it the error stays within the tolerance
TEST(EncodeFrame24, FrameSequencesDecodeAsTheCoderExpects) {
    const uint32_t w = 36, h = 20;
    for (int quality : {100, 50, -30, -300}) {   // below 0: by rate, lambda -quality
        SCOPED_TRACE(quality);
        const bool byRate = quality < 0;
        BlockTolerance tolerance =
            byRate ? blocks_RateTolerance(-quality) : blocks_Tolerance(quality, kLiteralPixelError);
        std::mt19937 random(11);
        Rgb picture = Solid(w, h, 0, 0, 0);
        Frame24Coder coder;
        frame24_Start(coder, w, h);
        Decoded at32(32), at24(24);
        s_decoders = {};
        std::vector<uint8_t> stream;
        for (int frame = 0; frame < 25; ++frame) {
            for (int n = 0; n < 30; ++n) {
                size_t i = random() % (w * h) * 3;
                for (int a = 0; a < 3; ++a) picture[i + a] = uint8_t(random());
            }
            uint32_t x0 = random() % w, y0 = random() % h;
            uint8_t c[3] = {uint8_t(random()), uint8_t(random()), 0};   // red 0 and blue 0 too
            for (uint32_t y = y0; y < std::min(y0 + 6, h); ++y)
                for (uint32_t x = x0; x < std::min(x0 + 9, w); ++x)
                    for (int a = 0; a < 3; ++a) picture[(y * w + x) * 3 + a] = c[(a + frame) % 3];
            frame24_Encode(coder, picture.data(), tolerance, stream);
            ASSERT_EQ(at32.Decode(stream, w, h), coder.shown) << "frame " << frame;
            ASSERT_EQ(at24.Decode(stream, w, h), coder.shown) << "frame " << frame;
            if (byRate) continue;   // by rate the error has no bound
            for (uint32_t by = 0; by < h / 4; ++by)
                for (uint32_t bx = 0; bx < w / 4; ++bx) {
                    uint64_t sum = 0;
                    for (int p = 0; p < 16; ++p) {
                        size_t i = ((by * 4 + p / 4) * w + bx * 4 + p % 4) * 3;
                        uint32_t e = 0;
                        for (int a = 0; a < 3; ++a) {
                            int d = int(coder.shown[i + a]) - picture[i + a];
                            e += uint32_t(d * d);
                        }
                        EXPECT_LE(e, tolerance.pixel);
                        sum += e;
                    }
                    EXPECT_LE(sum, tolerance.block);
                }
        }
    }
}
