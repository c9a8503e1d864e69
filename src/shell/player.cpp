// The player's start-up and main loop.
#include "shell/player.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "display/display.h"
#include "files/file.h"
#include "memory/memory.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "shell/cmdline.h"
#include "input/joystick.h"
#include "input/keys.h"
#include "sys/crash.h"
#include "sys/hooks.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "shell/window.h"
#include "video/anim.h"

#include <cstdio>
#include <cstring>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
constexpr const char* kFileDescription = "Zentrovia Video Files";
constexpr const char* kFileExtension = "ZMX";
constexpr const char* kDefaultExtension = ".ZMX";
constexpr const char* kTimerFailed = "Timer Failed to Init";
constexpr const char* kNoMemory = "Not enough memory to run %s";
constexpr uint32_t kFrameType = mem_Tag("zmxb");
constexpr uint32_t kFrameAlign = 4;
constexpr uint32_t kReadAhead = 65536;
constexpr size_t kNameSize = 300;
constexpr unsigned kMmxBit = 1u << 23;   // feature flags of CPUID function 1
constexpr const char* kNameTooLong = "The name chosen is too long: names of 300 bytes and more are not opened.";
constexpr const char* kNoFrame = "ANIMMGR: No Frame in ZMX File\r\n\r\n";

struct Player {
    const char* fileName;      // the name being played
    uint32_t windowed;         // 1: in the window; kept from one file to the next
    MemPtr frame;              // the frame buffer, "zmxb"
    uint32_t mmx;
    uint32_t promotedHeader;   // the reader's header count when true colour was last promoted to 32 bits
    bool promoted;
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

void player_ExitHook() {
    audio_DeviceClose();
    disp_Shutdown();
}

// the sound and music start-up: mixer channels silenced, device opened, MIDI devices listed
void player_StartSound() {
    audio_StartUp();
}

// the video's sound output around every display set-up and at the end of a file
void player_StopSound() {
    audio_Stop();
}
void player_StartSoundOutput() {
    audio_Start();
}

// the dialog, like the system's, adds the default extension to a name typed without one
void player_AddDefaultExtension(char* name, size_t size, const char* extension) {
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (std::strchr(base, '.')) return;
    size_t len = std::strlen(name);
    if (len + 1 + std::strlen(extension) < size) std::snprintf(name + len, size - len, ".%s", extension);
}

// the depth asked of the display: the video's own, or 32 for true colour until a header is met
// after the open
uint32_t player_PresentDepth() {
    bool promoted = s_player.promoted && s_player.promotedHeader == anim_HeaderCount() && anim_Depth() == 24;
    return promoted ? 32 : anim_Depth();
}

// display set-up for the current picture: the frame buffer gets the display's frame size and is
// cleared; a change of presentation alone (F, W) keeps the picture, since a frame repaints only
// the blocks that changed and a cleared buffer would show black until the video came round
uint8_t* player_SetUpDisplay(bool keepPicture = false) {
    player_StopSound();
    disp_SetMode(g_picture.width, g_picture.height, player_PresentDepth(), uint32_t(g_setup.pageFlip),
                 s_player.windowed);
    anim_SetOutputForm(player_DisplayForm());
    keepPicture = keepPicture && mem_GetSize(&s_player.frame) == g_disp.frameSize;
    mem_Unlock(&s_player.frame);
    mem_Resize(&s_player.frame, g_disp.frameSize);
    mem_Lock(&s_player.frame);
    uint8_t* frame = static_cast<uint8_t*>(s_player.frame);
    if (!keepPicture) std::memset(frame, 0, g_disp.frameSize);
    disp_Centre(g_picture.width, g_picture.height);
    anim_ReadAhead(kReadAhead);
    player_StartSoundOutput();
    anim_ResetClock();
    return frame;
}

// the keys the main loop acts on: a long wait for a frame ends for them
bool player_ActingKeyWaits() {
    return key_Queued(kKeyEsc) || key_Queued(kKeySpace) || key_Queued(kKeyF) || key_Queued(kKeyW);
}

// after an open, true-colour video is presented with 32-bit pixels
void player_PresentTrueColourAt32() {
    s_player.promoted = anim_Depth() == 24;
    s_player.promotedHeader = anim_HeaderCount();
}
}

DecodeForm player_DisplayForm() {
    return {
        .depth = g_disp.depth,
        .red = {g_disp.red.shift, g_disp.red.bits},
        .green = {g_disp.green.shift, g_disp.green.bits},
        .blue = {g_disp.blue.shift, g_disp.blue.bits},
    };
}

uint32_t player_HasMmx() { return s_player.mmx; }

namespace {
void player_Present(const uint8_t* frame) {
    disp_Blit(frame);
    disp_Flip();
}
}

void player_InstallHooks() {
    sys_InstallHooks({
        .handleMessage = win_WindowProc,
        .serviceTick = audio_Service,
        .timerTick = key_AdvanceHeld,
        .beforeReport = disp_Suspend,
        .freeMemory = mem_FreeAll,
        .releaseMemory = mem_ReleaseArena,
    });
    key_SetPollRoutine(joy_Poll);
    anim_SetSink({
        .pictureChanged = disp_Centre,
        .paletteChanged = disp_SetPalette,
        .present = player_Present,
    });
    anim_SetWaitBreak(player_ActingKeyWaits);
}

int player_EntryPoint(int argc, char** argv) {
    player_InstallHooks();
    win_RegisterClass();
    s_player.mmx = player_DetectMmx();
    cmd_BuildText(argc, argv);
    mis_ResetSettings();
    if (!win_CreateWindow(PlatShow::Normal)) {
        // over a plain terminal session there is no window system: say so instead of ending silently
        std::fprintf(stderr, "%s: cannot create the main window: %s\n", kTitle, plat().window->lastError());
        plat().process->exit(1);
    }
    g_win.appActive = 1;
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
    cmd_SetDefaultExtension(0, kDefaultExtension);
    cmd_Parse();
    mis_LoadSetup();
    player_StartSound();
    s_player.windowed = 0;
    bool choose = cmd_FileName(0)[0] == '\0';
    if (!choose) s_player.fileName = cmd_FileName(0);
    for (;;) {
        if (choose) {
            disp_Suspend();
            const char* name = player_ChooseFile(kFileDescription, kFileExtension);
            if (!name) sys_Exit();
            disp_Resume();
            disp_HideCursor();
            s_player.fileName = name;
        }
        // a name that does not exist goes back to the dialog instead of being tried for ever
        choose = player_PlayFile(s_player.fileName) != PlayResult::PlayAgain;
    }
}

PlayResult player_PlayFile(const char* name) {
    if (!file_Exists(name)) return PlayResult::Missing;
    mem_AllocChunk(&s_player.frame, 0, kFrameAlign, kFrameType, MEM_MUSTSUCCEED);
    mem_Lock(&s_player.frame);
    anim_Open(name);
    player_PresentTrueColourAt32();
    uint8_t* frame = player_SetUpDisplay();
    PlayResult result = PlayResult::PlayAgain;
    uint32_t framesThisRound = 0;
    for (bool playing = true; playing;) {
        switch (anim_NextFrame(frame)) {
        case AnimResult::SizeChanged: frame = player_SetUpDisplay(); continue;
        case AnimResult::EndOfFile:
            // a file without a frame would be opened again and again, never reading a key
            if (framesThisRound == 0) result = PlayResult::NoFrame;
            playing = false;
            continue;
        case AnimResult::FrameReady: break;
        }
        ++framesThisRound;
        anim_ShowFrame(frame);
        KeyEvent ev;
        if (!key_Read(&ev)) continue;
        switch (ev.code) {
        case kKeyEsc:
            result = PlayResult::ChooseAnother;
            playing = false;
            break;
        case kKeySpace:
            framesThisRound = 0;
            anim_Open(name);
            player_PresentTrueColourAt32();
            frame = player_SetUpDisplay();
            break;
        case kKeyF:
        case kKeyW:
            s_player.windowed = ev.code == kKeyW;
            frame = player_SetUpDisplay(true);
            break;
        default: break;
        }
    }
    player_StopSound();
    anim_Close();
    mem_Free(&s_player.frame);
    disp_Refresh();
    if (result == PlayResult::NoFrame) {
        disp_Suspend();
        plat().dialogs->messageBox(kTitle, kNoFrame);
    }
    return result;
}
