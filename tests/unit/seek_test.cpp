// Seeking: the length from the chunk headers, and every frame reached through the snapshots (the
// player's own and the index reader's) exactly as decoding from the start gives it, across
// palettes that change the substitute and frames that build on the decoders' last kind.
#include "display/display.h"
#include "engine_reset.h"
#include "paths.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/audio_ring.h"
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
// Each frame has a sound record whose length goes with the ring's slot it plays from (as a file that
// plays through must have them), so that a seek that left the ring in another place would move a
// pinned slot.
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
        w.audioMono(zmxw_SoundRecord(std::vector<uint8_t>(1 + k % kAudioSlots * 5, uint8_t(k))));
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

// where the sound ring stands, as text (for comparisons that say what differs)
std::string ringText(const AudioRingPlace& p) {
    std::string t = "slot ";
    (t += std::to_string(p.index)) += ", sizes";
    for (uint32_t c : p.capacity) (t += ' ') += std::to_string(c);
    return t;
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
    std::vector<std::string> rings;
    while (anim_NextFrame(frame.data()) == AnimResult::FrameReady) {
        ++decoded;
        if (!index) seek_Note(decoded, frame.data(), uint32_t(frame.size()));
        expected.push_back(frame);
        substitute.push_back(anim_Substitute());
        rings.push_back(ringText(anim_SaveRing()));
        anim_ForgetPendingAudio();   // as the feed after a frame leaves it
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
        // the sound ring stands where playing leaves it: its next payload goes to the same slot,
        // and every slot has the room playing gave it
        EXPECT_EQ(ringText(anim_SaveRing()), rings[t]);
        // and playing on from there gives the next frame
        if (t + 1 < kFrames) {
            anim_ForgetPendingAudio();
            ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
            ++decoded;
            EXPECT_EQ(frame, expected[t + 1]);
            EXPECT_EQ(ringText(anim_SaveRing()), rings[t + 1]);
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

// Parts of other sizes and depths: each header of a new picture clears the frame buffer, which the
// caller sizes for it; a seek sizes it for the snapshot it starts from and for each header it
// passes, and lands on the frame that playing from the start gives, forward and back.
struct PartsTest : SeekTest {
    static constexpr uint32_t kPart = 35;   // frames in each part

    static ZmxWriter parts() {
        ZmxWriter w;
        Palette a = zmxw_GreyPalette(), c = zmxw_GreyPalette();
        zmxw_SetEntry(c, 40, 200, 30, 60);
        const struct {
            uint32_t width, height;
            ZmxDepth depth;
        } kinds[] = {{16, 16, ZmxDepth::Bits8}, {32, 16, ZmxDepth::Bits24}, {16, 16, ZmxDepth::Bits8}, {16, 8, ZmxDepth::Bits24}};
        for (uint32_t part = 0; part < 4; ++part) {
            const auto& k = kinds[part];
            w.header(k.width, k.height, kInterval, k.depth);
            if (part == 0) w.palette(a);
            if (part == 2) w.palette(c);
            for (uint32_t f = 0; f < kPart; ++f) {
                w.audioMono(zmxw_SoundRecord(std::vector<uint8_t>(1 + (f + part) % kAudioSlots * 3, uint8_t(f))));
                std::vector<Block8> blocks;
                const uint8_t v = uint8_t(f * 7 + part * 50 + 20);
                for (uint32_t i = 0; i <= f % (k.width * k.height / 16); ++i)
                    blocks.push_back(k.depth == ZmxDepth::Bits8 ? zmxw_Solid8(uint8_t(v + i))
                                                                : zmxw_Solid24(zmxw_Lit(v, uint8_t(v + i), uint8_t(i * 9))));
                if (k.depth == ZmxDepth::Bits8) w.frame8(zmxw_FrameStream(blocks));
                else w.frame24(zmxw_FrameStream(blocks));
            }
        }
        return w;
    }

    // the caller's frame buffer for a picture at depth bits per pixel, cleared
    void prepare(uint32_t width, uint32_t height, uint32_t depth) {
        frame.assign(size_t(width) * height * depth / 8, 0);
        anim_SetOutputForm({.depth = depth, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}});
    }
    void prepareForHeader() { prepare(g_picture.width, g_picture.height, anim_Depth() == 24 ? 32 : 8); }

    SeekOutcome seekTo(uint32_t target) {
        for (int tries = 0; tries < 8; ++tries) {
            const SeekOutcome o = seek_DecodeTo(target, frame.data(), uint32_t(frame.size()), &decoded);
            if (o == SeekOutcome::SizeChanged) {
                prepareForHeader();
            } else if (o == SeekOutcome::FrameSize) {
                const SeekFrameNeed need = seek_NeededFrame();
                prepare(need.width, need.height, need.depth);
            } else {
                return o;
            }
        }
        return SeekOutcome::NoSnapshot;
    }
};

TEST_F(PartsTest, EveryFrameOfEveryPartIsReachedExactly) {
    path = test_TempDir() + "/parts.zmx";
    ASSERT_TRUE(parts().save(path));
    anim_Decoders() = {};
    seek_Scan(path.c_str());
    anim_Open(path.c_str());
    prepareForHeader();
    decoded = 0;
    seek_Note(0, frame.data(), uint32_t(frame.size()));
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint32_t> widths;
    std::vector<std::string> rings;
    for (;;) {
        const AnimResult r = anim_NextFrame(frame.data());
        if (r == AnimResult::EndOfFile) break;
        if (r == AnimResult::SizeChanged) {
            prepareForHeader();
            continue;
        }
        ++decoded;
        seek_Note(decoded, frame.data(), uint32_t(frame.size()));
        expected.push_back(frame);
        widths.push_back(g_picture.width);
        rings.push_back(ringText(anim_SaveRing()));
        anim_ForgetPendingAudio();
    }
    ASSERT_EQ(expected.size(), 4 * kPart);
    // the reader starts again as from an open; the snapshots of every part stay
    anim_Close();
    anim_Decoders() = {};
    anim_Open(path.c_str());
    prepareForHeader();
    decoded = 0;
    // into each part and out of it, both ways, onto the first and last frames of parts
    const uint32_t targets[] = {50, 10, 139, 34, 35, 105, 104, 70, 69, 0, 120, 36, 100, 139, 1};
    for (uint32_t t : targets) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seekTo(t), SeekOutcome::Reached);
        EXPECT_EQ(decoded, t + 1);
        EXPECT_EQ(g_picture.width, widths[t]);
        EXPECT_EQ(frame, expected[t]);
        EXPECT_EQ(ringText(anim_SaveRing()), rings[t]);
    }
}

TEST_F(SeekTest, FrameTimesFollowTheIntervalOfEachPart) {
    // 10 frames of 12 units, 20 of 3, 2 of none, 5 of 6 (one picture size: the headers only time)
    ZmxWriter w;
    const uint32_t runs[][2] = {{10, 12}, {20, 3}, {2, 0}, {5, 6}};
    for (const auto& r : runs) {
        w.header(kWidth, kHeight, r[1]);
        for (uint32_t f = 0; f < r[0]; ++f) w.frame8({zmxw_Solid8(uint8_t(f + 1))});
    }
    ASSERT_TRUE(w.save(path));
    seek_Scan(path.c_str());
    ASSERT_EQ(seek_Length().frames, 37u);
    EXPECT_EQ(seek_Length().interval, 12u);
    // frame 10 starts at 120 units (1 s), frame 30 at 180 (1.5 s), frames 30 and 31 take no time
    EXPECT_EQ(seek_DurationMs(), uint64_t(120 + 60 + 30) * 1000 / 120);
    const struct {
        uint32_t frame;
        uint64_t ms;
    } times[] = {{0, 0}, {1, 100}, {10, 1000}, {11, 1025}, {30, 1500}, {31, 1500}, {32, 1500}, {33, 1550}};
    for (const auto& t : times) EXPECT_EQ(seek_FrameTimeMs(t.frame), t.ms) << t.frame;
    const struct {
        uint64_t ms;
        uint32_t frame;
    } at[] = {{0, 0}, {99, 0}, {100, 1}, {999, 9}, {1000, 10}, {1024, 10}, {1025, 11}, {1499, 29}, {1500, 32}, {1549, 32},
              {1550, 33}, {99999, 36}};
    for (const auto& t : at) EXPECT_EQ(seek_FrameAt(t.ms), t.frame) << t.ms;
    // whole frames of their own intervals, across runs; a frame of no time ends the walk
    const struct {
        uint32_t from;
        int64_t ms;
        uint32_t frame;
    } steps[] = {{0, 500, 5},  {5, 999, 29},   {14, -999, 2}, {9, 100, 10}, {10, -100, 9},
                 {20, 1000, 30}, {33, -50, 32}, {0, -500, 0}, {34, 5000, 36}, {29, 200, 30}};
    for (const auto& t : steps) EXPECT_EQ(seek_FrameFrom(t.from, t.ms), t.frame) << t.from << " " << t.ms;
}

TEST_F(SeekTest, FramesPastTheLastChangeOfIntervalKeptFollowItsInterval) {
    // a header before every frame, of interval 1 and 2 in turn: every frame changes the interval.
    // The scan keeps the first 65,536 changes (a table that a file cannot make grow without bound);
    // the frames after the last one kept take its interval
    constexpr uint32_t kKept = 65536, kFrames = kKept + 4;
    ZmxWriter w;
    for (uint32_t f = 0; f < kFrames; ++f) w.header(kWidth, kHeight, 1 + f % 2).frame8({zmxw_Solid8(1)});
    ASSERT_TRUE(w.save(path));
    seek_Scan(path.c_str());
    ASSERT_EQ(seek_Length().frames, kFrames);
    // the units before frame n: exact up to the last change kept (n + n / 2), then 2 a frame
    auto units = [](uint64_t n) { return n < kKept ? n + n / 2 : (kKept - 1) + (kKept - 1) / 2 + 2 * (n - kKept + 1); };
    for (uint32_t n : {0u, 1u, 2u, 3u, 1001u, kKept - 2, kKept - 1, kKept, kKept + 1, kKept + 3})
        EXPECT_EQ(seek_FrameTimeMs(n), units(n) * 1000 / 120) << n;
    EXPECT_EQ(seek_DurationMs(), units(kFrames) * 1000 / 120);
    EXPECT_EQ(seek_FrameAt(units(kKept + 2) * 1000 / 120 + 1), kKept + 2);
}
}  // namespace
