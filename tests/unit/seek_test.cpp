// Seeking: the length from the chunk headers, and every frame reached through the snapshots (the
// player's own and the index reader's) exactly as decoding from the start gives it, across
// palettes that change the substitute and frames that build on the decoders' last kind.
#include "display/display.h"
#include "engine_reset.h"
#include "paths.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/decode.h"
#include "video/seek.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
constexpr uint32_t kWidth = 16, kHeight = 16, kFrames = 100, kPaletteAt = 50, kInterval = 4;

// Frame k paints its first 1 + k % 16 blocks and leaves the rest as the frames before left them;
// kinds cycle solid, two-colour, and a repeat of the last kind (the two-colour block of the frame
// before) followed by solids. Colour 255 is painted as the substitute of the palette in force.
ZmxWriter video() {
    Palette a = zmxw_GreyPalette(), b = zmxw_GreyPalette();
    zmxw_SetEntry(a, 255, 250, 10, 10);
    zmxw_SetEntry(a, 7, 250, 12, 12);     // nearest to 255 in the first palette
    zmxw_SetEntry(b, 255, 10, 250, 10);
    zmxw_SetEntry(b, 9, 12, 250, 12);     // and in the second
    ZmxWriter w;
    w.header(kWidth, kHeight, kInterval).palette(a);
    for (uint32_t k = 0; k < kFrames; ++k) {
        if (k == kPaletteAt) w.palette(b);
        w.audioMono(zmxw_SoundRecord({uint8_t(k), 128, 128}));
        std::vector<Block8> blocks;
        const uint8_t c = uint8_t(k * 7 % 200 + 20);
        for (uint32_t i = 0; i <= k % 16; ++i) {
            if (k % 3 == 0) blocks.push_back(zmxw_Solid8(i % 2 ? c : 255));
            else if (k % 3 == 1) blocks.push_back(zmxw_Two8(255, c, uint16_t(0x5A5A ^ k)));
            else blocks.push_back(i == 0 ? zmxw_RepeatTwo(uint16_t(0x0F0F ^ k)) : zmxw_Solid8(uint8_t(c + i)));
        }
        w.frame8(zmxw_FrameStream(blocks));
    }
    return w;
}

struct SeekTest : testing::TestWithParam<bool> {
    std::string path;
    std::vector<uint8_t> frame = std::vector<uint8_t>(kWidth * kHeight, 0);
    uint32_t decoded = 0;

    void SetUp() override {
        ASSERT_TRUE(test_ResetReader());
        anim_Decoders() = {};
        seek_ResetForTest();
        path = test_TempDir() + "/video.zmx";
        ASSERT_TRUE(video().save(path));
    }
    void TearDown() override {
        anim_Close();
        seek_ResetForTest();
        sys_TimerResetForTest();
    }

    // opens the file as the player does: length, reader, a cleared frame, the first snapshot
    void open() {
        anim_Decoders() = {};
        seek_Scan(path.c_str());
        anim_Open(path.c_str());
        std::fill(frame.begin(), frame.end(), 0);
        decoded = 0;
        seek_Note(0, frame.data(), uint32_t(frame.size()));
    }
};

TEST_P(SeekTest, EveryFrameIsReachedExactly) {
    const bool index = GetParam();
    // the reference: every frame and substitute from the start
    open();
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint8_t> substitute;
    while (anim_NextFrame(frame.data()) == AnimResult::FrameReady) {
        ++decoded;
        if (!index) seek_Note(decoded, frame.data(), uint32_t(frame.size()));
        expected.push_back(frame);
        substitute.push_back(anim_Substitute());
    }
    ASSERT_EQ(expected.size(), kFrames);
    EXPECT_EQ(substitute[kPaletteAt - 1], 7);
    EXPECT_EQ(substitute[kPaletteAt], 9);

    if (index) {
        // the same file afresh, with only the index reader's snapshots
        anim_Close();
        open();
        while (seek_IndexAhead(8)) {
        }
        EXPECT_EQ(seek_Indexed(), kFrames);
    } else {
        // the played snapshots stay; the reader starts again as from an open
        anim_Close();
        anim_Decoders() = {};
        anim_Open(path.c_str());
        std::fill(frame.begin(), frame.end(), 0);
        decoded = 0;
    }
    EXPECT_EQ(seek_Step(), kSeekMinStep);
    EXPECT_GT(seek_HeldBytes(), 0u);
    // forward, back, across the palette, onto and either side of snapshots, the last, the first
    const uint32_t targets[] = {0, 1, 29, 30, 31, 99, 49, 50, 51, 60, 59, 15, 89, 90, 0, 98};
    for (uint32_t t : targets) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seek_DecodeTo(t, frame.data(), uint32_t(frame.size()), &decoded), SeekOutcome::Reached);
        EXPECT_EQ(decoded, t + 1);
        EXPECT_EQ(frame, expected[t]);
        EXPECT_EQ(anim_Substitute(), substitute[t]);
        // and playing on from there gives the next frame
        if (t + 1 < kFrames) {
            ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
            ++decoded;
            EXPECT_EQ(frame, expected[t + 1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, SeekTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "FromTheIndex" : "AsPlayed"; });

TEST_F(SeekTest, TheLengthComesFromTheChunkHeaders) {
    seek_Scan(path.c_str());
    EXPECT_EQ(seek_Length().frames, kFrames);
    EXPECT_EQ(seek_Length().interval, kInterval);
    EXPECT_EQ(seek_DurationMs(), uint64_t(kFrames) * kInterval * 1000 / 120);
    EXPECT_EQ(seek_Sound().channels, 1u);
    EXPECT_EQ(seek_Sound().rate, 22050u);
    const struct {
        uint64_t ms;
        uint32_t frame;
    } times[] = {{0, 0}, {33, 0}, {34, 1}, {1000, 30}, {3299, 98}, {3300, 99}, {999999, 99}};
    for (const auto& t : times) EXPECT_EQ(seek_FrameAt(t.ms), t.frame) << t.ms;
}
}  // namespace
