#include "engine_reset.h"

#include "paths.h"

#include "input/joystick.h"
#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/sound.h"
#include "audio/sound_device.h"
#include "display/display.h"
#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "shell/cmdline.h"
#include "input/keys.h"
#include "sys/pump.h"
#include "sys/crash.h"
#include "sys/dump.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/decode.h"

bool test_ResetEngine(const EngineReset& options) {
    plat_Select("headless");
    // the shell
    cmd_ResetForTest();
    sys_WindowResetForTest();
    key_Reset();
    // the video reader, its sound track and its decoders
    anim_ResetForTest();
    anim_AudioResetForTest();
    // sound, music and the joystick
    audio_DeviceResetForTest();
    audio_MixerResetForTest();
    audio_SoundResetForTest();
    music_ResetForTest();
    joy_ResetForTest();
    // the display and its palettes
    disp_ResetForTest();
    pal_ResetForTest();
    // setup, files and memory
    mis_ResetForTest();
    g_setup = SetupSettings{};
    mem_ResetForTest();
    if (options.arena && !mem_SetupArena()) return false;
    file_ResetForTest();
    // the ground layer
    crash_ResetForTest();
    dump_ResetForTest();
    // a dump the test did not ask for (an arena run out) goes to the test process's folder, never
    // into the folder the tests were started in
    dump_SetFileName((test_ProcessDir() + "/SYSDUMP.TXT").c_str());
    sys_TimerResetForTest();
    sys_ResetForTest();
    // the backend last: the resets above may have reached it
    hl_SoundResetForTest();
    hl_ResetForTest(options.script);
    return true;
}

bool test_ResetReader() {
    if (!test_ResetEngine({.arena = true})) return false;
    file_SetErrorsFatal(1);
    return true;
}
