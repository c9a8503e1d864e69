// Chunk reader and playback: opening, chunk dispatch, refusals of malformed files and pacing.
#include "display/display.h"
#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "engine_reset.h"
#include "paths.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/decode.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
struct AnimTest : testing::Test {
    // The reader and the timer keep global state, so a test starts from a reset reader, and
    // TearDown closes the file and resets the timer for the next one.
    void SetUp() override { ASSERT_TRUE(test_ResetReader()); }
    void TearDown() override {
        anim_Close();
        sys_TimerResetForTest();
    }

    std::string dir;
    std::string save(const ZmxWriter& w, const char* name = "video.zmx") {
        // The folder is made once per test and kept, because test_TempDir empties it on each call:
        // a second call would delete the files saved before. Saving under the same name replaces
        // the earlier file.
        if (dir.empty()) dir = test_TempDir();
        std::string path = dir + "/" + name;
        EXPECT_TRUE(w.save(path));
        return path;
    }

    // every result of anim_NextFrame until the end of the file
    std::vector<AnimResult> playAll(uint8_t* frame) {
        std::vector<AnimResult> results;
        // The assignment inside the condition keeps EndOfFile itself out of the list, so a file
        // without frames gives an empty one.
        for (AnimResult r; (r = anim_NextFrame(frame)) != AnimResult::EndOfFile;) results.push_back(r);
        return results;
    }
};

// the death-test pattern for exactly this message in the headless message box
std::string boxShowing(const std::string& text) {
    std::string pattern = "ZMX Player: ";
    for (char c : text) {
        // EXPECT_EXIT takes a regular expression, so the brackets of "[BRE]" and the backslashes
        // of escaped token bytes need a backslash to be matched literally.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The line ends differ between the messages, \r\n\n\r here and \r\n\r\n in others, and they are
// part of the comparison.
const std::string kInvalidFile = "ANIMMGR: Invalid ZMX File\r\n\n\r";
const std::string kBeyondBuffer = "ANIMMGR: [BRE] Invalid ZMX File\r\n\n\r";
const std::string kMismatched = "ANIMMGR: Mismatched Player and ZMX file\r\n\r\n";
const std::string kBadSize = "ANIMMGR: Invalid Picture Size\r\n\r\n";
const std::string kTooLarge = "ANIMMGR: Picture Too Large\r\n\r\n";
const std::string kChunkTooLarge = "ANIMMGR: Chunk Too Large\r\n\r\n";

TEST_F(AnimTest, MalformedFilesAreRefusedWithTheReadersMessages) {
    Palette grey = zmxw_GreyPalette();
    // Copied into the cases as an accepted 8x4 header, so that the refusal comes from the piece
    // added after it.
    ZmxWriter valid;
    valid.header(8, 4, 8);
    // Tokens lie in the file with their letters reversed, so the raw cases give 'Z' as the fourth
    // byte and the message shows the bytes from last to first. The arena less 1 MiB is 24117248
    // bytes: 4096 x 5888 fills it exactly, and 4096 x 5892 is 16384 too many. A 24-bit picture is
    // counted at 4 bytes per pixel, so 2048 x 2948 needs 24150016, and 65536 x 16384 needs 2^32,
    // which would be 0 in 32 bits.
    struct Case {
        const char* name;
        ZmxWriter file;
        std::string message;
    } cases[] = {
        {"empty file", ZmxWriter(), kInvalidFile},
        {"first chunk a palette", ZmxWriter().palette(grey).header(8, 4, 8), kInvalidFile},
        {"unknown token named", ZmxWriter(valid).chunk("ZMXq", {1, 2, 3}),
         "ANIMMGR: \"ZMXq\" Invalid Digital Video Token\r\n\r\n"},
        {"fourth byte not Z", ZmxWriter(valid).raw({'i', 'X', 'M', 'Y', 9, 0, 0, 0, 0}), kInvalidFile},
        {"version 35", ZmxWriter().header(8, 4, 8, ZmxDepth::Bits8, 35), kMismatched},
        {"version 35 with the depth bit", ZmxWriter().header(8, 4, 8, ZmxDepth::Bits24, 35), kMismatched},
        {"version 35 in a later header", ZmxWriter(valid).header(8, 4, 8, ZmxDepth::Bits8, 35), kMismatched},
        {"length below 8", ZmxWriter(valid).chunkWithLength("ZMXi", 7, {0, 0, 0, 0}), kInvalidFile},
        {"length 0", ZmxWriter(valid).chunkWithLength("ZMXp", 0, {0, 0, 0, 0}), kInvalidFile},
        {"chunk past the end of the file", ZmxWriter(valid).chunkWithLength("ZMXi", 40, {0x0A, 1, 1}), kBeyondBuffer},
        {"length near 4 GiB", ZmxWriter(valid).chunkWithLength("ZMXi", 0xFFFFFFF8u, {0x0A, 1, 1}), kBeyondBuffer},
        {"palette cut by the end of the file", ZmxWriter(valid).chunkWithLength("ZMXp", 776, {1, 2, 3}), kBeyondBuffer},
        {"header too short for its fields", ZmxWriter(valid).chunk("ZMXx", {8, 0, 0, 0, 4, 0, 0, 0}), kInvalidFile},
        {"palette too short for 256 entries", ZmxWriter(valid).chunk("ZMXp", Bytes(767, 1)), kInvalidFile},
        {"width not a multiple of 4", ZmxWriter().header(10, 4, 8), kBadSize},
        {"height not a multiple of 4", ZmxWriter(valid).header(8, 6, 8), kBadSize},
        {"width 0", ZmxWriter().header(0, 4, 8), kBadSize},
        {"height 0", ZmxWriter().header(8, 0, 8), kBadSize},
        {"0x0", ZmxWriter().header(0, 0, 8), kBadSize},
        {"0x0 in a later header", ZmxWriter(valid).header(0, 0, 8), kBadSize},
        // the frame buffer must leave 1 MiB of the 24 MiB arena: refused before anything is allocated
        {"true-colour frame buffer over 32 bits", ZmxWriter().header(65536, 16384, 8, ZmxDepth::Bits24), kTooLarge},
        {"8-bit frame buffer just under 4 GiB", ZmxWriter().header(65532, 65532, 8), kTooLarge},
        {"8-bit frame buffer of the whole arena", ZmxWriter().header(4096, 6144, 8), kTooLarge},
        {"8-bit frame buffer one row over the limit", ZmxWriter().header(4096, 5892, 8), kTooLarge},
        {"24-bit frame buffer over the limit", ZmxWriter().header(2048, 2948, 8, ZmxDepth::Bits24), kTooLarge},
        {"too large in a later header", ZmxWriter(valid).header(8192, 8192, 8), kTooLarge},
        // the token's bytes are escaped: no raw byte reaches the message, none cuts it
        {"token with the terminal reset", ZmxWriter(valid).raw({'c', 0x1b, 'M', 'Z', 8, 0, 0, 0}),
         "ANIMMGR: \"ZM\\x1bc\" Invalid Digital Video Token\r\n\r\n"},
        {"token with NUL, dollar and angle", ZmxWriter(valid).raw({'<', '$', 0, 'Z', 8, 0, 0, 0}),
         "ANIMMGR: \"Z\\x00\\x24\\x3c\" Invalid Digital Video Token\r\n\r\n"},
        {"token with a high byte and a backslash", ZmxWriter(valid).raw({0x9b, '\\', 'q', 'Z', 8, 0, 0, 0}),
         "ANIMMGR: \"Zq\\x5c\\x9b\" Invalid Digital Video Token\r\n\r\n"},
        {"24-bit frame in 8-bit video", ZmxWriter(valid).frame24({zmxw_Solid24(zmxw_Lit(2, 2, 2))}),
         "ANIMMGR: 24-bit Frame in 8-bit Video\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the death test, so the child process has only to open and play the file.
        std::string path = save(c.file);
        // A refusal ends the program, so it runs in a child process that must exit with 1 and show
        // the message. A file that is accepted gets to exit(0) and fails the case. The frame
        // buffer's 256 bytes are ample for the 8x4 pictures.
        EXPECT_EXIT(
            {
                std::vector<uint8_t> frame(64 * 4);
                anim_Open(path.c_str());
                playAll(frame.data());
                std::exit(0);
            },
            testing::ExitedWithCode(1), boxShowing(c.message));
    }
}

// the largest picture the arena takes is played; sizes are read in 64 bits (sparse files)
TEST_F(AnimTest, LargeFilesAndPicturesAtTheLimits) {
    constexpr uint64_t kGiB = 1ull << 30;
    ZmxWriter limit;
    // 4096 x 5888 is 24117248 bytes, 23 MiB, which leaves exactly the 1 MiB that must stay free.
    // The stream describes a single block, so the test looks at that block's first pixel and not
    // at the rest of the picture.
    limit.header(4096, 5888, 8).frame8({zmxw_Solid8(7)});
    std::string path = save(limit);
    {
        std::vector<uint8_t> frame(4096 * 5888);
        anim_Open(path.c_str());
        EXPECT_EQ(playAll(frame.data()), std::vector<AnimResult>{AnimResult::FrameReady});
        EXPECT_EQ(frame[0], 7);
        anim_Close();
    }
    // The header chunk is 28 bytes long, which is what 4 GiB + 28 becomes in 32 bits. The raw
    // length bytes 0x80, 0xc3, 0xc9, 0x01 are 30000000, and the file sizes of those two cases are
    // large enough to hold such a chunk, so it is refused for its own size and not for passing the
    // end of the file.
    struct Case {
        const char* name;
        ZmxWriter start;
        uint64_t size;   // the file is made this long with a hole
        std::string message;
    } cases[] = {
        // read modulo 4 GiB, this was a 28-byte file that played
        {"4 GiB + 28 bytes", ZmxWriter().header(8, 4, 8), 4 * kGiB + 28, kInvalidFile},
        // read as a negative size, this was "Can not locate or open file"
        {"3 GiB with a 30 MB chunk", ZmxWriter().header(8, 4, 8).raw({'i', 'X', 'M', 'Z', 0x80, 0xc3, 0xc9, 0x01}),
         3 * kGiB, kChunkTooLarge},
        {"30 MB chunk", ZmxWriter().header(8, 4, 8).raw({'i', 'X', 'M', 'Z', 0x80, 0xc3, 0xc9, 0x01}), 30000036,
         kChunkTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string big = save(c.start, "big.zmx");
        // truncate lengthens the file with a hole that reads as zeros and needs hardly any disk
        // space. In the first case those zeros follow the header, and they form no valid chunk,
        // hence kInvalidFile.
        ASSERT_EQ(truncate(big.c_str(), off_t(c.size)), 0);
        EXPECT_EXIT(
            {
                std::vector<uint8_t> frame(64 * 4);
                anim_Open(big.c_str());
                playAll(frame.data());
                std::exit(0);
            },
            testing::ExitedWithCode(1), boxShowing(c.message));
    }
}

TEST_F(AnimTest, HeaderOnlyFileOpensAndEndsAtOnce) {
    std::string path = save(ZmxWriter().header(16, 8, 4, ZmxDepth::Bits24, 34, 77));
    anim_Open(path.c_str());
    EXPECT_EQ(g_picture.width, 16u);
    EXPECT_EQ(g_picture.height, 8u);
    // The picture's size counts 3 bytes per pixel in 24-bit video, while the buffer below has room
    // for 4, the width of a 32-bit output pixel.
    EXPECT_EQ(g_picture.size, 16u * 8 * 3);
    EXPECT_EQ(anim_Depth(), 24u);
    EXPECT_EQ(anim_Interval(), 4u);
    EXPECT_EQ(anim_Extra(), 77u);
    EXPECT_EQ(anim_Substitute(), 255);
    uint8_t frame[16 * 8 * 4] = {};
    EXPECT_EQ(anim_NextFrame(frame), AnimResult::EndOfFile);
    // The end is a lasting state: asking again gives the same answer.
    EXPECT_EQ(anim_NextFrame(frame), AnimResult::EndOfFile);
}

// Headers are taken inside anim_NextFrame. One that repeats the size and depth is passed over on
// the way to the next frame; one that changes them returns SizeChanged before that frame is
// decoded, which gives the caller the chance to fit its buffer.
TEST_F(AnimTest, HeadersChangeSizeOnlyWhenWidthHeightOrDepthChange) {
    ZmxWriter w;
    // Both 8x4 and 4x8 are two 4x4 blocks, so a frame here has two blocks throughout.
    w.header(8, 4, 8)
        .frame8({zmxw_Solid8(1), zmxw_Solid8(1)})
        .header(8, 4, 3)   // same size: only the interval changes
        .frame8({zmxw_Solid8(2), zmxw_Solid8(2)})
        .header(4, 8, 5)   // new size
        .frame8({zmxw_Solid8(3), zmxw_Solid8(3)})
        .header(4, 8, 6, ZmxDepth::Bits24)   // same size, new depth
        .header(4, 8, 7, ZmxDepth::Bits24);  // and the same again
    anim_Open(save(w).c_str());
    std::vector<uint8_t> frame(8 * 4 * 4);
    // The last header repeats size and depth, so it gives no result of its own: its interval of 7
    // shows up together with EndOfFile.
    struct Step {
        AnimResult result;
        uint32_t width, height, depth, interval;
    } steps[] = {
        {AnimResult::FrameReady, 8, 4, 8, 8}, {AnimResult::FrameReady, 8, 4, 8, 3},
        {AnimResult::SizeChanged, 4, 8, 8, 5}, {AnimResult::FrameReady, 4, 8, 8, 5},
        {AnimResult::SizeChanged, 4, 8, 24, 6}, {AnimResult::EndOfFile, 4, 8, 24, 7},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(anim_NextFrame(frame.data()), s.result);
        EXPECT_EQ(g_picture.width, s.width);
        EXPECT_EQ(g_picture.height, s.height);
        EXPECT_EQ(anim_Depth(), s.depth);
        EXPECT_EQ(anim_Interval(), s.interval);
    }
    EXPECT_EQ(g_picture.size, 4u * 8 * 3);
}

TEST_F(AnimTest, PaletteSetsTheSubstituteAndFramesDecodeIntoTheCallersBuffer) {
    Palette pal = zmxw_GreyPalette();
    // Entry 255 gets the colour that entry 37 already has, so an exact match exists and the
    // substitute can be foretold.
    zmxw_SetEntry(pal, 255, 37, 37, 37);   // entry 37 is the same grey
    ZmxWriter w;
    w.header(8, 4, 8, ZmxDepth::Bits8, 34, 0, 5)   // bytes past the header fields are skipped
        .frame8({zmxw_Solid8(255), zmxw_RepeatSolid()})
        .palette(pal, 3)
        .frame8({zmxw_Solid8(255), zmxw_Solid8(0)});
    anim_Open(save(w).c_str());
    // The palette comes after the first frame, so opening has not applied it and the substitute
    // still has its starting value.
    EXPECT_EQ(anim_Substitute(), 255);

    std::vector<uint8_t> frame(8 * 4, 0);
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    // With the substitute at 255 the index comes out unchanged, and the repeat block copies it to
    // the right half.
    EXPECT_EQ(frame, std::vector<uint8_t>(32, 255));
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    EXPECT_EQ(anim_Substitute(), 37);
    // Under the new palette the left block's 255 comes out as the substitute 37, and the right
    // block's 0 comes out as 255.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(frame[y * 8 + x], x < 4 ? 37 : 255) << x << "," << y;
    EXPECT_EQ(std::vector<uint8_t>(pal_ImagePalette(), pal_ImagePalette() + 768), std::vector<uint8_t>(pal.begin(), pal.end()));
    EXPECT_EQ(anim_NextFrame(frame.data()), AnimResult::EndOfFile);
}

TEST_F(AnimTest, PaletteRightAfterTheHeaderIsTakenWhileOpening) {
    Palette pal = zmxw_GreyPalette();
    zmxw_SetEntry(pal, 255, 200, 10, 10);
    // Entry 90 is off by one in red and in green, far closer to entry 255's colour than a grey, so
    // the nearest colour is found without an exact match.
    zmxw_SetEntry(pal, 90, 201, 11, 10);
    std::string path = save(ZmxWriter().header(8, 4, 8).palette(pal));
    anim_Open(path.c_str());
    // anim_NextFrame has not been called, so the palette must have been applied by anim_Open.
    EXPECT_EQ(anim_Substitute(), 90);
}

// the reader tells the program through its sink and writes nothing of the display; 24-bit frames
// come out in the form the caller set (depth 0, the start: not decoded)
struct SinkCalls {
    std::vector<std::pair<uint32_t, uint32_t>> pictures;
    std::vector<uint8_t> paletteEntry3;
    int presents = 0;
};
// The sink's callbacks capture nothing, so they record into this object at namespace scope; the
// test clears it before use.
SinkCalls s_calls;

TEST_F(AnimTest, ReaderReportsToItsSinkAndDecodesInTheCallersFormWithoutTheDisplay) {
    s_calls = SinkCalls{};
    // An entry is three bytes, so entry 3 is at bytes 9 to 11 of the palette.
    anim_SetSink({
        .pictureChanged = [](uint32_t w, uint32_t h) { s_calls.pictures.push_back({w, h}); },
        .paletteChanged = [](const uint8_t* rgb) { s_calls.paletteEntry3.assign(rgb + 9, rgb + 12); },
        .present = [](const uint8_t*) { ++s_calls.presents; },
    });
    Palette pal = zmxw_GreyPalette();
    zmxw_SetEntry(pal, 3, 30, 40, 50);
    ZmxWriter w;
    w.header(4, 4, 8).palette(pal).frame8({zmxw_Solid8(3)});
    // The blue of 20 is even, so it survives the halving in zmxw_Lit and can be compared exactly.
    w.header(4, 8, 8, ZmxDepth::Bits24).frame24({zmxw_Solid24(zmxw_Lit(20, 60, 100)), zmxw_Solid24(zmxw_Lit(20, 60, 100))});
    w.frame24({zmxw_Solid24(zmxw_Lit(20, 60, 100)), zmxw_Solid24(zmxw_Lit(20, 60, 100))});
    // A copy taken before the file is opened, to be compared at the end with the display's state.
    const DisplayState untouched = g_disp;
    // Set before opening, because the schedule starts from the clock at that moment: the first
    // frame is due at 1008.
    sys_SetClockForTest(1000);
    anim_Open(save(w).c_str());
    sys_SetClockForTest(1003);   // within the early margin of the first frame: shown without a wait
    EXPECT_EQ(s_calls.paletteEntry3, (std::vector<uint8_t>{30, 40, 50}));

    // A filler that the decoder would not produce here makes untouched bytes visible.
    std::vector<uint8_t> frame(4 * 8 * 4, 0xEE);
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    anim_ShowFrame(frame.data());
    EXPECT_EQ(s_calls.presents, 1);
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::SizeChanged);
    // The first size was reported on opening and the second with SizeChanged.
    EXPECT_EQ(s_calls.pictures, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4}, {4, 8}}));
    std::fill(frame.begin(), frame.end(), 0xEE);
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0xEE));   // no output form yet: nothing written
    anim_SetOutputForm({.depth = 32});
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    // A 32-bit pixel holds blue, green and red in its first three bytes; the fourth is left out of
    // the comparison.
    for (size_t i = 0; i < frame.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(frame.begin() + i, frame.begin() + i + 3), (std::vector<uint8_t>{20, 60, 100})) << i;
    EXPECT_EQ(anim_NextFrame(frame.data()), AnimResult::EndOfFile);

    EXPECT_EQ(g_disp.pictureWidth, untouched.pictureWidth);
    EXPECT_EQ(std::memcmp(g_disp.palette, untouched.palette, sizeof g_disp.palette), 0);
    // Removes the callbacks, so that later tests do not report into s_calls.
    anim_SetSink({});
}

TEST_F(AnimTest, ReadAheadStopsAtTheCapButALargerChunkIsReadWhole) {
    // 640x480 of raw blocks: one frame chunk of about 338 KiB
    std::vector<Block8> blocks;
    // 640x480 is 160 x 120 = 19200 blocks. At 18 bytes of data each they come to 345600 bytes even
    // without the code bytes, above the read-ahead cap of 262144.
    for (int i = 0; i < 160 * 120; ++i) {
        std::array<uint8_t, 16> px{};
        for (int p = 0; p < 16; ++p) px[p] = uint8_t(i + p);
        blocks.push_back(zmxw_Raw8(px, 1));
    }
    Bytes stream = zmxw_FrameStream(blocks);
    ASSERT_GT(stream.size(), 262144u);
    ZmxWriter w;
    w.header(640, 480, 8).frame8(stream).frame8({zmxw_Solid8(9)});
    anim_Open(save(w).c_str());
    // Opening has read 4096 bytes and used up the 28 of the header chunk, so 4068 are left.
    EXPECT_EQ(anim_Buffered(), 4096u - 28);
    anim_ReadAhead(65536);
    EXPECT_EQ(anim_Buffered(), 4096u - 28 + 65536);
    // 69604 bytes are buffered, so this asks for 192541. A request that does not fit is dropped as
    // a whole and not shortened, while 192540 in the next call fills the buffer exactly.
    anim_ReadAhead(262144 - anim_Buffered() + 1);   // one byte over the cap: nothing read
    EXPECT_EQ(anim_Buffered(), 4096u - 28 + 65536);
    anim_ReadAhead(262144 - anim_Buffered());       // up to the cap exactly
    EXPECT_EQ(anim_Buffered(), 262144u);

    std::vector<uint8_t> frame(640 * 480, 0);
    // The cap limits reading ahead and not the size of a chunk: the frame needs more than 262144
    // bytes and must still be decoded.
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    // the last block of the picture, at the far end of the chunk, is there
    int last = 160 * 120 - 1;
    // Rows 476 to 479 and columns 636 to 639 are the bottom right 4x4 block.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(frame[(476 + p / 4) * 640 + 636 + p % 4], uint8_t(last + p)) << p;
    EXPECT_EQ(anim_Buffered(), 8u);   // only the next envelope stays after the large chunk
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    EXPECT_EQ(frame[0], 9);
    EXPECT_EQ(anim_NextFrame(frame.data()), AnimResult::EndOfFile);
}

TEST_F(AnimTest, OpeningAgainWithoutClosingStartsTheNewFile) {
    std::string first = save(ZmxWriter().header(8, 4, 8).frame8({zmxw_Solid8(1), zmxw_Solid8(1)}), "a.zmx");
    std::string second = save(ZmxWriter().header(4, 4, 2).frame8({zmxw_Solid8(2)}), "b.zmx");
    std::vector<uint8_t> frame(32, 0);
    anim_Open(first.c_str());
    // The first file is left open with an unread frame; nothing of it may show up in what is
    // played next.
    anim_Open(second.c_str());
    EXPECT_EQ(g_picture.width, 4u);
    EXPECT_EQ(playAll(frame.data()), std::vector<AnimResult>{AnimResult::FrameReady});
    EXPECT_EQ(frame[0], 2);
    anim_Open(first.c_str());
    EXPECT_EQ(playAll(frame.data()), std::vector<AnimResult>{AnimResult::FrameReady});
    // Byte 31 is the last of the 8x4 picture and lies outside the 16 bytes of the 4x4 one, so the
    // 1 can only come from the first file played from its start.
    EXPECT_EQ(frame[31], 1);
    anim_Close();
    anim_Close();   // closing twice is harmless
}

// ---- pacing ----------------------------------------------------------------------------------

struct PacingTest : AnimTest {
    // One 4x4 picture of 8-bit pixels, a single block per frame.
    std::vector<uint8_t> frame = std::vector<uint8_t>(16, 0);

    // Frame i is solid colour i + 1. The schedule starts from the clock at the time of this call,
    // so a test sets the clock first.
    void openWithInterval(uint32_t interval, int frames) {
        ZmxWriter w;
        w.header(4, 4, interval);
        for (int i = 0; i < frames; ++i) w.frame8({zmxw_Solid8(uint8_t(i + 1))});
        anim_Open(save(w).c_str());
    }
    // decodes the next frame and paces it; true when it was shown (the late count restarts)
    bool nextShown() {
        EXPECT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
        anim_ShowFrame(frame.data());
        // A dropped frame leaves the count above zero. Zero therefore stands both for a frame
        // shown in time and for a late one shown after five drops.
        return anim_LateCount() == 0;
    }
};

TEST_F(PacingTest, FrameWithinTheEarlyMarginIsShownWithoutWaiting) {
    // the clock stands still (no timer): a wait would read ahead, which anim_Buffered shows
    struct Case {
        uint32_t interval;
        uint32_t clock;    // relative to the reset
        bool shown;
        uint32_t late;
    } cases[] = {
        {8, 3, true, 0},    // 8 - 6: shown once the clock is past 2
        {8, 7, true, 0},
        {8, 8, false, 1},   // at the due time: late
        {7, 2, true, 0},    // margin (21 + 3) / 4 = 6
        {4, 2, true, 0},    // margin 3: shown once past 1
        {0, 0, false, 1},   // interval 0: always late
    };
    // The margin is (3 x interval + 3) / 4 in whole numbers: 27 / 4 = 6 for interval 8 and 15 / 4
    // = 3 for interval 4. A frame may be shown once the clock is past its due time less the
    // margin, and is late from the due time on.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << " clock " << c.clock);
        // A base other than 0 shows that the due time is counted from the opening and not from the
        // start of the clock.
        sys_SetClockForTest(1000);
        openWithInterval(c.interval, 1);
        sys_SetClockForTest(1000 + c.clock);
        ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
        uint32_t before = anim_Buffered();
        anim_ShowFrame(frame.data());
        EXPECT_EQ(anim_LateCount(), c.late);
        // Equal counts mean that no wait, and so no reading ahead, took place.
        EXPECT_EQ(anim_Buffered(), before);
        // The schedule moves on by one interval whether the frame was shown or dropped.
        EXPECT_EQ(anim_DueTime(), 1000 + c.interval);
        anim_Close();
        // TearDown runs once per test and not once per case, so the loop closes and resets the
        // reader itself.
        anim_ResetForTest();
    }
}

TEST_F(PacingTest, EarlyFrameWaitsReadingAheadUntilItIsDue) {
    sys_StartTimer();   // the headless pump lets virtual time pass, so the timer ticks
    openWithInterval(8, 2);
    // The schedule starts at 0, which puts the two frames at 8 and 16.
    ASSERT_EQ(sys_ReadClock(), 0u);
    ASSERT_EQ(anim_NextFrame(frame.data()), AnimResult::FrameReady);
    uint32_t before = anim_Buffered();
    anim_ShowFrame(frame.data());
    EXPECT_EQ(anim_LateCount(), 0u);
    EXPECT_GE(sys_ReadClock(), 3u);   // past 8 - 6
    // The wait ends within the margin, before the due time itself, or the frame would count as
    // late.
    EXPECT_LT(sys_ReadClock(), 8u);
    EXPECT_GT(anim_Buffered(), before);
    EXPECT_EQ(anim_DueTime(), 8u);
    EXPECT_TRUE(nextShown());         // due at 16: shown once the clock is past 10
    EXPECT_GE(sys_ReadClock(), 11u);
    EXPECT_EQ(anim_DueTime(), 16u);
}

TEST_F(PacingTest, FiveLateFramesAreDroppedAndTheSixthIsShownFromTheClock) {
    for (uint32_t interval : {8u, 0u}) {
        SCOPED_TRACE(interval);
        sys_SetClockForTest(0);
        // Interval 0 uses up twelve frames (five dropped, one shown, twice over) and interval 8
        // seven, so 13 are enough for both.
        openWithInterval(interval, 13);
        sys_SetClockForTest(500);   // far behind the schedule
        for (uint32_t late = 1; late <= 5; ++late) {
            EXPECT_FALSE(nextShown());
            EXPECT_EQ(anim_LateCount(), late);
            // Drops still advance the schedule by one interval: at interval 8 it goes from 8 to
            // 40, far short of 500, so the frames stay late.
            EXPECT_EQ(anim_DueTime(), late * interval);
        }
        EXPECT_TRUE(nextShown());
        // Without this restart the sixth frame would leave the due time at 48 and the following
        // frames would be late as well.
        EXPECT_EQ(anim_DueTime(), 500u);   // the schedule restarts from the clock
        if (interval == 0) {
            // every frame stays late: five dropped, the sixth shown, again
            for (int i = 0; i < 5; ++i) EXPECT_FALSE(nextShown());
            EXPECT_TRUE(nextShown());
        } else {
            // 503 is the first tick past 508 - 6.
            sys_SetClockForTest(503);      // back on time: due 508, shown once past 502
            EXPECT_TRUE(nextShown());
            EXPECT_EQ(anim_DueTime(), 508u);
        }
        anim_Close();
        anim_ResetForTest();
    }
}

TEST_F(PacingTest, ResetClockRestartsTheScheduleFromNow) {
    sys_SetClockForTest(40);
    openWithInterval(8, 1);
    // No frame has been paced yet, so the due time is still the clock at opening.
    EXPECT_EQ(anim_DueTime(), 40u);
    sys_SetClockForTest(90);
    anim_ResetClock();
    EXPECT_EQ(anim_DueTime(), 90u);
    // The frame is now due at 90 + 8 = 98 and may be shown once past 92. On the old schedule it
    // was due at 48 and would be dropped as late.
    sys_SetClockForTest(93);
    EXPECT_TRUE(nextShown());
    EXPECT_EQ(anim_DueTime(), 98u);
}
}
