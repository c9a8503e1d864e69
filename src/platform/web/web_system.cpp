// What a browser tab does not have: MIDI devices, a mixer, joysticks and processor faults to
// catch (a fault in the module is a trap the page sees). The process ends by telling the page.
#include "platform/plat_crash.h"
#include "platform/plat_joystick.h"
#include "platform/plat_music.h"
#include "platform/plat_process.h"

#include <cstdlib>
#include <ctime>
#include <emscripten/emscripten.h>

namespace {
// Fills the music, joystick, crash and process tables with answers that mean "no such device", so
// callers take their ordinary path for absent hardware. The counts are 0, the open calls give null
// and the queries give false without writing to their output arguments. What does real work is the
// zeroed memory blocks, the clock and the two ways to end the program.
void* web_AllocBlock(size_t size) { return std::calloc(1, size); }
// Takes blocks from web_AllocBlock; both sides use the C heap, and a null block is allowed.
void web_FreeBlock(void* block) { std::free(block); }
uint32_t web_MidiOutCount() { return 0; }
bool web_MidiOutCaps(uint32_t, PlatMidiCaps*) { return false; }
// The completion callback is dropped and never called, so nobody may wait for it after a null
// stream.
PlatStream web_StreamOpen(uint32_t, PlatStreamDone, void*) { return nullptr; }
bool web_StreamPause(PlatStream) { return false; }
bool web_StreamRestart(PlatStream) { return false; }
bool web_StreamStop(PlatStream) { return false; }
void web_StreamUnprepare(PlatStream, void*) {}
void web_StreamClose(PlatStream) {}
PlatMixer web_MixerOpen() { return nullptr; }
uint32_t web_MixerDestinations(PlatMixer) { return 0; }
bool web_MixerLine(PlatMixer, uint32_t, PlatMixerLine*) { return false; }
bool web_MixerSource(PlatMixer, uint32_t, uint32_t, PlatMixerLine*) { return false; }
bool web_MixerVolumeControl(PlatMixer, uint32_t, PlatMixerControl*) { return false; }
bool web_MixerSetValue(PlatMixer, uint32_t, uint32_t) { return false; }
void web_MixerClose(PlatMixer) {}

// False for whatever index is asked, so a search over joystick numbers finds none.
bool web_JoyCaps(uint32_t, PlatJoyCaps*) { return false; }
bool web_JoyPosition(uint32_t, PlatJoyPos*) { return false; }

// The handler is not kept, so it never runs.
void web_InstallCrash(PlatCrashHandler) {}
void web_RemoveCrash() {}
uintptr_t web_CodeBase() { return 0; }
// Whole seconds since 1970 in UTC, whatever the user's time zone.
int64_t web_UtcNow() { return int64_t(std::time(nullptr)); }
// The forced exit ends the runtime even where something keeps it alive; abort backs the promise
// not to return.
[[noreturn]] void web_ExitNow(int code) { emscripten_force_exit(code); std::abort(); }
// The ordinary exit, which runs atexit handlers and the destructors of static objects first.
[[noreturn]] void web_Exit(int code) { std::exit(code); }
}

extern const PlatMusic g_webMusic;
const PlatMusic g_webMusic = {
    .allocBlock = web_AllocBlock,
    .freeBlock = web_FreeBlock,
    .midiOutCount = web_MidiOutCount,
    .midiOutCaps = web_MidiOutCaps,
    .streamOpen = web_StreamOpen,
    .streamPause = web_StreamPause,
    .streamRestart = web_StreamRestart,
    .streamStop = web_StreamStop,
    .streamUnprepare = web_StreamUnprepare,
    .streamClose = web_StreamClose,
    .mixerOpen = web_MixerOpen,
    .mixerDestinations = web_MixerDestinations,
    .mixerDestination = web_MixerLine,
    .mixerSource = web_MixerSource,
    .mixerVolumeControl = web_MixerVolumeControl,
    .mixerSetValue = web_MixerSetValue,
    .mixerClose = web_MixerClose,
};

extern const PlatJoystick g_webJoystick;
const PlatJoystick g_webJoystick = {
    .caps = web_JoyCaps,
    .position = web_JoyPosition,
};

extern const PlatCrash g_webCrash;
const PlatCrash g_webCrash = {
    .install = web_InstallCrash,
    .remove = web_RemoveCrash,
    .codeBase = web_CodeBase,
    .utcNow = web_UtcNow,
    .exitNow = web_ExitNow,
};

extern const PlatProcess g_webProcess;
const PlatProcess g_webProcess = {
    .exit = web_Exit,
    .ending = nullptr,
};
