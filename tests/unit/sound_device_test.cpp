// Sound device output on the headless device: the fill's lead and wrap, the device fallbacks
// through scripted faults, output levels, activation, and the WAV of what the device played.
#include "engine_reset.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/sound_device.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "shell/window.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// a sound record of this many data bytes at 22050 Hz, silent
std::vector<uint8_t> makeRecord(uint32_t length) {
    std::vector<uint8_t> r(kRecordHeader + length, 128);
    record_WriteHeader(r.data(), length, 1);
    return r;
}

struct SoundDeviceTest : testing::Test {
    std::vector<std::string> log;
    void SetUp() override { start(""); }
    void TearDown() override {
        hl_SetLogSinkForTest(nullptr);
        hl_SoundResetForTest();
        unsetenv("ZMX_AUDIO_OUT");
    }
    // a fresh run with this script
    void start(const char* script) {
        ASSERT_TRUE(test_ResetEngine({.script = script}));
        log.clear();
        hl_SetLogSinkForTest(&log);
    }
    static uint32_t writeOffset() { return audio_DeviceState().writeOffset; }
    // the bytes one fill writes, found from the write offset's advance
    static uint32_t fillAfter(uint64_t ms) {
        hl_AdvanceMs(ms);
        uint32_t before = writeOffset();
        audio_Fill();
        return (writeOffset() + kRingBytes - before) % kRingBytes;
    }
    bool logged(const std::string& line) const { return std::count(log.begin(), log.end(), line) > 0; }
    static uint32_t position() {
        uint32_t p = 0;
        PlatSoundBuffer b = audio_DeviceState().bufferKind == 1 ? PlatSoundBuffer::Primary : PlatSoundBuffer::Secondary;
        EXPECT_TRUE(plat().sound->playPosition(b, &p));
        return p;
    }
};

TEST_F(SoundDeviceTest, OutputFormatFollowsTheSettings) {
    struct Case {
        int32_t rateShift, sampleWidth;
        PlatSoundFormat format;
    } cases[] = {
        {1, 1, {22050, 2, 16, 4, 88200}},
        {0, 1, {44100, 2, 16, 4, 176400}},
        {2, 0, {11025, 1, 8, 1, 11025}},
        {1, 0, {22050, 1, 8, 1, 22050}},
        {40, 1, {0, 2, 16, 4, 0}},   // no rate at all: the device stays closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateShift * 10 + c.sampleWidth);
        g_setup.rateShift = c.rateShift;
        g_setup.sampleWidth = c.sampleWidth;
        PlatSoundFormat f = audio_OutputFormat();
        EXPECT_EQ(f.rate, c.format.rate);
        EXPECT_EQ(f.channels, c.format.channels);
        EXPECT_EQ(f.bitsPerSample, c.format.bitsPerSample);
        EXPECT_EQ(f.blockAlign, c.format.blockAlign);
        EXPECT_EQ(f.bytesPerSecond, c.format.bytesPerSecond);
    }
}

TEST_F(SoundDeviceTest, TheFillKeepsASixthOfASecondAheadInWholeGranules) {
    audio_Init();
    ASSERT_TRUE(audio_DeviceState().open);
    EXPECT_EQ(audio_DeviceState().bufferKind, 1u);   // defaults: the primary buffer is written
    EXPECT_EQ(audio_OutputLevel(), 2);
    // 88,200 bytes a second: 88.2 bytes per ms, played in whole 4-byte frames
    struct Step {
        uint64_t ms;          // virtual time let pass before the fill
        uint32_t written;
        uint32_t position;    // the play position the fill saw
    } steps[] = {
        {0, 14688, 0},         // 14,700 rounded down to 16
        {5, 0, 440},           // 452 missing, below 689 (1/128 s): nothing
        {2, 0, 616},           // 624 missing
        {1, 704, 704},         // 716 missing: 704 written
        {4439, 31072, 31776},  // the writer 16,384 behind: 14,700 + 16,384, wrapping at the end
        {1, 0, 31864},         // now more than half a ring behind, which reads as ahead: nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        EXPECT_EQ(fillAfter(s.ms), s.written);
        EXPECT_EQ(position(), s.position);
        EXPECT_EQ(writeOffset() % 16, 0u);
    }
    EXPECT_EQ(writeOffset(), 13696u);   // 15,392 + 31,072 - 32,768
}

// without a stretcher another speed takes the sound in at that speed, so that it keeps pace with the
// pictures (its pitch changes): the record plays on by speed times the frames written
TEST_F(SoundDeviceTest, WithoutAStretcherAnotherSpeedTakesTheSoundInAtThatSpeed) {
    const struct {
        double speed;
    } cases[] = {{1.0}, {2.0}, {0.5}};
    std::vector<int32_t> advance;
    for (const auto& c : cases) {
        start("");
        audio_Init();
        audio_SetStretcher(nullptr);
        audio_SetSpeed(c.speed);
        const std::vector<uint8_t> record = makeRecord(200000);
        audio_PlayNow(0, record.data(), 0, 0, 255);
        const int32_t before = audio_ChannelState(0).position;
        ASSERT_EQ(fillAfter(0), 14688u) << "the device's pace stays: 3,672 frames";
        advance.push_back(audio_ChannelState(0).position - before);
        audio_SetSpeed(1.0);
    }
    EXPECT_NEAR(double(advance[1]) / advance[0], 2.0, 0.001);
    EXPECT_NEAR(double(advance[2]) / advance[0], 0.5, 0.001);
}

TEST_F(SoundDeviceTest, EightBitMonoFillsAQuarterAsMuch) {
    g_setup.sampleWidth = 0;
    audio_Init();
    EXPECT_EQ(fillAfter(0), 3664u);   // 22,050 / 6 = 3,675, down to 16
    EXPECT_EQ(fillAfter(7), 0u);      // 154 played: 165 missing, below 172
    EXPECT_EQ(fillAfter(1), 176u);    // 176 played: 187 missing, 176 written
}

TEST_F(SoundDeviceTest, TheWrapLandsEveryByteWhereTheDeviceReadsIt) {
    // a tone loops on channel 0 while the pump services the ring for two seconds; the device must
    // play exactly the mixer's output stream, whatever the wraps
    const std::string wavPath = test_TempDir() + "/out.wav";
    setenv("ZMX_AUDIO_OUT", wavPath.c_str(), 1);
    std::vector<uint8_t> record = makeRecord(101);
    for (uint32_t i = 0; i < 101; ++i) record[16 + i] = uint8_t(128 + (i * 37 % 200) - 100);
    audio_Init();
    audio_PlayLoop(0, record.data(), 0, 32, 255);
    audio_Fill();
    for (int i = 0; i < 60; ++i) {
        hl_AdvanceMs(33);
        audio_Service();
    }
    uint64_t played = uint64_t(60 * 33) * 88200 / 1000 / 4 * 4;
    audio_Stop();
    std::ifstream in(wavPath, std::ios::binary);
    std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(wav.size(), 44 + played);
    uint32_t dataBytes;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes, played);
    // the same stream straight from the mixer
    audio_MixerResetForTest();
    audio_ResetMixer();
    audio_StopAll();
    audio_SetOutputLevel(2);
    audio_PlayLoop(0, record.data(), 0, 32, 255);
    std::vector<uint8_t> expected(played);
    audio_Mix(expected.data(), uint32_t(played));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + 44));
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), std::ptrdiff_t(played));   // not silence
}

struct FallbackCase {
    const char* name;
    const char* script;
    int32_t modeBefore;
    uint32_t kind;          // the buffer filled after the first opening
    int32_t modeAfter;      // the output mode for later openings
};

TEST_F(SoundDeviceTest, RefusalsFallBackToTheSecondaryBufferOrToSilence) {
    const FallbackCase cases[] = {
        {"accepted", "", 1, 1, 1},
        {"write_primary_refused", "fault sound_coop_refused 1\n", 1, 2, 2},
        {"both_levels_refused", "fault sound_coop_refused 2\n", 1, 2, 0},
        {"priority_refused", "fault sound_coop_refused 1\n", 2, 2, 0},
        {"format_refused", "fault sound_format_refused\n", 1, 2, 2},
        {"secondary_asked_for", "", 2, 2, 2},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.script);
        g_setup.outputMode = c.modeBefore;
        audio_Init();
        EXPECT_TRUE(audio_DeviceState().open);
        EXPECT_EQ(audio_DeviceState().bufferKind, c.kind);
        EXPECT_EQ(audio_OutputMode(), c.modeAfter);
        EXPECT_EQ(g_setup.outputMode, c.modeBefore);   // the setup stays as read
        EXPECT_EQ(fillAfter(0), 14688u);
        EXPECT_EQ(logged(c.kind == 1 ? "sound play primary 22050 16 2" : "sound play secondary 22050 16 2"), true);
        // a later opening keeps the changed mode
        audio_Start();
        EXPECT_EQ(audio_DeviceState().open, c.modeAfter != 0);
        EXPECT_EQ(audio_DeviceState().bufferKind, c.modeAfter == 0 ? 0u : c.modeAfter == 1 ? 1u : 2u);
    }
}

TEST_F(SoundDeviceTest, OutputModeZeroRunsWithoutADevice) {
    g_setup.outputMode = 0;
    audio_Init();
    EXPECT_FALSE(audio_DeviceState().deviceCreated);
    EXPECT_FALSE(audio_DeviceState().open);
    hl_AdvanceMs(100);
    audio_Service();
    audio_Activate();
    EXPECT_FALSE(audio_DeviceState().open);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("sound", 0) == 0; }));
}

TEST_F(SoundDeviceTest, DeviceFailuresAreSoftwareErrorsWithTheirMessages) {
    const struct {
        const char* script;
        int32_t mode;
        const char* message;
    } cases[] = {
        {"fault sound_missing\n", 1, "DirectSound Error - Please Install Direct X5"},
        {"fault sound_caps_fail\n", 1, "DirectSound Error - Please Install Direct X5"},
        {"fault sound_primary_fail\n", 1, "DirectSound unable to create Primary buffer"},
        {"fault sound_primary_fail\n", 2, "DirectSound unable to create Primary buffer"},
        {"fault sound_secondary_fail\n", 2, "DirectSound unable to Create Secondary buffer"},
        {"fault sound_format_refused\nfault sound_secondary_fail\n", 1, "DirectSound unable to Create Secondary buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        start(c.script);
        g_setup.outputMode = c.mode;
        EXPECT_EXIT(audio_Init(), testing::ExitedWithCode(1), std::string("^Software Error: ") + c.message + "\n$");
    }
}

TEST_F(SoundDeviceTest, APrimaryThatAnswersLostIsStartedAHundredTimes) {
    const std::pair<const char*, bool> cases[] = {
        {"fault sound_buffer_lost 99\n", true},    // the hundredth start plays
        {"fault sound_buffer_lost 100\n", false},  // all hundred lost: left stopped, no error
    };
    for (const auto& [script, plays] : cases) {
        SCOPED_TRACE(script);
        start(script);
        audio_Init();
        EXPECT_TRUE(audio_DeviceState().open);
        EXPECT_EQ(logged("sound play primary 22050 16 2"), plays);
        hl_AdvanceMs(100);
        EXPECT_EQ(position(), plays ? 8820u : 0u);
    }
}

TEST_F(SoundDeviceTest, ALockThatFailsSkipsOneFill) {
    const struct {
        const char* script;
        uint32_t first;   // written by the fill at 10 ms
    } cases[] = {
        {"time 10 fault sound_buffer_lost 1\n", 15568},   // restored and locked again
        {"time 10 fault sound_buffer_lost 2\n", 0},       // lost twice: skipped
        {"time 10 fault sound_lock_fail 1\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        start(c.script);
        audio_Init();
        EXPECT_EQ(fillAfter(10), c.first);
        EXPECT_EQ(fillAfter(10), c.first ? 896u : 16464u);   // the next service fills as usual
    }
}

TEST_F(SoundDeviceTest, APlayPositionThatCannotBeReadRestartsTheDevice) {
    start("time 50 fault sound_position_fail 1\ntime 100 fault sound_position_fail 2\n");
    audio_Init();
    audio_Fill();
    EXPECT_EQ(writeOffset(), 14688u);
    log.clear();
    hl_AdvanceMs(50);
    audio_Fill();
    EXPECT_TRUE(logged("sound stop primary"));
    EXPECT_TRUE(logged("sound play primary 22050 16 2"));
    EXPECT_EQ(writeOffset(), 14688u);   // a new ring, written from its start
    hl_AdvanceMs(50);
    audio_Fill();
    EXPECT_EQ(writeOffset(), 0u);       // the new buffer's position cannot be read either: no fill
    EXPECT_TRUE(audio_DeviceState().open);
    EXPECT_EQ(fillAfter(10), 15568u);   // 880 played since the restart
}

TEST_F(SoundDeviceTest, LevelZeroClosesTheDeviceAndALaterLevelRestartsTheLoops) {
    std::vector<uint8_t> record = makeRecord(40);
    std::fill(record.begin() + 16, record.end(), 200);
    audio_Init();
    audio_PlayLoop(3, record.data(), 0, 0, 255);
    std::vector<uint8_t> sink(400);
    audio_Mix(sink.data(), uint32_t(sink.size()));   // the loop sound part-way through
    int32_t partWay = audio_ChannelState(3).position;
    audio_SetLevel(0);
    EXPECT_FALSE(audio_DeviceState().open);
    EXPECT_EQ(audio_OutputLevel(), 0);
    audio_Service();
    EXPECT_EQ(audio_ChannelState(3).position, partWay);   // nothing mixed while off
    audio_SetLevel(9);                                     // counts as 3
    EXPECT_TRUE(audio_DeviceState().open);
    EXPECT_EQ(audio_OutputLevel(), 3);
    EXPECT_EQ(audio_ChannelState(3).position, -(39 * 512) - 512);   // started again from its beginning
    audio_SetLevel(3);                                              // the same level: nothing at all
    EXPECT_TRUE(audio_DeviceState().open);
}

TEST_F(SoundDeviceTest, ActivationReopensTheDevice) {
    sys_SetAppActive(0);
    audio_Init();
    EXPECT_FALSE(audio_DeviceState().open);   // not opened while another application is active
    sys_SetAppActive(1);
    audio_Activate();
    EXPECT_TRUE(audio_DeviceState().open);
    EXPECT_EQ(fillAfter(20), 16464u);
    audio_Activate();                           // a restart: an empty ring from its start
    EXPECT_EQ(writeOffset(), 0u);
    audio_DeviceClose();
    EXPECT_FALSE(audio_DeviceState().open);
    EXPECT_TRUE(logged("sound stop primary"));
}
}
