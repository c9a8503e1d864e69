// Sound-file loader: record files, WAV files of both widths and channel counts, raw sound files,
// the halving to the output rate, and the files it refuses.
#include "engine_reset.h"
#include "audio/sound.h"
#include "files/file.h"
#include "memory/memory.h"
#include "paths.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/system.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Builds sound files in memory, saves each to a temporary directory, has audio_LoadSound read it
// and checks the record that comes back. Riff joins chunks into a WAV, Wav and Raw wrap the usual
// shapes, and the fixture's load turns the record into a Loaded for the tests to compare. The
// output rate comes from g_setup.rateShift, so a test that wants another rate sets it before it
// calls load. Files to be refused go to audio_LoadSound inside a death test, because the refusal
// ends the process.
void PutTag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// PutTag copies exactly four characters of id and looks for no terminator, which is why "fmt "
// carries its trailing space.
struct Chunk {
    const char* id;
    Bytes body;
};

// The body is 16 bytes. For 22050 Hz, 16 bits and two channels the bytes per second are 22050 x 2
// x 16 / 8 = 88200 and a frame takes 4 bytes.
Chunk Fmt(uint32_t rate, uint32_t bits, uint32_t channels) {
    Bytes f;
    bytes_Append16(f, 1);
    bytes_Append16(f, channels);
    bytes_Append32(f, rate);
    bytes_Append32(f, rate * channels * bits / 8);
    bytes_Append16(f, channels * bits / 8);
    bytes_Append16(f, bits);
    return {"fmt ", f};
}

Bytes Samples16(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) bytes_Append16(b, uint16_t(int16_t(x)));
    return b;
}

Bytes Riff(const std::vector<Chunk>& chunks) {
    Bytes b;
    PutTag(b, "RIFF");
    // The RIFF size stays 0, so the WAV files that load also show that the loader does not depend
    // on it.
    bytes_Append32(b, 0);
    PutTag(b, "WAVE");
    for (const Chunk& c : chunks) {
        PutTag(b, c.id);
        bytes_Append32(b, uint32_t(c.body.size()));
        b.insert(b.end(), c.body.begin(), c.body.end());
    }
    return b;
}

Bytes Wav(uint32_t rate, uint32_t bits, uint32_t channels, const Bytes& data) {
    return Riff({Fmt(rate, bits, channels), {"data", data}});
}

// The word is not worked out from data, so a test can state more samples than follow, or fewer.
Bytes Raw(uint16_t word, uint16_t code, const Bytes& data) {
    Bytes b;
    bytes_Append16(b, word);
    bytes_Append16(b, code);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A copy of the record's fields and samples, which stays valid when the next load frees the
// record.
struct Loaded {
    uint32_t length;
    uint32_t rateShift;
    uint32_t attenuation;
    // The word at bytes 8 to 11, expected to be 0x20000000 >> rateShift: shift 1 gives 0x10000000.
    uint32_t rateField;
    Bytes data;
    uint32_t chunkSize;
};

struct SoundTest : testing::Test {
    std::string dir = test_TempDir();
    // Owned by the fixture: load frees the earlier sound before it loads the next, and TearDown
    // frees the last one.
    MemPtr record = nullptr;

    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine({.arena = true}));
        file_SetErrorsFatal(1);
    }
    void TearDown() override {
        mem_Free(&record);
        file_ResetForTest();
        mem_ResetForTest();
    }
    // Mode "wb" truncates, so a shorter file saved under a name used before leaves no old bytes at
    // its end.
    std::string save(const std::string& name, const Bytes& b) {
        std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return path;
    }
    Loaded load(const Bytes& file) {
        mem_Free(&record);
        audio_LoadSound(save("sound.wav", file).c_str(), &record);
        const uint8_t* r = static_cast<const uint8_t*>(record);
        EXPECT_TRUE(audio_IsRecord(r));
        uint32_t n = audio_RecordLength(r);
        // Put together byte by byte, so the value depends on neither the host's byte order nor its
        // alignment rules.
        uint32_t field = uint32_t(r[8]) | uint32_t(r[9]) << 8 | uint32_t(r[10]) << 16 | uint32_t(r[11]) << 24;
        EXPECT_EQ(r[13], 0);
        EXPECT_EQ(r[15], 0);
        return {n, r[14], r[12], field, Bytes(r + 16, r + 16 + n), mem_GetSize(&record)};
    }
};

TEST_F(SoundTest, EightBitWavAtTheOutputRateIsCopied) {
    Loaded l = load(Wav(22050, 8, 1, {1, 2, 3, 250, 128}));
    EXPECT_EQ(l.length, 5u);
    EXPECT_EQ(l.rateShift, 1u);
    EXPECT_EQ(l.attenuation, 0u);
    EXPECT_EQ(l.rateField, 0x10000000u);
    EXPECT_EQ(l.data, (Bytes{1, 2, 3, 250, 128}));
    EXPECT_EQ(l.chunkSize, 16u + 5);
}

TEST_F(SoundTest, FasterWavIsHalvedByAveragingPairs) {
    // Seven samples make three pairs and the odd last one is dropped. Each average is rounded
    // down: 21 / 2 = 10, 509 / 2 = 254, 1 / 2 = 0.
    Loaded l = load(Wav(44100, 8, 1, {10, 11, 255, 254, 0, 1, 7}));
    EXPECT_EQ(l.length, 3u);
    EXPECT_EQ(l.rateShift, 1u);
    EXPECT_EQ(l.rateField, 0x10000000u);
    EXPECT_EQ(l.data, (Bytes{10, 254, 0}));
    EXPECT_EQ(l.chunkSize, 16u + 3);

    g_setup.rateShift = 2;   // twice down to 11025 Hz
    l = load(Wav(44100, 8, 1, {0, 4, 8, 12, 100, 104, 200, 255}));
    EXPECT_EQ(l.length, 2u);
    EXPECT_EQ(l.rateShift, 2u);
    EXPECT_EQ(l.data, (Bytes{6, 164}));   // (2 + 10) / 2, (102 + 227) / 2
}

// scale = floor(0x7F000000 / peak); byte = ((v x scale + 0x800000) >> 24) + 128
TEST_F(SoundTest, SixteenBitWavIsNormalisedToItsPeak) {
    // The peak of 1000 gives a scale of 2130706. For 500 the sum is 1073741608, just under 64 x
    // 2^24, so the shift gives 63 and the byte is 191, not 192. For -1000 the shift rounds down to
    // -127, hence 1.
    Loaded l = load(Wav(22050, 16, 1, Samples16({0, 1000, 500, 100, -1, -1000})));
    EXPECT_EQ(l.length, 6u);
    EXPECT_EQ(l.rateShift, 1u);
    EXPECT_EQ(l.data, (Bytes{128, 255, 191, 141, 128, 1}));

    // The scale is 65024 here, and 16384 reaches exactly 64 x 2^24, hence 192 where half the peak
    // gave 191 above.
    l = load(Wav(22050, 16, 1, Samples16({-32768, 16384, 32767})));
    EXPECT_EQ(l.data, (Bytes{1, 192, 255}));   // -32768 counts as a peak of 32768

    // With a peak of 0 there is nothing to divide by; silence still has to come out at the
    // midpoint, 128.
    l = load(Wav(22050, 16, 1, Samples16({0, 0, 0})));
    EXPECT_EQ(l.data, (Bytes{128, 128, 128}));
}

TEST_F(SoundTest, TwoChannelWavKeepsTheLeftChannel) {
    // Seven bytes hold three whole frames; the 9 has no right-hand partner and is dropped.
    Loaded l = load(Wav(22050, 8, 2, {1, 200, 2, 201, 3, 202, 9}));
    EXPECT_EQ(l.length, 3u);
    EXPECT_EQ(l.data, (Bytes{1, 2, 3}));

    // the peak is searched over both channels: the right's 1000 makes the left's 500 land at 191
    l = load(Wav(22050, 16, 2, Samples16({500, -1000, -500, 0})));
    EXPECT_EQ(l.length, 2u);
    EXPECT_EQ(l.data, (Bytes{191, 65}));
}

// The expected shift is the whole part of the ratio's base-2 logarithm: 6 gives 2, 44100 gives 15.
// A sound whose shift is below outputShift is halved until it gets there, so 29400 Hz at 16 bits
// goes from four samples to two when outputShift is 1.
struct RateCase {
    const char* name;
    uint32_t rate;
    uint32_t bits;
    int32_t outputShift;
    uint32_t rateShift;
    uint32_t length;
};

TEST_F(SoundTest, RateShiftComesFromTheRoundedOrTruncatedRatio) {
    const RateCase cases[] = {
        {"8000_eight_bit", 8000, 8, 1, 2, 8},       // (4000 + 44100) / 8000 = 6
        {"8000_sixteen_bit", 8000, 16, 1, 2, 4},    // 44100 / 8000 = 5
        {"29400_eight_bit", 29400, 8, 0, 1, 8},     // rounded ratio 2
        {"29400_sixteen_bit", 29400, 16, 0, 0, 4},  // truncated ratio 1, kept at 44100 Hz output
        {"29400_sixteen_bit_halved", 29400, 16, 1, 1, 2},
        {"5512_eight_bit", 5512, 8, 1, 3, 8},
        {"60000_eight_bit", 60000, 8, 0, 0, 8},     // (30000 + 44100) / 60000 = 1
        {"1_hz_eight_bit", 1, 8, 1, 15, 8},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_setup.rateShift = c.outputShift;
        // The same eight bytes serve both widths: eight samples of 8 bits or four of 16.
        Loaded l = load(Wav(c.rate, c.bits, 1, Bytes(8, 140)));
        EXPECT_EQ(l.rateShift, c.rateShift);
        EXPECT_EQ(l.length, c.length);
        // Shifting a 32-bit value by 32 or more is undefined in C++, hence the guard; the table
        // goes no higher than 15.
        EXPECT_EQ(l.rateField, c.rateShift >= 32 ? 0 : 0x20000000u >> c.rateShift);
    }
}

TEST_F(SoundTest, WavChunkWalkFindsFmtBeforeDataWithinFiveChunks) {
    Chunk junk{"LIST", {1, 2, 3}};   // an odd size takes no pad byte
    // Both files have data as their fifth chunk, the last place where it is found; the refused
    // case data_sixth puts it one further on.
    Loaded l = load(Riff({junk, junk, junk, Fmt(22050, 8, 1), {"data", {5, 6}}}));
    EXPECT_EQ(l.data, (Bytes{5, 6}));
    l = load(Riff({Fmt(22050, 8, 1), junk, junk, junk, {"data", {7, 8}}}));
    EXPECT_EQ(l.data, (Bytes{7, 8}));

    // a data size beyond the file is cut to the bytes loaded
    Bytes cut = Wav(22050, 8, 1, {1, 2, 3});
    // The four length bytes stand just before the three samples, so this is the low byte of the
    // data length: 200 stated, 3 present.
    cut[cut.size() - 3 - 4] = 200;
    l = load(cut);
    EXPECT_EQ(l.data, (Bytes{1, 2, 3}));
}

TEST_F(SoundTest, RecordFileKeepsItsHeaderFieldsAndIsOnlyHalved) {
    // The 9s in the rate word and the 7 and 5 at offsets 13 and 15 must not survive: load expects
    // zeros at those two offsets, and the rate word is made anew from the shift, 0x20000000 >> 2.
    Bytes r = {'S', 'A', 'M', 'P', 4, 0, 0, 0, 9, 9, 9, 9, 3, 7, 2, 5, 10, 20, 30, 40};
    Loaded l = load(r);
    EXPECT_EQ(l.length, 4u);
    EXPECT_EQ(l.attenuation, 3u);
    EXPECT_EQ(l.rateShift, 2u);
    EXPECT_EQ(l.rateField, 0x08000000u);
    EXPECT_EQ(l.data, (Bytes{10, 20, 30, 40}));

    r[14] = 0;   // 44100 Hz: halved once
    l = load(r);
    EXPECT_EQ(l.rateShift, 1u);
    EXPECT_EQ(l.attenuation, 3u);
    EXPECT_EQ(l.data, (Bytes{15, 35}));

    // Shift 1 already matches the output rate, so the length of 4 shows the cut alone, with no
    // halving mixed in.
    r[4] = 200;   // states more than it holds: plays what is there
    r[14] = 1;
    l = load(r);
    EXPECT_EQ(l.length, 4u);
}

struct RawCase {
    uint16_t code;
    uint32_t rateShift;
};

TEST_F(SoundTest, RawSoundFileRateFromItsCode) {
    // Twice the code means a shift one lower: 0x4000 gives 4, 0x8000 gives 3.
    const RawCase cases[] = {{0x4000, 4}, {0x8000, 3}, {0xFFFF, 2}};
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.code);
        Loaded l = load(Raw(7, c.code, {100, 110, 120, 130, 140, 150}));
        EXPECT_EQ(l.rateShift, c.rateShift);
        EXPECT_EQ(l.length, 4u);   // W - 3
        EXPECT_EQ(l.data, (Bytes{100, 110, 120, 130}));
    }
    Loaded l = load(Raw(60000, 0xFFFF, {1, 2, 3}));   // cut to the data present
    EXPECT_EQ(l.length, 3u);
    EXPECT_EQ(l.data, (Bytes{1, 2, 3}));
}

struct RefusedCase {
    const char* name;
    Bytes file;
};

// At least two samples must remain: two at 44100 Hz are halved to one and refused. The rate limits
// are where the ratio falls to 0: (44100 + 44100) / 88201 for 8 bits, 44100 / 48000 for 16.
TEST_F(SoundTest, FilesOfNoUsableKindAreFatalWithTheirName) {
    Chunk junk{"LIST", {0, 0}};
    Bytes noWave = Wav(22050, 8, 1, {1, 2});
    // Offset 8 is the W of WAVE, after four letters and four size bytes.
    noWave[8] = 'X';
    const RefusedCase cases[] = {
        {"unknown_kind", {1, 2, 3, 4, 5, 6}},
        {"too_short", {'R', 'I'}},
        {"no_wave", noWave},
        {"data_before_fmt", Riff({{"data", {1, 2}}, Fmt(22050, 8, 1)})},
        {"no_fmt", Riff({junk, junk, junk, junk, {"data", {1, 2}}})},
        {"data_sixth", Riff({Fmt(22050, 8, 1), junk, junk, junk, junk, {"data", {1, 2}}})},
        {"chunks_past_the_end", Riff({Fmt(22050, 8, 1), junk})},
        {"rate_zero", Wav(0, 8, 1, {1, 2, 3})},
        {"eight_bit_above_88200", Wav(88201, 8, 1, {1, 2, 3})},
        {"sixteen_bit_above_44100", Wav(48000, 16, 1, Samples16({1, 2, 3}))},
        {"one_byte_left", Wav(22050, 8, 1, {1})},
        {"halved_to_one_byte", Wav(44100, 8, 1, {1, 2})},
        {"raw_too_short", Raw(4, 0x4000, {1})},
        {"record_header_cut", {'S', 'A', 'M', 'P', 1, 0, 0}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = save("abc.wav", c.file);
        // The message cuts the path it was given to twelve characters, so what shows is the start
        // of dir and not abc.wav. This needs a dir of at least twelve characters.
        EXPECT_EXIT(audio_LoadSound(path.c_str(), &record), testing::ExitedWithCode(1),
                    "ZMX Player: AUDIOMGR: Unknown Sound File " + dir.substr(0, 12) + "\n");
    }
}

TEST_F(SoundTest, TheMessageShowsTheNameCutToTwelve) {
    save("a.wav", {9, 9, 9, 9});
    save("longer_name_here.wav", {9, 9, 9, 9});
    // The statement runs in the death test's child, so the directory change does not reach the
    // other tests. It lets a bare name be passed, which the message then shows from its first
    // letter.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0) audio_LoadSound("a.wav", &record);
        },
        testing::ExitedWithCode(1), "ZMX Player: AUDIOMGR: Unknown Sound File a\\.wav\n");
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0) audio_LoadSound("longer_name_here.wav", &record);
        },
        testing::ExitedWithCode(1), "ZMX Player: AUDIOMGR: Unknown Sound File longer_name_\n");
}
}  // namespace
