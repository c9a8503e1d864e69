// The player's start-up and main loop: the command line's names, then the dialog's, each played
// by the per-file loop (shell/play_file.cpp) until the dialog is cancelled.
#include "shell/player.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "display/display.h"
#include "display/osd.h"
#include "files/file.h"
#include "memory/memory.h"
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "platform/plat_process.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "shell/actions.h"
#include "shell/bindings.h"
#include "shell/cmdline.h"
#include "shell/commands.h"
#include "shell/file_list.h"
#include "input/joystick.h"
#include "input/keys.h"
#include "shell/options.h"
#include "shell/playback.h"
#include "shell/resume.h"
#include "shell/speed.h"
#include "shell/volume.h"
#include "shell/window.h"
#include "sys/crash.h"
#include "sys/hooks.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "text/quote.h"
#include "video/anim.h"

#include <cstdio>
#include <cstring>
#include <string>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
constexpr const char* kFileDescription = "Zentrovia Video Files";
constexpr const char* kFileExtension = "ZMX";
constexpr const char* kDefaultExtension = ".ZMX";
constexpr const char* kTimerFailed = "Timer Failed to Init";
constexpr const char* kNoMemory = "Not enough memory to run %s";
constexpr size_t kNameSize = 300;
[[maybe_unused]] constexpr unsigned kMmxBit = 1u << 23;   // feature flags of CPUID function 1 (x86)
constexpr const char* kNameTooLong = "The name chosen is too long: names of 300 bytes and more are not opened.";

struct Player {
    uint32_t mmx;
    char chosen[kNameSize];    // the dialog's name buffer: keeps the last name chosen
    char filterText[64];
    char filterPattern[16];
} s_player;

uint32_t player_DetectMmx() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks first that the identification instruction exists
    if (__get_cpuid(1, &a, &b, &c, &d)) return (d & kMmxBit) ? 1 : 0;
#endif
    return 0;
}

// once per tick change: the sound, then the remotes read what came (and only queue it)
void player_ServiceTick() {
    audio_Service();
    cmd_PollRemotes();
}

void player_ExitHook() {
    cmd_EndRemotes();
    // Q, a close or a termination request keeps where the file was left; a failure does not, since
    // the same place could fail again
    if (sys_ExitCode() == 0) play_KeepPosition();
    audio_DeviceClose();
    disp_Shutdown();
}

// the dialog, like the system's, adds the default extension to a name typed without one
void player_AddDefaultExtension(char* name, size_t size, const char* extension) {
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (std::strchr(base, '.')) return;
    size_t len = std::strlen(name);
    if (len + 1 + std::strlen(extension) < size) std::snprintf(name + len, size - len, ".%s", extension);
}
}

DecodeForm player_DisplayForm() { return play_DisplayForm(); }

uint32_t player_HasMmx() { return s_player.mmx; }

void player_InstallHooks() {
    sys_InstallHooks({
        .handleMessage = win_WindowProc,
        .serviceTick = player_ServiceTick,
        .timerTick = key_AdvanceHeld,
        .beforeReport = disp_Suspend,
        .freeMemory = mem_FreeAll,
        .releaseMemory = mem_ReleaseArena,
    });
    key_SetPollRoutine(joy_Poll);
    anim_SetSink({
        .pictureChanged = disp_Centre,
        .paletteChanged = disp_SetPalette,
        .present = play_Present,
    });
    anim_SetWaitBreak(act_KeyWaits);
    // while a frame waits for its time, the seek index reads ahead
    anim_SetIdleWork(play_IndexAhead);
}

int player_EntryPoint(int argc, char** argv) {
    player_InstallHooks();
    // --help, --version and wrong use are answered before the window system is touched
    opt_Parse(argc, argv);
    win_RegisterClass();
    s_player.mmx = player_DetectMmx();
    cmd_BuildText(argc, argv, opt_Get().namesFrom);
    // every name of the command line is looked at before the window is shown, so that a typing
    // error ends the program with its box alone, not over an empty window and not after the
    // files before it
    cmd_SetDefaultExtension(0, kDefaultExtension);
    cmd_Parse();
    list_Prepare();
    mis_ResetSettings();
    if (!win_CreateWindow(PlatShow::Normal)) {
        // over a plain terminal session there is no window system: say so instead of ending silently
        std::fprintf(stderr, "%s: cannot create the main window: %s\n", kTitle,
                     text_Quote(plat().window->lastError(), QuoteStyle::Message).c_str());
        plat().process->exit(1);
    }
    sys_SetAppActive(1);
    sys_ShowCursor();
    // without its event the playback clock would never move and every pacing wait would last for ever
    if (!sys_StartTimer()) sys_SoftwareError(kTimerFailed);
    sys_RunUnderCrashHook(player_Main);
}

void player_Init() {
    if (!mem_SetupArena()) {
        char text[128];
        std::snprintf(text, sizeof text, kNoMemory, kTitle);
        sys_SetExitCode(1);
        plat().dialogs->messageBox(kTitle, text);
        sys_Exit();
    }
    key_Reset();
    file_Init();
    sys_PumpMessages();
    sys_SetExitHook(player_ExitHook);
    file_SetErrorsFatal(1);
    disp_Init();
    sys_PumpMessages();
}

const char* player_ChooseFile(const char* description, const char* extension) {
    sys_ShowCursor();
    std::snprintf(s_player.filterText, sizeof s_player.filterText, "%s (*.%s)", description, extension);
    std::snprintf(s_player.filterPattern, sizeof s_player.filterPattern, "*.%s", extension);
    PlatFileFilter filter{s_player.filterText, s_player.filterPattern};
    PlatDialogResult result = plat().dialogs->openFile(filter, s_player.chosen, kNameSize);
    // no dialog to be had, or an answer too long for the name buffer: a failure, not a cancel
    if (result == PlatDialogResult::Failed) sys_SetExitCode(1);
    if (result == PlatDialogResult::TooLong) {
        sys_SetExitCode(1);
        plat().dialogs->messageBox(kTitle, kNameTooLong);
    }
    if (result != PlatDialogResult::Chosen) return nullptr;
    player_AddDefaultExtension(s_player.chosen, kNameSize, extension);
    return s_player.chosen;
}

void player_Main() {
    player_Init();
    sys_PumpMessages();
    mis_LoadSetup();
    const PlayerOptions& opt = opt_Get();
    // no sound device at all
    if (opt.noAudio) g_setup.outputMode = 0;
    audio_StartUp();
    play_InitPresentation(opt.windowed, opt.scale);
    if (opt.hasGeometry) disp_SetWindowGeometry(opt.geoW, opt.geoH, opt.hasGeoPos, opt.geoX, opt.geoY);
    vol_Init(opt.volume, opt.mute);
    spd_Set(opt.speed);
    if (opt.resume) {
        play_SetResumeSource(resume_PositionOf);
        play_SetKeeper([](const char* name, uint64_t ms) { resume_Keep(name, ms); });
    }
    osd_Init();
    if (!opt.noConfig && !opt_ConfigDir().empty()) bind_Load(opt_ConfigDir() + "/input.conf");
    if (!cmd_StartRemotes() && !opt.ipcServer.empty())
        std::fprintf(stderr, "zmxplay: --input-ipc-server: this build has no JSON socket\n");
    bool choose = !list_Start();
    for (;;) {
        if (choose) {
            play_Release(true);
            disp_Suspend();
            const char* name = player_ChooseFile(kFileDescription, kFileExtension);
            if (!name) sys_Exit();
            // a name that cannot be opened gets the box, and the dialog comes again
            if (!list_CheckName(name, NameCheck::WhileSuspended)) continue;
            disp_Resume();
            disp_HideCursor();
            list_Chose(name);
            choose = false;
        }
        if (list_FromList()) list_CheckName(list_Name(), NameCheck::Fatal);
        const PlayResult result = player_PlayFile(list_Name());
        // the dialog offers the name played last, wherever it came from
        if (list_Name() != s_player.chosen && std::strlen(list_Name()) < kNameSize)
            std::snprintf(s_player.chosen, kNameSize, "%s", list_Name());
        switch (list_After(result)) {
        case ListNext::Play: break;
        case ListNext::Choose: choose = true; break;
        case ListNext::End:
            play_Release(true);
            sys_Exit();
        }
    }
}
