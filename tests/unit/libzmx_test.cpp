// libzmx through its C interface: the samples' sound as `zmx export --wav` records it; every way
// of opening a file gives the same frames and sound; seeks land exactly (pixels and sound); a
// malformed file is refused with the player's message and the byte of the fault, after its good
// frames; a frame of very long sound is given in pieces and passed over at once; long work stops
// for the interrupt and goes on when called again.
#include "mini_json.h"
#include "paths.h"
#include "run_command.h"
#include "sha256.h"
#include "zmx_writer.h"

#include "format/bytes.h"
#include "zmx/zmx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
// what a decode gave: each frame's number, start, interval, size and pixels' digest, and the sound
struct Decoded {
    // frames and soundPerFrame run in parallel, one entry per frame. The defaulted comparison also
    // covers end and error, so two decodes are equal only if they finished with the same status
    // and text.
    std::vector<std::string> frames;
    Bytes sound;
    std::vector<uint64_t> soundPerFrame;   // bytes of sound after each frame
    int end = ZMX_OK;                      // the status that ended it
    std::string error;
    bool operator==(const Decoded&) const = default;
};

std::string FrameLine(const zmx_frame& f) {
    // The digest takes in stride * height bytes, so any padding in the rows counts too. A frame
    // without pixels gets "-" instead. Frame 3 of SoundFile begins "3 @15+5 8x8/8".
    std::string digest = f.pixels ? test_Sha256Hex(std::span<const uint8_t>(f.pixels, f.stride * f.height)) : "-";
    return std::to_string(f.number) + " @" + std::to_string(f.start) + "+" + std::to_string(f.interval) + " " +
           std::to_string(f.width) + "x" + std::to_string(f.height) + "/" + std::to_string(f.depth) + " " + digest;
}

// the sound of the frame last given, read in pieces of piece frames
void ReadSound(zmx_context* ctx, Decoded& d, size_t piece) {
    // Sound comes as 16-bit stereo, so one sound frame is two samples or 4 bytes: a piece of 1000
    // needs 2000 samples and adds at most 4000 bytes.
    std::vector<int16_t> buffer(2 * piece);
    uint64_t bytes = 0;
    // A frame's sound may take several calls; a call that succeeds with got at 0 marks its end.
    for (size_t got = 0; zmx_read_sound(ctx, buffer.data(), piece, &got) == ZMX_OK && got != 0;) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer.data());
        d.sound.insert(d.sound.end(), b, b + 4 * got);
        bytes += 4 * got;
    }
    // Added even when no sound came, which keeps this list in step with frames.
    d.soundPerFrame.push_back(bytes);
}

// every frame from where the context stands, with its sound
Decoded DecodeRest(zmx_context* ctx, uint32_t format = ZMX_PIXELS_BGRX, size_t piece = 1000) {
    Decoded d;
    zmx_frame f;
    while ((d.end = zmx_next_frame(ctx, format, &f)) == ZMX_OK) {
        d.frames.push_back(FrameLine(f));
        // The sound must be read before the next zmx_next_frame, which passes over what is left of
        // it.
        ReadSound(ctx, d, piece);
    }
    // The text belongs to the context, so it is copied here, before the caller closes it.
    d.error = zmx_error_text(ctx);
    return d;
}

Decoded DecodeMemory(const Bytes& file, const zmx_settings* settings = nullptr) {
    zmx_context* ctx = nullptr;
    int s = zmx_open_memory(&ctx, file.data(), file.size(), settings);
    Decoded d;
    if (s == ZMX_OK) d = DecodeRest(ctx);
    else d.end = s, d.error = zmx_error_text(ctx);
    zmx_close(ctx);
    return d;
}

// a file with sound of both kinds, two sections of other sizes and depths, palettes
Bytes SoundFile() {
    // The tests count on this layout: 12 frames of 8x8 with interval 5, 9 of 12x4 with interval 3
    // and one of 4x4 with interval 7. That is 22 frames lasting 60 + 27 + 7 = 94 units, with
    // sections starting at frames 0, 12 and 21.
    ZmxWriter w;
    Palette p = zmxw_GreyPalette();
    w.header(8, 8, 5).palette(p);
    // payloads of one size: a slot used again while the one after it is pinned needs no more room
    for (int i = 0; i < 12; ++i) {
        Bytes samples(600);
        // A square wave between 98 and 158 that turns every 7 + i samples, so each record sounds
        // different and a mix-up between frames shows in the bytes.
        for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint8_t(128 + 60 * ((k / (7 + i)) % 2) - 30);
        // Two halves hold 584 samples, 16 fewer than the mono record, which leaves room for what
        // the second record adds. To keep the payloads equal, change 292 and 600 together.
        Bytes half(samples.begin(), samples.begin() + 292);
        // Frames 2, 5, 8 and 11 get stereo. The second channel is the first one reversed, so
        // swapped channels would be noticed.
        if (i % 3 == 2) w.audioStereo(zmxw_SoundRecord(half), zmxw_SoundRecord(Bytes(half.rbegin(), half.rend())));
        else w.audioMono(zmxw_SoundRecord(samples, uint8_t(1 + i % 2)));
        w.frame8({zmxw_Solid8(uint8_t(10 + i)), zmxw_Four8(1, 2, 3, uint8_t(i), 0x1B1B1B1Bu), zmxw_RepeatFour(0xE4E4E4E4u),
                  zmxw_Solid8(200)});
        // Entry 15 changes only after frame 5, whose first block is painted with it. A seek back
        // to that frame that kept the later palette would show the wrong colour.
        if (i == 5) zmxw_SetEntry(p, 10 + i, 250, 0, 0), w.palette(p);
    }
    w.header(12, 4, 3, ZmxDepth::Bits24);
    for (int i = 0; i < 9; ++i) {
        w.audioMono(zmxw_SoundRecord(Bytes(200, uint8_t(100 + 10 * i))));
        w.frame24({zmxw_Solid24(zmxw_Lit(uint8_t(20 * i), 100, 200)), zmxw_Solid24(zmxw_Lit(1, 2, uint8_t(i))),
                   zmxw_Four24(zmxw_Lit(8, 9, 10), zmxw_Ref(0), zmxw_Lit(200, 0, 0), zmxw_Lit(0, 0, 200), 0x1E1E1E1Eu)});
    }
    w.header(4, 4, 7);
    // This section has a frame but no audio chunk of its own.
    w.frame8({zmxw_Solid8(77)});
    return w.bytes();
}

TEST(LibzmxTest, EachSampleGivesTheSoundOfTheExport) {
    JsonValue manifest;
    std::string error;
    ASSERT_TRUE(test_ReadJsonFile(test_DataPath("samples/manifest.json"), manifest, &error)) << error;
    // Without this count an empty list would pass, as the loop below would check nothing.
    ASSERT_EQ(manifest["samples"].size(), 12u);
    for (const JsonValue& s : manifest["samples"].items) {
        SCOPED_TRACE(s["file"].text);
        zmx_context* ctx = nullptr;
        ASSERT_EQ(zmx_open_file(&ctx, test_DataPath("samples/" + s["file"].text).c_str(), nullptr), ZMX_OK);
        // Only the sound matters here, so no pixels are asked for. Pieces of 333 make most frames'
        // sound take more than one call.
        Decoded d = DecodeRest(ctx, ZMX_PIXELS_NONE, 333);
        zmx_close(ctx);
        EXPECT_EQ(d.end, ZMX_END) << d.error;
        const JsonValue& expected = s["sound"]["stereo16"];
        EXPECT_EQ(test_Sha256Hex(d.sound), expected["sha256"].text);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(d.soundPerFrame.size(), expected["after_frame_bytes"].size());
        for (size_t i = 0; i < d.soundPerFrame.size(); ++i)
            EXPECT_EQ(d.soundPerFrame[i], uint64_t(expected["after_frame_bytes"][i].number)) << "frame " << i;
    }
}

// callbacks over memory, seekable or not, reading at most step bytes a call
struct IoMemory {
    const Bytes* bytes;
    uint64_t at = 0;
    size_t step;
    static int64_t read(void* opaque, void* buffer, size_t size) {
        auto* m = static_cast<IoMemory*>(opaque);
        // Gives the least of what was asked, the step and what is left: with 2 bytes left, a
        // request for 16 at step 7 gets 2, and at the end it gets 0. The inner min keeps the
        // subtraction from wrapping when a seek went past the end.
        size_t n = std::min<size_t>({size, m->step, size_t(m->bytes->size() - std::min<uint64_t>(m->at, m->bytes->size()))});
        std::memcpy(buffer, m->bytes->data() + m->at, n);
        m->at += n;
        return int64_t(n);
    }
    static int seek(void* opaque, uint64_t offset) {
        static_cast<IoMemory*>(opaque)->at = offset;
        return 0;
    }
    static int64_t size(void* opaque) { return int64_t(static_cast<IoMemory*>(opaque)->bytes->size()); }
};

// pushed in pieces of step bytes, each followed by frames until more data is needed
Decoded DecodePushed(const Bytes& file, size_t step) {
    // Asks for a frame first and sends data only when told more is needed, so the first call is
    // made on an empty context. The checks are EXPECT ones because ASSERT can't be used in a
    // function that returns a value.
    zmx_context* ctx = nullptr;
    Decoded d;
    EXPECT_EQ(zmx_open_push(&ctx, nullptr), ZMX_OK);
    zmx_frame f;
    for (size_t at = 0;;) {
        int s = zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f);
        if (s == ZMX_OK) {
            d.frames.push_back(FrameLine(f));
            ReadSound(ctx, d, 1000);
            continue;
        }
        // Neither a frame nor a wish for data: this is the end of the video or an error, and
        // either one finishes the loop.
        if (s != ZMX_NEED_MORE_DATA) {
            d.end = s;
            break;
        }
        if (at < file.size()) {
            size_t n = std::min(step, file.size() - at);
            EXPECT_EQ(zmx_send_data(ctx, file.data() + at, n), ZMX_OK);
            at += n;
        } else {
            // Reached when everything was sent and the decoder still wants more. Until the end is
            // said, it can't tell a cut file from one still on its way.
            EXPECT_EQ(zmx_send_end(ctx), ZMX_OK);
        }
    }
    d.error = zmx_error_text(ctx);
    zmx_close(ctx);
    return d;
}

TEST(LibzmxTest, EveryWayOfOpeningGivesTheSameFramesAndSound) {
    const Bytes file = SoundFile();
    const std::string path = test_TempDir() + "/sound.zmx";
    ASSERT_TRUE(ZmxWriter().raw(file).save(path));
    const Decoded fromMemory = DecodeMemory(file);
    ASSERT_EQ(fromMemory.end, ZMX_END) << fromMemory.error;
    ASSERT_EQ(fromMemory.frames.size(), 22u);
    // If the sound were empty everywhere, the comparisons below would agree without testing it.
    ASSERT_FALSE(fromMemory.sound.empty());

    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_file(&ctx, path.c_str(), nullptr), ZMX_OK);
    EXPECT_EQ(DecodeRest(ctx), fromMemory) << "a file";
    zmx_close(ctx);
    // Without seek and size the reader can only go forward and doesn't know the length in advance.
    // A step of 1 makes each read return a single byte, so short reads have to be carried on.
    for (bool seekable : {true, false}) {
        for (size_t step : {size_t(1), size_t(7), size_t(100000)}) {
            SCOPED_TRACE(std::string(seekable ? "seekable" : "read once") + " callbacks of " + std::to_string(step));
            IoMemory m{&file, 0, step};
            zmx_io io{IoMemory::read, seekable ? IoMemory::seek : nullptr, seekable ? IoMemory::size : nullptr};
            ASSERT_EQ(zmx_open_io(&ctx, &io, &m, nullptr), ZMX_OK);
            EXPECT_EQ(DecodeRest(ctx), fromMemory);
            zmx_close(ctx);
        }
    }
    for (size_t step : {size_t(1), size_t(13), size_t(5000), file.size()}) {
        SCOPED_TRACE("pushed in pieces of " + std::to_string(step));
        EXPECT_EQ(DecodePushed(file, step), fromMemory);
    }
    // without sound: the same pictures
    zmx_settings quiet;
    zmx_default_settings(&quiet);
    quiet.flags = ZMX_FLAG_NO_SOUND;
    Decoded noSound = DecodeMemory(file, &quiet);
    // The fields are compared one by one, since the sound is meant to differ.
    EXPECT_EQ(noSound.frames, fromMemory.frames);
    EXPECT_TRUE(noSound.sound.empty());
}

TEST(LibzmxTest, ASeekGivesThePixelsAndTheSoundOfTheStraightDecode) {
    const Bytes file = SoundFile();
    const Decoded whole = DecodeMemory(file);
    ASSERT_EQ(whole.frames.size(), 22u);
    // what the straight decode gives from frame k on
    auto from = [&](size_t k) {
        Decoded d;
        d.frames.assign(whole.frames.begin() + k, whole.frames.end());
        size_t skip = 0;
        for (size_t i = 0; i < k; ++i) skip += whole.soundPerFrame[i];
        d.sound.assign(whole.sound.begin() + skip, whole.sound.end());
        d.soundPerFrame.assign(whole.soundPerFrame.begin() + k, whole.soundPerFrame.end());
        d.end = ZMX_END;
        return d;
    };
    // Budgets of nothing, 16 KiB and 32 MiB: the memory allowed for seeking may change the work
    // done but not the frames or the sound.
    for (uint64_t memory : {uint64_t(0), uint64_t(1) << 14, uint64_t(32) << 20}) {
        SCOPED_TRACE("seek memory " + std::to_string(memory));
        zmx_settings s;
        zmx_default_settings(&s);
        s.seek_memory = memory;
        zmx_context* ctx = nullptr;
        ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), &s), ZMX_OK);
        // forwards, backwards, into the next section and back, the last, the first
        for (uint64_t target : {5u, 2u, 15u, 12u, 21u, 0u, 11u, 13u}) {
            SCOPED_TRACE("frame " + std::to_string(target));
            zmx_position landed{};
            ASSERT_EQ(zmx_seek_frame(ctx, target, &landed), ZMX_OK) << zmx_error_text(ctx);
            EXPECT_EQ(landed.number, target);
            Decoded rest = DecodeRest(ctx);
            Decoded expected = from(target);
            EXPECT_EQ(rest.frames, expected.frames);
            EXPECT_EQ(rest.sound, expected.sound);
            EXPECT_EQ(rest.soundPerFrame, expected.soundPerFrame);
        }
        zmx_position end{};
        // 22 is one past the last frame: it is answered with the end and that position, not with
        // an error.
        EXPECT_EQ(zmx_seek_frame(ctx, 22, &end), ZMX_END);
        EXPECT_EQ(end.number, 22u);
        zmx_close(ctx);
    }
}

TEST(LibzmxTest, SeeksBeforeTheFirstKeptStateAndBackToOneGiveTheStraightDecode) {
    // frames decoded before the facts are asked for keep no state: a seek to the start then reads
    // the file again from its first chunk, and a later seek goes back to a state kept after it
    const Bytes file = SoundFile();
    const Decoded whole = DecodeMemory(file);
    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), nullptr), ZMX_OK);
    zmx_frame f;
    // Leaves the context at frame 4 before anything has asked for a seek or for the file's facts.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_OK);
    for (uint64_t target : {18u, 1u, 9u, 20u, 0u, 10u}) {
        SCOPED_TRACE(target);
        // The landing position is optional, so null is passed.
        ASSERT_EQ(zmx_seek_frame(ctx, target, nullptr), ZMX_OK);
        Decoded rest = DecodeRest(ctx);
        // A target of 18 leaves frames 18 to 21, four entries in each list.
        EXPECT_EQ(rest.frames, std::vector<std::string>(whole.frames.begin() + long(target), whole.frames.end()));
        EXPECT_EQ(rest.soundPerFrame, std::vector<uint64_t>(whole.soundPerFrame.begin() + long(target), whole.soundPerFrame.end()));
    }
    zmx_close(ctx);
}

TEST(LibzmxTest, ATimeSeekLandsOnTheFrameThatShowsThen) {
    // intervals 5 (12 frames), 3 (9 frames), 7 (1 frame): starts 0, 5, ... 55, 60, 63, ... 84, 87
    const Bytes file = SoundFile();
    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), nullptr), ZMX_OK);
    // A unit is 1/120 second, and the division rounds down: ns(5) is 41666666, a little before the
    // exact start of frame 1. The seek must still land on frame 1 there, and on frame 0 one
    // nanosecond earlier.
    auto ns = [](uint64_t units) { return units * 1000000000ull / 120; };
    struct Case {
        uint64_t timeNs;
        int status;
        uint64_t number, start;
    };
    const Case cases[] = {
        {0, ZMX_OK, 0, 0},
        {ns(5) - 1, ZMX_OK, 0, 0},
        {ns(5), ZMX_OK, 1, 5},
        {ns(61), ZMX_OK, 12, 60},
        {ns(63), ZMX_OK, 13, 63},
        {ns(93), ZMX_OK, 21, 87},
        {ns(94), ZMX_END, 22, 94},   // the last frame ends at 94
        {ns(100000), ZMX_END, 22, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeNs);
        zmx_position landed{};
        EXPECT_EQ(zmx_seek_time(ctx, c.timeNs, &landed), c.status);
        EXPECT_EQ(landed.number, c.number);
        EXPECT_EQ(landed.start, c.start);
        zmx_frame f;
        // After ZMX_END there is no frame to read, so only the landing is checked.
        if (c.status == ZMX_OK) {
            ASSERT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_OK);
            EXPECT_EQ(f.number, c.number);
            EXPECT_EQ(f.start, c.start);
        }
    }
    zmx_info info;
    ASSERT_EQ(zmx_get_info(ctx, &info), ZMX_OK);
    EXPECT_EQ(info.frames, 22u);
    EXPECT_EQ(info.duration, 94u);
    EXPECT_EQ(info.sections, 3u);
    EXPECT_EQ(info.depths, ZMX_DEPTH_8 | ZMX_DEPTH_24);
    // Width and height are the largest found separately: 12 comes from the second section and 8
    // from the first, though no section is 12x8.
    EXPECT_EQ(info.max_width, 12u);
    EXPECT_EQ(info.max_height, 8u);
    EXPECT_TRUE(info.variable_interval);
    EXPECT_TRUE(info.has_sound);
    // Stays 1 although four of the audio chunks are stereo, so it is not the largest channel count
    // in the file. What zmx_read_sound gives is stereo in any case.
    EXPECT_EQ(info.sound_channels, 1u);
    EXPECT_EQ(info.sound_rate, 22050u);
    EXPECT_EQ(info.complete, 1);
    zmx_close(ctx);
}

TEST(LibzmxTest, AMalformedFileIsRefusedWithTheMessageAndTheByteAfterItsGoodFrames) {
    // Builds a new writer at each call, so every case adds its own fault to an unchanged good
    // start.
    auto good = [] { return ZmxWriter().header(8, 4, 6).frame8({zmxw_Solid8(5), zmxw_Solid8(6)}); };
    const size_t afterGood = good().bytes().size();   // 28 + 8 + 3
    const std::string at = "at byte " + std::to_string(afterGood);
    struct Case {
        const char* name;
        Bytes file;
        // ZMX_OK where the fault lies behind a good first header: the open succeeds and the decode
        // meets the fault later.
        int openStatus;
        // Frames given before the refusal. For the bad sound record it is 2: the frame after the
        // audio chunk still comes out, while the offset points back to that chunk.
        size_t frames;
        const char* message;
        uint64_t offset;
        std::string words;
    };
    // In the case of the chunk past the end, the file holds 10 bytes of that chunk, an 8-byte head
    // and 2 of the 400 bytes it claims, hence afterGood + 10 as the file's size.
    const Case cases[] = {
        {"not a video", Bytes{'h', 'e', 'l', 'l', 'o'}, ZMX_ERROR_MALFORMED, 0, "ANIMMGR: Invalid ZMX File\r\n\n\r", 0,
         "the file does not begin with a ZMX header chunk"},
        {"an unknown token", good().chunk("ZMXq", {1, 2}).frame8({zmxw_Solid8(1)}).bytes(), ZMX_OK, 1,
         "ANIMMGR: \"ZMXq\" Invalid Digital Video Token\r\n\r\n", afterGood,
         "the chunk " + at + " has the unknown token \"ZMXq\""},
        {"a chunk past the end", good().chunkWithLength("ZMXi", 400, {0, 0}).bytes(), ZMX_OK, 1,
         "ANIMMGR: [BRE] Invalid ZMX File\r\n\n\r", afterGood,
         "the chunk " + at + " (400 bytes) runs past the end of the file (" + std::to_string(afterGood + 10) + " bytes)"},
        {"a version of another file", ZmxWriter().header(8, 4, 6, ZmxDepth::Bits8, 33).bytes(), ZMX_ERROR_MALFORMED, 0,
         "ANIMMGR: Mismatched Player and ZMX file\r\n\r\n", 0,
         "the header at byte 0 is of version 33; this reader takes version 34"},
        {"a 24-bit frame in an 8-bit section", good().frame24({zmxw_Solid24(zmxw_Ref(0))}).bytes(), ZMX_OK, 1,
         "ANIMMGR: 24-bit Frame in 8-bit Video\r\n\r\n", afterGood, "the 24-bit frame " + at + " stands in an 8-bit section"},
        {"a sound record without its tag",
         good().audioMono([] { Bytes r = zmxw_SoundRecord({1, 2, 3, 4}); r[0] = 'X'; return r; }()).frame8({zmxw_Solid8(1)}).bytes(),
         ZMX_OK, 2, "AUDIOMGR: Invalid Sound Pointer\r\n", afterGood,
         "the audio chunk " + at + " holds a sound record without its \"SAMP\" tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zmx_context* ctx = nullptr;
        EXPECT_EQ(zmx_open_memory(&ctx, c.file.data(), c.file.size(), nullptr), c.openStatus);
        Decoded d;
        if (c.openStatus == ZMX_OK) d = DecodeRest(ctx);
        else d.end = c.openStatus;
        EXPECT_EQ(d.end, ZMX_ERROR_MALFORMED);
        EXPECT_EQ(d.frames.size(), c.frames);
        EXPECT_EQ(std::string(zmx_error_message(ctx)), c.message);
        EXPECT_EQ(zmx_error_offset(ctx), c.offset);
        // the message's first line, then what and where
        std::string first = c.message;
        // The messages end in carriage returns and line feeds that the error text leaves out:
        // "ANIMMGR: Invalid ZMX File", then ": " and the words.
        first = first.substr(0, first.find('\r'));
        EXPECT_EQ(std::string(zmx_error_text(ctx)), first + ": " + c.words);
        // the fault stays until a seek back
        zmx_frame f;
        if (c.openStatus == ZMX_OK) {
            EXPECT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_ERROR_MALFORMED);
        }
        zmx_close(ctx);
    }
    // pushed, a file that stops inside a chunk is refused once its end is said
    Bytes cut = SoundFile();
    cut.resize(cut.size() - 3);
    Decoded pushed = DecodePushed(cut, 64);
    EXPECT_EQ(pushed.end, ZMX_ERROR_MALFORMED);
    EXPECT_NE(pushed.error.find("runs past the end of the file"), std::string::npos) << pushed.error;
    // The cut takes only the last of the 22 frames; those before it are still given.
    EXPECT_EQ(pushed.frames.size(), 21u);
}

TEST(LibzmxTest, TheSoundOfAVeryLongFrameComesInPiecesAndIsPassedOverAtOnce) {
    // two frames of 2^31 - 1 units each (about 207 days of sound), one short record playing
    const Bytes file = ZmxWriter().header(8, 4, 0x7FFFFFFF).audioMono(zmxw_SoundRecord(Bytes(5000, 250)))
                           .frame8({zmxw_Solid8(5), zmxw_Solid8(6)}).frame8({zmxw_Solid8(7), zmxw_Solid8(8)}).bytes();
    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), nullptr), ZMX_OK);
    zmx_frame f;
    ASSERT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_OK);
    // 2147483647 * 22050 / 120 rounds down to 394600120136 sound frames. The product is far above
    // 32 bits, so it is worked out in 64.
    const uint64_t due = uint64_t(0x7FFFFFFF) * 22050 / 120;
    EXPECT_EQ(f.sound_frames, due);
    // the record's sound, then silence, each piece no larger than asked for
    std::vector<int16_t> piece(2 * 4096);
    size_t got = 0;
    bool loud = false;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zmx_read_sound(ctx, piece.data(), 4096, &got), ZMX_OK);
        EXPECT_EQ(got, 4096u);
        // The record's level of 250 is far above the middle value of 128, so its samples come out
        // well over 1000, while silence stays at 0. One such sample in the three pieces is enough.
        for (int16_t s : piece) loud = loud || s > 1000;
    }
    EXPECT_TRUE(loud);
    // Only 12288 sound frames were read; this call has to drop the billions left without producing
    // them.
    ASSERT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_OK);
    // The count is the rounded total up to this frame's end less what was due before, so rounding
    // errors don't add up over the frames.
    EXPECT_EQ(f.sound_frames, uint64_t(0x7FFFFFFF) * 2 * 22050 / 120 - due);
    EXPECT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_END);
    zmx_close(ctx);
}

TEST(LibzmxTest, LongWorkStopsForTheInterruptAndGoesOnWhereItStopped) {
    // 20,000 tiny frames: walking them takes several steps
    ZmxWriter w;
    w.header(4, 4, 2);
    for (int i = 0; i < 20000; ++i) w.frame8({zmxw_Solid8(uint8_t(i))});
    const Bytes file = w.bytes();
    int calls = 0;
    zmx_settings s;
    zmx_default_settings(&s);
    // Asks for a stop on its first two calls and never after. The lambda captures nothing, as it
    // must become a plain function pointer, so the count travels through interrupt_opaque.
    s.interrupt = [](void* opaque) { return ++*static_cast<int*>(opaque) <= 2 ? 1 : 0; };
    s.interrupt_opaque = &calls;
    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), &s), ZMX_OK);
    zmx_info info;
    // The first two calls to zmx_get_info each use up one stop, and the third gets through. An
    // open that called the interrupt would upset this count.
    EXPECT_EQ(zmx_get_info(ctx, &info), ZMX_ERROR_INTERRUPTED);
    EXPECT_EQ(zmx_get_info(ctx, &info), ZMX_ERROR_INTERRUPTED);
    ASSERT_EQ(zmx_get_info(ctx, &info), ZMX_OK);
    EXPECT_EQ(info.frames, 20000u);
    // 20000 frames of 2 units each; frames walked twice after a stop would make both totals too
    // large.
    EXPECT_EQ(info.duration, 40000u);
    zmx_position landed{};
    EXPECT_EQ(zmx_seek_frame(ctx, 12345, &landed), ZMX_OK);
    zmx_frame f;
    ASSERT_EQ(zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f), ZMX_OK);
    EXPECT_EQ(f.number, 12345u);
    zmx_close(ctx);
}

TEST(LibzmxTest, TrueColourAsBgrxHasAFourthByteOfZeroAfterAnEightBitFrameInItsSection) {
    // the 8-bit frame fills the first quarter of the true-colour frame buffer with palette
    // indexes; the 24-bit frame after it paints one block and leaves the other as it was
    const Bytes file = ZmxWriter().header(8, 4, 6, ZmxDepth::Bits24)
                           .frame8({zmxw_Solid8(7), zmxw_Solid8(9)})
                           .frame24({zmxw_Solid24(zmxw_Lit(20, 30, 40)), zmxw_Solid24(zmxw_Lit(0, 0, 0))})
                           .bytes();
    zmx_context* ctx = nullptr;
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), nullptr), ZMX_OK);
    zmx_frame f;
    int frames = 0;
    while (zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f) == ZMX_OK) {
        SCOPED_TRACE(frames++);
        bool anyColour = false;
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t* p = f.pixels + y * f.stride + 4 * x;
                // Palette indexes left in the buffer by the 8-bit frame would show up here as a
                // nonzero fourth byte.
                EXPECT_EQ(p[3], 0) << x << "," << y;
                anyColour = anyColour || p[0] || p[1] || p[2];
            }
        // Keeps an all-black picture from passing. The file has no palette chunk, so the first
        // frame depends on the colours a decoder starts with.
        EXPECT_TRUE(anyColour);
        // frames was already raised in the trace above, so 2 means the second frame, the
        // true-colour one.
        if (frames == 2) {
            // the block the true-colour frame paints: blue, green, red
            EXPECT_EQ(f.pixels[0], 20);
            EXPECT_EQ(f.pixels[1], 30);
            EXPECT_EQ(f.pixels[2], 40);
        }
    }
    EXPECT_EQ(frames, 2);
    zmx_close(ctx);
}

TEST(LibzmxTest, OpeningsThatCannotWorkSaySo) {
    zmx_context* ctx = nullptr;
    EXPECT_EQ(zmx_open_file(&ctx, "/no/such/file.zmx", nullptr), ZMX_ERROR_OPEN);
    EXPECT_NE(std::string(zmx_error_text(ctx)).find("/no/such/file.zmx"), std::string::npos);
    zmx_close(ctx);
    // The path exists and can be opened, yet it is a device, so it is refused with a reason of its
    // own.
    EXPECT_EQ(zmx_open_file(&ctx, "/dev/null", nullptr), ZMX_ERROR_OPEN);
    EXPECT_NE(std::string(zmx_error_text(ctx)).find("not a regular file"), std::string::npos);
    zmx_close(ctx);
    // seeking and pushing where they cannot be
    const Bytes file = SoundFile();
    ASSERT_EQ(zmx_open_push(&ctx, nullptr), ZMX_OK);
    // Pushed data can't be asked for again, so a push context has no seeking; in turn, a context
    // over memory takes no pushed data.
    EXPECT_EQ(zmx_seek_frame(ctx, 1, nullptr), ZMX_ERROR_UNSUPPORTED);
    zmx_close(ctx);
    ASSERT_EQ(zmx_open_memory(&ctx, file.data(), file.size(), nullptr), ZMX_OK);
    EXPECT_EQ(zmx_send_data(ctx, file.data(), 1), ZMX_ERROR_UNSUPPORTED);
    zmx_frame f;
    // 99 is not a pixel format; the context itself is good, so the argument alone causes the
    // refusal.
    EXPECT_EQ(zmx_next_frame(ctx, 99, &f), ZMX_ERROR_ARGUMENT);
    zmx_close(ctx);
    // The high 16 bits hold 1 and the low ones 0. This number is separate from the version text
    // below.
    EXPECT_EQ(zmx_api_version(), (1u << 16) | 0u);
    EXPECT_STREQ(zmx_version(), "3.50.00");
}
}  // namespace
