// Music: stream slots, the MIDI device list, pause and resume, stop, close and shutdown, and
// the mixer volumes, on the headless MIDI and mixer facility.
#include "engine_reset.h"
#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/sound_device.h"
#include "platform/headless/headless.h"
#include "platform/plat_music.h"
#include "platform/platform.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Drives the music module through its own calls, with devices, mixer lines and a memory limit
// described in ZMX_ variables, and checks the state it reports and the "music " lines that are
// logged. The fixture clears three of these variables and resets the engine before a case, then
// marks the window active and connects the log, so lines from the reset are not in it. Cases that
// need the module started do it themselves once the environment is set, and read the log through
// musicLines. The last test stands apart from the fixture and asks the SDL backend for its ports.
struct MusicTest : testing::Test {
    std::vector<std::string> log;
    void SetUp() override {
        // The environment belongs to the process, so without this a value set by an earlier case
        // would still steer the next one.
        unsetenv("ZMX_MIDI_DEVICES");
        unsetenv("ZMX_MIXER");
        unsetenv("ZMX_MUSIC_BLOCKS");
        ASSERT_TRUE(test_ResetEngine());
        g_win.appActive = 1;
        hl_SetLogSinkForTest(&log);
    }
    void TearDown() override {
        music_ResetForTest();
        // The sink points at the fixture's own vector, so it is detached before that vector is
        // destroyed with the fixture.
        hl_SetLogSinkForTest(nullptr);
    }
    // Searching backwards from index 0 can match at the start alone, so this is a prefix test.
    // Lines of other modules drop out and the rest keep their order.
    std::vector<std::string> musicLines() const {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind("music ", 0) == 0) out.push_back(l);
        return out;
    }
};

// Follows next from the head, so the names come in list order; a null head gives an empty vector.
std::vector<std::string> deviceNames() {
    std::vector<std::string> names;
    for (const MidiDevice* d = music_Devices(); d; d = d->next) names.push_back(d->name);
    return names;
}

TEST_F(MusicTest, DeviceListHoldsTheLastDeviceFirst) {
    // Entries are kind:name, split at semicolons and numbered from 0 as written. The mapper,
    // written last, is number 2 and becomes the head of the list.
    setenv("ZMX_MIDI_DEVICES", "port:Out Port;synth:Soft Synth;mapper:Midi Mapper", 1);
    ASSERT_EQ(music_Init(), 0);
    EXPECT_EQ(music_DeviceCount(), 3u);
    EXPECT_EQ(deviceNames(), (std::vector<std::string>{"2 Midi Mapper (MAPPER)", "1 Soft Synth (SYNTH)",
                                                       "0 Out Port (PORT)"}));
    const MidiDevice* first = music_Devices();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(first->device, 2u);
    EXPECT_EQ(first->type, kMidiMapper);
    EXPECT_EQ(first->next->prev, first);
    EXPECT_EQ(first->next->next->type, kMidiPort);
    EXPECT_EQ(first->next->next->next, nullptr);
}

TEST_F(MusicTest, EveryKindHasItsTypeCodeAndSuffix) {
    struct Case {
        const char* kind;
        uint32_t type;
        const char* name;
    };
    const Case cases[] = {
        {"port", kMidiPort, "0 A (PORT)"},          {"synth", kMidiSynth, "0 A (SYNTH)"},
        {"sqsynth", kMidiSquareSynth, "0 A (SQSYNTH)"}, {"fm", kMidiFm, "0 A (FM)"},
        {"mapper", kMidiMapper, "0 A (MAPPER)"},    {"other", kMidiUnknown, "0 A (UNKNOWN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A second music_Init on a started module does nothing, so without the reset the next kind
        // would not be read.
        music_ResetForTest();
        setenv("ZMX_MIDI_DEVICES", (std::string(c.kind) + ":A").c_str(), 1);
        ASSERT_EQ(music_Init(), 0);
        ASSERT_EQ(music_DeviceCount(), 1u);
        EXPECT_EQ(music_Devices()->type, c.type);
        EXPECT_STREQ(music_Devices()->name, c.name);
    }
}

TEST_F(MusicTest, UnreadableDevicesAreLeftOutAndNoDeviceIsFine) {
    // An unreadable entry still uses up its number: Chip is the second of three entries and keeps
    // number 1 although it is alone in the list.
    setenv("ZMX_MIDI_DEVICES", "!;fm:Chip;!", 1);
    ASSERT_EQ(music_Init(), 0);
    EXPECT_EQ(deviceNames(), std::vector<std::string>{"1 Chip (FM)"});

    music_ResetForTest();
    unsetenv("ZMX_MIDI_DEVICES");
    EXPECT_EQ(music_Init(), 0);
    EXPECT_TRUE(music_Initialised());
    EXPECT_EQ(music_Devices(), nullptr);
    EXPECT_EQ(music_Init(), 0);   // the second time does nothing
}

TEST_F(MusicTest, MemoryRunningOutLeavesTheModuleUninitialisedWithoutDevices) {
    setenv("ZMX_MIDI_DEVICES", "synth:S", 1);
    // At two blocks a slot, 4 x 2 = 8 are used by the first four; the ninth goes to the fifth slot
    // and its buffer finds none left.
    setenv("ZMX_MUSIC_BLOCKS", "9", 1);   // four slots with their buffers, then a slot without
    EXPECT_EQ(music_Init(), -1);
    EXPECT_FALSE(music_Initialised());
    EXPECT_EQ(music_DeviceCount(), 0u);
    EXPECT_EQ(music_SlotState(3), kStreamClosed);

    // a later attempt keeps the slots made so far: 128 blocks are enough for all 64 slots
    setenv("ZMX_MUSIC_BLOCKS", "129", 1);
    EXPECT_EQ(music_Init(), 0);
    EXPECT_EQ(music_DeviceCount(), 1u);
}

TEST_F(MusicTest, ActivationWithNoStreamChangesOnlyTheInactiveFlag) {
    ASSERT_EQ(music_Init(), 0);
    music_Pause();
    EXPECT_TRUE(music_Inactive());
    EXPECT_FALSE(music_Playing());
    // The clock is moved off 0 so that a resume time of 0 below shows that nothing was recorded,
    // not that the clock stood at 0.
    sys_SetClockForTest(500);
    music_Resume();
    EXPECT_FALSE(music_Inactive());
    EXPECT_EQ(music_ResumeTime(), 0u);
    EXPECT_EQ(music_SlotState(0), kStreamClosed);
    EXPECT_TRUE(musicLines().empty());
}

TEST_F(MusicTest, PlayingStreamPausesAndResumesWithTheActivation) {
    setenv("ZMX_MIDI_DEVICES", "synth:S", 1);
    ASSERT_EQ(music_Init(), 0);
    // The first argument is the slot asked about below.
    ASSERT_TRUE(music_PlayStreamForTest(3, 0));
    music_Resume();   // not paused by a deactivation: nothing restarts
    music_Pause();
    EXPECT_EQ(music_SlotState(3), kStreamPaused);
    sys_SetClockForTest(1234);
    music_Resume();
    EXPECT_EQ(music_SlotState(3), kStreamPlaying);
    EXPECT_EQ(music_ResumeTime(), 1234u);
    // A time other than 1234, so a second restart would show in the resume time as well as in the
    // log.
    sys_SetClockForTest(2000);
    music_Resume();   // the pause is over: no second restart
    EXPECT_EQ(music_ResumeTime(), 1234u);
    EXPECT_EQ(musicLines(), (std::vector<std::string>{"music open 0", "music pause 0", "music restart 0"}));
}

TEST_F(MusicTest, StopCloseAndShutdown) {
    // Before the start both calls fail with -1; once started, having nothing to stop or close
    // counts as success.
    EXPECT_EQ(music_StopStream(), -1);   // not initialised
    EXPECT_EQ(music_CloseStream(), -1);
    setenv("ZMX_MIDI_DEVICES", "port:P;synth:S", 1);
    ASSERT_EQ(music_Init(), 0);
    EXPECT_EQ(music_StopStream(), 0);    // nothing playing
    EXPECT_EQ(music_CloseStream(), 0);   // nothing open

    ASSERT_TRUE(music_PlayStreamForTest(5, 1));
    EXPECT_EQ(music_StopStream(), 0);
    EXPECT_EQ(music_SlotState(5), kStreamOpen);   // the stop completed
    EXPECT_FALSE(music_Playing());
    EXPECT_EQ(music_CloseStream(), 0);
    EXPECT_EQ(music_SlotState(5), kStreamClosed);

    // Two streams are open together, so the shutdown has to go through the slots rather than end
    // one current stream.
    ASSERT_TRUE(music_PlayStreamForTest(7, 0));
    ASSERT_TRUE(music_PlayStreamForTest(9, 1));
    music_Shutdown();
    EXPECT_FALSE(music_Initialised());
    EXPECT_EQ(music_Devices(), nullptr);
    EXPECT_EQ(music_SlotState(7), kStreamClosed);
    // The number in a line is neither the slot nor the second argument: slot 5 started with 1 logs
    // 0. That 0 is free again after the close, so slot 7 gets 0 and slot 9, open beside it, gets
    // 1. Shutdown finishes one stream, stop then close, before it stops the next.
    EXPECT_EQ(musicLines(),
              (std::vector<std::string>{"music open 0", "music stop 0", "music close 0", "music open 0",
                                        "music open 1", "music stop 0", "music close 0", "music stop 1",
                                        "music close 1"}));
    music_Shutdown();   // a second time does nothing
}

TEST_F(MusicTest, ShutdownWhileInactiveStopsAndClosesThePausedStream) {
    setenv("ZMX_MIDI_DEVICES", "synth:S", 1);
    ASSERT_EQ(music_Init(), 0);
    ASSERT_TRUE(music_PlayStreamForTest(4, 0));
    music_Pause();
    ASSERT_EQ(music_SlotState(4), kStreamPaused);
    music_Shutdown();
    EXPECT_FALSE(music_Initialised());
    // The paused stream is stopped straight from its pause: there is no restart line between the
    // pause and the stop.
    EXPECT_EQ(musicLines(),
              (std::vector<std::string>{"music open 0", "music pause 0", "music stop 0", "music close 0"}));
}

TEST_F(MusicTest, StartUpUnsetsTheVolumesAndRegistersTheShutdown) {
    setenv("ZMX_MIDI_DEVICES", "synth:S", 1);
    music_StartUp();
    // -1 marks a volume not set yet, which no real setting equals, so the first volume given
    // counts as a change even when it is 0.
    EXPECT_EQ(music_Volume(), -1);
    EXPECT_EQ(music_SoundVolume(), -1);
    EXPECT_EQ(music_DeviceCount(), 1u);
    sys_UninitDrivers();   // runs music_Shutdown
    EXPECT_FALSE(music_Initialised());
}

TEST_F(MusicTest, VolumesNeedASynthesizerFaderOnTheSpeakers) {
    struct Case {
        const char* name;
        const char* mixer;   // null: no mixer at all
        int music, sound;
        std::vector<std::string> faders;
    };
    const Case cases[] = {
        {"no_mixer", nullptr, -1, -1, {}},
        {"no_synth_line", "speakers:wave,other", -1, -1, {}},
        {"synth_elsewhere", "other:synth;speakers:wave", -1, -1, {}},
        {"synth_disabled", "speakers:synth/disabled,wave", -1, -1, {}},
        {"synth_not_a_fader", "speakers:wave,synth/nofader", -1, -1, {}},
        {"synth_no_volume", "speakers:synth/novolume", -1, -1, {}},
        {"unreadable_source", "speakers:synth,!", -1, -1, {}},
        {"synth_without_wave", "speakers:synth", 0, -1, {"music fader 1000 synth 65535"}},
        {"both", "other:wave;speakers:other,synth,wave", 0, 0,
         {"music fader 1101 synth 65535", "music fader 1102 wave 0"}},
        {"later_wave_wins", "speakers:wave,synth,wave", 0, 0,
         {"music fader 1001 synth 65535", "music fader 1002 wave 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log runs on through the rounds, so it is emptied for the faders and the mixer opens
        // to be counted per case.
        log.clear();
        if (c.mixer) setenv("ZMX_MIXER", c.mixer, 1);
        else unsetenv("ZMX_MIXER");
        // Both values lie outside the fader's range of 0 to 65535: 70000 arrives as 65535 and -5
        // as 0.
        EXPECT_EQ(vol_SetMusic(70000), c.music);
        EXPECT_EQ(vol_SetSound(-5), c.sound);
        std::vector<std::string> faders;
        int opens = 0, closes = 0;
        for (const std::string& l : musicLines()) {
            if (l.rfind("music fader", 0) == 0) faders.push_back(l);
            opens += l == "music mixer open";
            closes += l == "music mixer close";
        }
        EXPECT_EQ(faders, c.faders);
        // This holds for the failing cases too, so the early ways out must close what they opened.
        EXPECT_EQ(opens, closes);   // the mixer never stays open
    }
}

TEST_F(MusicTest, SetVolumesClosesTheSoundOutputUntilTheSoundVolumeIsAboveZero) {
    setenv("ZMX_MIXER", "speakers:synth,wave", 1);
    audio_MixerResetForTest();
    audio_DeviceResetForTest();
    audio_StartUp();   // the sound output at level 2, then the music start-up
    EXPECT_EQ(music_Volume(), -1);

    // Music comes first and sound second. Both are 0 here, yet the call has work to do, because
    // the start-up left the output at level 2 and the music volume at -1.
    audio_SetVolumes(0, 0);
    EXPECT_EQ(audio_OutputLevel(), 0);
    EXPECT_FALSE(audio_DeviceState().open);
    EXPECT_EQ(music_Volume(), 0);
    EXPECT_TRUE(music_Inactive());   // the unset music volume counted as not 0: paused

    log.clear();
    audio_SetVolumes(0, 0);   // the same volumes: nothing
    EXPECT_TRUE(musicLines().empty());

    audio_SetVolumes(0, 1);
    EXPECT_EQ(audio_OutputLevel(), 2);
    EXPECT_TRUE(audio_DeviceState().open);
    // One step of volume is 8192 at the fader, so 1 becomes 8192.
    EXPECT_EQ(music_SoundVolume(), 8192);
    // The size is asserted first because the next line reads the second entry.
    ASSERT_GE(musicLines().size(), 2u);
    EXPECT_EQ(musicLines()[1], "music fader 1001 wave 8192");

    log.clear();
    audio_SetVolumes(255, 1);   // 255 x 8192 is clamped at the fader
    EXPECT_FALSE(music_Inactive());   // the music volume left 0 while active: resumed
    // The module keeps the unclamped product, 255 x 8192 = 2088960; the limit of 65535 applies to
    // what the fader is given.
    EXPECT_EQ(music_Volume(), 255 * 8192);
    ASSERT_GE(musicLines().size(), 2u);
    EXPECT_EQ(musicLines()[1], "music fader 1000 synth 65535");
    EXPECT_EQ(audio_OutputLevel(), 2);
    // TearDown resets the music but not the sound device, which this case opened.
    audio_DeviceResetForTest();
}
}

namespace {
// the sequencer's list on whatever machine runs the tests: every listed port reads back
TEST(SdlMusicTest, SequencerPortsListedAreReadable) {
    // The skip comes before the backend is selected, so a build without SDL leaves the selection
    // alone.
    if (!ZMX_TEST_HAS_SDL) GTEST_SKIP() << "built without the SDL backend";
    plat_Select("sdl");
    const PlatMusic& m = *plat().music;
    uint32_t n = m.midiOutCount();
    // A machine with no ports gives n = 0: the loop is passed over and the refusals below are
    // still checked.
    for (uint32_t d = 0; d < n; ++d) {
        PlatMidiCaps caps{};
        ASSERT_TRUE(m.midiOutCaps(d, &caps));
        EXPECT_NE(caps.name[0], '\0');
        EXPECT_TRUE(caps.tech == PlatMidiTech::Port || caps.tech == PlatMidiTech::Synth);
    }
    PlatMidiCaps none{};
    // Ports run from 0 to n - 1, so n is the first number that must be refused.
    EXPECT_FALSE(m.midiOutCaps(n, &none));
    EXPECT_EQ(m.streamOpen(0, nullptr, nullptr), nullptr);   // no streams on this backend
    EXPECT_EQ(m.mixerOpen(), nullptr);                        // and no mixer lines
    // The selection outlasts this test, so headless is put back for the tests that follow.
    plat_Select("headless");
}
}
