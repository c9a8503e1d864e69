// The 8-bit block coder, checked through the player's own 8-bit decoder.
#include "encode/encode_frame8.h"
#include "video/decode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
// the decoders' state of the one stream these cases decode
AnimDecoderState s_decoders;
// Entry i is the grey (i, i, i), so each index has a colour of its own and a wrong index in a
// decoded frame can't pass for the right one. palette_Finish comes last, once the colours and
// their count are both set.
Palette8 GreyPalette() {
    Palette8 p;
    for (int i = 0; i < 256; ++i) p.rgb[i * 3] = p.rgb[i * 3 + 1] = p.rgb[i * 3 + 2] = uint8_t(i);
    p.colours = kPictureColours;
    palette_Finish(p);
    return p;
}

// The picture on the player's side, kept from one stream to the next because a later frame may
// leave pixels unchanged. The decoder state is not kept here but in s_decoders, so a test that
// starts a new stream must clear that as well as take a new Decoded.
struct Decoded {
    std::vector<uint8_t> frame;
    void Decode(const std::vector<uint8_t>& stream, uint32_t w, uint32_t h) {
        // Only the first call sets the size. Later calls must pass the same w and h, since the
        // frame is neither resized nor cleared.
        if (frame.empty()) frame.assign(size_t(w) * h, 0);
        anim_DecodeFrame8(s_decoders, stream, frame.data(), w, h, 254);
    }
};

// a 4x4 picture from 16 indexes
std::vector<uint8_t> Block(std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); }

std::vector<uint8_t> Filled(uint8_t v) { return std::vector<uint8_t>(16, v); }

// Sixteen different indexes, the block with the most colours possible: Ramp(10) holds 10 to 25.
std::vector<uint8_t> Ramp(uint8_t first) {
    std::vector<uint8_t> b(16);
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(first + i);
    return b;
}
}

// one 4x4 block: the stream length tells which kind was chosen (one code byte, then the data)
TEST(EncodeFrame8, ChoosesTheCheapestExactKind) {
    // The sizes are written as the code byte plus the block's data. Three changed pixels of
    // Ramp(10) must cost 1 + 8 = 9 bytes, where sending the block raw would take 1 + 18 = 19.
    struct Case {
        const char* name;
        std::vector<uint8_t> before;   // empty: the first frame
        std::vector<uint8_t> target;
        size_t bytes;
    } cases[] = {
        {"solid", {}, Filled(7), 1 + 1},
        {"two colours", {}, Block({3, 3, 9, 9, 3, 3, 9, 9, 3, 3, 9, 9, 3, 3, 9, 9}), 1 + 4},
        {"four colours", {}, Block({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}), 1 + 8},
        {"sixteen colours go raw", {}, Ramp(10), 1 + 18},
        {"first frame never leaves pixels unchanged", {}, Block({5, 6, 7, 8, 9, 10, 11, 12, 5, 5, 5, 5, 5, 5, 5, 5}), 1 + 18},
        {"unchanged", Ramp(10), Ramp(10), 1 + 1},
        {"one pixel changed", Ramp(10), [] { auto b = Ramp(10); b[5] = 200; return b; }(), 1 + 4},
        {"three pixels changed", Ramp(10), [] { auto b = Ramp(10); b[0] = 100; b[7] = 101; b[15] = 102; return b; }(), 1 + 8},
        {"everything changed to one colour", Ramp(10), Filled(99), 1 + 1},
    };
    Palette8 palette = GreyPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Coder and decoder start afresh together; a picture or colours left from the case before
        // would change which kind is cheapest.
        s_decoders = {};
        Frame8Coder coder;
        frame8_Start(coder, 4, 4);
        Decoded d;
        std::vector<uint8_t> stream;
        // The earlier picture goes through both sides, so that coder and decoder hold the same
        // pixels when the target is coded. The same vector is used again and must then hold the
        // second frame alone: "one pixel changed" expects 5 bytes, after a first frame of 19.
        if (!c.before.empty()) {
            frame8_Encode(coder, c.before.data(), palette, {}, stream);
            d.Decode(stream, 4, 4);
        }
        frame8_Encode(coder, c.target.data(), palette, {}, stream);
        EXPECT_EQ(stream.size(), c.bytes);
        d.Decode(stream, 4, 4);
        EXPECT_EQ(d.frame, c.target);
        EXPECT_EQ(coder.shown, c.target);
    }
}

TEST(EncodeFrame8, RepeatsTheColoursOfTheBlockBefore) {
    // Both blocks share one code byte, so the sizes read code byte, left block, right block. Two
    // colours cost 4 bytes, 2 for the colours and 2 for a mask of 16 bits; a right block with the
    // same colours pays only for its mask, 1 + 4 + 2 = 7. With four colours the index word takes 2
    // bits a pixel, 4 bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> left, right;
        size_t bytes;
    } cases[] = {
        {"solid again costs nothing", Filled(40), Filled(40), 1 + 1 + 0},
        {"two colours again cost the mask", Block({1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}),
         Block({2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1}), 1 + 4 + 2},
        {"four colours again cost the index word", Block({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}),
         Block({4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}), 1 + 8 + 4},
    };
    Palette8 palette = GreyPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> picture(32);   // 8 x 4: the two blocks side by side
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Left fills columns 0 to 3 and right columns 4 to 7: pixel 6 of the right block
                // (y 1, x 2) lands at 1 * 8 + 4 + 2 = 14.
                picture[y * 8 + x] = c.left[y * 4 + x];
                picture[y * 8 + 4 + x] = c.right[y * 4 + x];
            }
        s_decoders = {};
        Frame8Coder coder;
        frame8_Start(coder, 8, 4);
        std::vector<uint8_t> stream;
        frame8_Encode(coder, picture.data(), palette, {}, stream);
        EXPECT_EQ(stream.size(), c.bytes);
        Decoded d;
        d.Decode(stream, 8, 4);
        EXPECT_EQ(d.frame, picture);
    }
}

// a moving picture of few colours over many frames, coded without loss, and then with loss within
// the tolerance; the player's decoder must agree with the coder's own picture at every frame
TEST(EncodeFrame8, FrameSequencesDecodeAsTheCoderExpects) {
    const uint32_t w = 36, h = 20;   // 9 blocks a row: code bytes run across rows
    Palette8 palette = GreyPalette();
    // The largest size_t, so the first quality passes the comparison at the end. The qualities
    // must stay in falling order for that check to hold.
    size_t previousTotal = ~size_t(0);
    for (int quality : {100, 60, 0}) {
        SCOPED_TRACE(quality);
        BlockTolerance tolerance = blocks_Tolerance(quality, 0);
        // The same seed for each quality gives the same pictures, which makes the totals
        // comparable.
        std::mt19937 random(7);
        std::vector<uint8_t> picture(w * h, 1);
        Frame8Coder coder;
        frame8_Start(coder, w, h);
        s_decoders = {};
        Decoded d;
        std::vector<uint8_t> stream;
        size_t total = 0;
        for (int frame = 0; frame < 30; ++frame) {
            // Values run from 1 to 254, leaving out 0 and 255; the check at the end of each frame
            // expects the decoded pixels to keep to that range too.
            for (int n = 0; n < 40; ++n) picture[random() % picture.size()] = uint8_t(1 + random() % 254);
            for (int n = 0; n < 3; ++n) {   // rectangles of one colour
                // A rectangle may be empty or reach past the edge: x0 = 35 with a width of 11
                // gives x1 = 46, which the loops below cut to 36.
                uint32_t x0 = random() % w, y0 = random() % h, x1 = x0 + random() % 12, y1 = y0 + random() % 8;
                uint8_t v = uint8_t(1 + random() % 254);
                for (uint32_t y = y0; y < std::min(y1, h); ++y)
                    for (uint32_t x = x0; x < std::min(x1, w); ++x) picture[y * w + x] = v;
            }
            frame8_Encode(coder, picture.data(), palette, tolerance, stream);
            total += stream.size();
            d.Decode(stream, w, h);
            // Compared with the coder's picture and not the source, which may differ within the
            // tolerance. It must stop at the first mismatch, as later frames build on this one.
            ASSERT_EQ(d.frame, coder.shown) << "frame " << frame;
            for (uint32_t by = 0; by < h / 4; ++by)
                for (uint32_t bx = 0; bx < w / 4; ++bx) {
                    uint64_t sum = 0;
                    for (int p = 0; p < 16; ++p) {
                        // p counts the block's pixels row by row: block (2, 1) with p = 5 is x 9,
                        // y 5, so i = 5 * 36 + 9 = 189.
                        size_t i = (by * 4 + p / 4) * w + bx * 4 + p % 4;
                        uint32_t e = palette.distance[d.frame[i] * 256 + picture[i]];
                        EXPECT_LE(e, tolerance.pixel);
                        sum += e;
                    }
                    EXPECT_LE(sum, tolerance.block);
                }
            for (uint8_t v : d.frame) ASSERT_TRUE(v >= 1 && v <= 254);
        }
        if (quality == 100) {
            EXPECT_EQ(d.frame, picture);
        }
        EXPECT_LT(total, previousTotal);   // a lower quality codes smaller
        previousTotal = total;
    }
}
