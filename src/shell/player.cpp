// The player's start-up and main loop.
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
#include "shell/cmdline.h"
#include "input/joystick.h"
#include "input/keys.h"
#include "shell/options.h"
#include "shell/screenshot.h"
#include "shell/window.h"
#include "sys/crash.h"
#include "sys/hooks.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/seek.h"

#include <algorithm>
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
[[maybe_unused]] constexpr unsigned kMmxBit = 1u << 23;   // feature flags of CPUID function 1 (x86)
constexpr uint64_t kSeekShortMs = 5000;   // Left / Right
constexpr uint64_t kSeekLongMs = 60000;   // Down / Up
constexpr uint32_t kClockRate = 120;      // playback-clock units per second
constexpr uint32_t kOsdLong = 3 * kClockRate;       // the position bar after O
constexpr uint32_t kOsdBrief = kClockRate * 3 / 2;  // after a seek, a step, a pause or a volume key
constexpr uint32_t kFullOutput = 256;
constexpr const char* kCannotPlay = "Can not play file";
constexpr uint32_t kIndexBurst = 16;      // frames the seek index decodes ahead at a tick
constexpr uint32_t kSoundStartWait = 3 * kClockRate;   // the longest hold of the clock for a new sound device
constexpr const char* kNameTooLong = "The name chosen is too long: names of 300 bytes and more are not opened.";
constexpr const char* kNoFrame = "ANIMMGR: No Frame in ZMX File\r\n\r\n";

struct Player {
    const char* fileName;      // the name being played
    uint32_t listIndex;        // the command line's entry being played, or played last
    bool listActive;           // the command line's names are being played (until the dialog is used)
    bool fromList;             // the name is the list's entry, not the dialog's or a drop's
    bool paused;
    bool looping;              // the file plays again after its end (not a new file)
    uint32_t indexedAtTick;    // the tick of the seek index's last burst
    bool info;                 // the information overlay is on
    uint32_t volume;           // 0 to 100, kept from one file to the next
    bool muted;
    uint32_t decoded;          // frames decoded since the file was opened (the one shown is decoded - 1)
    char scanned[4096];        // the name whose length and snapshots the seek module holds
    char dropped[4096];        // the name of a file dropped on the window
    uint32_t windowed;         // 1: in the window; kept from one file to the next
    uint32_t scale;            // the window at this many times the picture's size (0: 1x)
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
    disp_SetWindowScale(s_player.scale, opt_Get().smooth);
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
    static constexpr uint8_t kActing[] = {kKeyEsc,   kKeySpace,  kKeyF,     kKeyW,     kKey1,       kKey2,
                                          kKey3,     kKey4,      kKeyQ,     kKeyP,     kKeyLeft,    kKeyRight,
                                          kKeyUp,    kKeyDown,   kKeyPeriod, kKeyComma, kKeyEnter,  kKeyLessGreater,
                                          kKey9,     kKey0,      kKeyM,     kKeyO,     kKeyI,       kKeyS,
                                          kKeyDoubleClick, kKeyDrop};
    for (uint8_t code : kActing)
        if (key_Queued(code)) return true;
    return false;
}

// the seek index reads ahead one burst per tick of the frame timer, while the player waits, so
// that it never takes more than a small share of the processor
void player_IndexAhead() {
    const uint32_t tick = sys_TickCount();
    if (tick == s_player.indexedAtTick) return;
    s_player.indexedAtTick = tick;
    seek_IndexAhead(kIndexBurst);
}

// A new sound device may take a while before it plays at its pace (a sound server sets its
// stream up): meanwhile its play position stands still, and pictures shown on would run ahead of
// their sound, whose records pile up unplayed until they are dropped. The picture is not kept
// waiting for it: after a frame is shown, the clock that paces the next ones is held until the
// device plays (for 3 s at the most, or until a key that acts), and starts afresh from there.
void player_HoldClockForSound() {
    if (audio_DeviceStarted()) return;
    const uint32_t from = sys_ReadClock();
    while (!audio_DeviceStarted() && sys_ReadClock() - from < kSoundStartWait && !player_ActingKeyWaits()) {
        sys_PumpMessages();
        sys_Idle();
    }
    anim_ResetClock();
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
    // while a frame waits for its time, the seek index reads ahead
    anim_SetIdleWork(player_IndexAhead);
}

int player_EntryPoint(int argc, char** argv) {
    player_InstallHooks();
    // --help, --version and wrong use are answered before the window system is touched
    opt_Parse(argc, argv);
    win_RegisterClass();
    s_player.mmx = player_DetectMmx();
    cmd_BuildText(argc, argv, opt_Get().namesFrom);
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

namespace {
// the output volume that the player's volume and mute give
void player_ApplyVolume() {
    audio_SetOutputVolume(s_player.muted ? 0 : s_player.volume * kFullOutput / kOptMaxVolume);
}

// "m:ss", or "h:mm:ss" from an hour on
void player_FormatTime(char* out, size_t size, uint64_t ms) {
    uint64_t s = ms / 1000;
    if (s >= 3600)
        std::snprintf(out, size, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
    else
        std::snprintf(out, size, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
}

// the shown frame's index (0 before the first)
uint32_t player_Shown() { return s_player.decoded ? s_player.decoded - 1 : 0; }

void player_PositionText(char* out, size_t size) {
    char at[24], total[24];
    player_FormatTime(at, sizeof at, seek_FrameTimeMs(player_Shown()));
    player_FormatTime(total, sizeof total, seek_DurationMs());
    std::snprintf(out, size, "%s / %s", at, total);
}

// the texts on screen as they stand now: the position bar and the info overlay follow the picture
void player_RefreshOsd() {
    char text[512];
    if (osd_Showing(OsdSlot::Position)) {
        player_PositionText(text, sizeof text);
        osd_Change(OsdSlot::Position, text);
    }
    if (s_player.info) {
        char position[64];
        player_PositionText(position, sizeof position);
        const SeekLength len = seek_Length();
        const SeekSound sound = seek_Sound();
        char soundText[64];
        if (sound.channels == 0)
            std::snprintf(soundText, sizeof soundText, "no sound");
        else
            std::snprintf(soundText, sizeof soundText, "sound %u Hz, 8-bit, %s", unsigned(sound.rate),
                          sound.channels == 2 ? "stereo" : "mono");
        const uint32_t fpsTimes100 = len.interval ? uint32_t(uint64_t(kClockRate) * 100 / len.interval) : 0;
        std::snprintf(text, sizeof text, "%s\n%u x %u, %u-bit, %u.%02u frames/s\n%s\n%s", s_player.fileName,
                      unsigned(g_picture.width), unsigned(g_picture.height), unsigned(anim_Depth() == 8 ? 8 : 24),
                      unsigned(fpsTimes100 / 100), unsigned(fpsTimes100 % 100), position, soundText);
        osd_Show(OsdSlot::Info, text, 0);
    }
}

void player_ShowPosition(uint32_t forUnits) {
    char text[64];
    player_PositionText(text, sizeof text);
    osd_Show(OsdSlot::Position, text, sys_ReadClock() + forUnits);
}

void player_ShowStatus(const char* text, uint32_t forUnits) {
    osd_Show(OsdSlot::Status, text, forUnits ? sys_ReadClock() + forUnits : 0);
}

void player_ShowVolume() {
    char text[32];
    if (s_player.muted)
        std::snprintf(text, sizeof text, "Muted");
    else
        std::snprintf(text, sizeof text, "Volume %u%%", unsigned(s_player.volume));
    player_ShowStatus(text, kOsdBrief);
}

// shows the frame buffer at once (a seek, a step, a change of what is on screen while paused)
void player_ShowNow(uint8_t* frame) {
    player_RefreshOsd();
    osd_Update(sys_ReadClock());
    player_Present(frame);
}

// the frame size the snapshots are taken at
uint32_t player_FrameSize() { return mem_GetSize(&s_player.frame); }

void player_NoteFrame(uint8_t* frame) { seek_Note(s_player.decoded, frame, player_FrameSize()); }

// decodes one frame forward; false at the end of the file
bool player_DecodeOne(uint8_t*& frame) {
    for (;;) {
        switch (anim_NextFrame(frame)) {
        case AnimResult::SizeChanged:
            frame = player_SetUpDisplay();
            seek_Forget();
            continue;
        case AnimResult::EndOfFile:
        case AnimResult::Failed: return false;   // the default reader ends the program on a fault
        case AnimResult::FrameReady:
            ++s_player.decoded;
            player_NoteFrame(frame);
            return true;
        }
    }
}

// puts the frame of index target on screen exactly as playing to it would, with the sound of that
// place; the clock starts afresh, so no frame is late after it
void player_SeekToFrame(uint8_t*& frame, uint32_t target) {
    const SeekLength len = seek_Length();
    if (len.frames == 0) return;
    if (target >= len.frames) target = len.frames - 1;
    anim_ResetAudio();
    for (;;) {
        SeekOutcome outcome = seek_DecodeTo(target, frame, player_FrameSize(), &s_player.decoded);
        if (outcome != SeekOutcome::SizeChanged) break;
        frame = player_SetUpDisplay();
        seek_Forget();
    }
    player_ShowNow(frame);
    anim_FeedAudio();
    anim_ResetClock();
}

void player_SeekBy(uint8_t*& frame, int64_t deltaMs) {
    // counted in whole frames from the one shown, so that a step of 5 s is always the same frames
    const uint64_t whole = seek_FramesIn(uint64_t(deltaMs < 0 ? -deltaMs : deltaMs));
    int64_t to = int64_t(player_Shown()) + (deltaMs < 0 ? -int64_t(whole) : int64_t(whole));
    if (to < 0) to = 0;
    // shown now, its text follows the frame reached
    player_ShowPosition(kOsdBrief);
    player_SeekToFrame(frame, uint32_t(std::min<int64_t>(to, UINT32_MAX)));
}

void player_SetPaused(bool paused) {
    s_player.paused = paused;
    audio_SetPaused(paused);
    if (paused) {
        player_ShowStatus("Paused", 0);
    } else {
        osd_Hide(OsdSlot::Status);
        // the clock is held: the next frame is due one interval from now, not late
        anim_ResetClock();
    }
    player_ShowPosition(kOsdBrief);
}

// true when Enter, > or < (next: true) has a file of the list to go to
bool player_CanMove(bool next) {
    if (!s_player.listActive) return false;
    if (!s_player.fromList) return true;   // from a dropped file: the list's next, or back to its entry
    return next ? cmd_FileCount() > 1 : s_player.listIndex > 0;
}

// windowed at a whole multiple of the picture's size
void player_SetWindowScale(uint32_t scale) {
    s_player.windowed = 1;
    s_player.scale = scale;
}
}

// a name that cannot be played: why, on stderr and in a box; fatal for the command line's names,
// else the caller goes on (the dialog again, the file that played)
enum class NameCheck { Fatal, WhileSuspended, WhilePlaying };
bool player_CheckName(const char* name, NameCheck mode) {
    const char* why = file_WhyUnplayable(name);
    if (!why) return true;
    char text[4200];
    std::snprintf(text, sizeof text, "%s\n%s\n%s", kCannotPlay, name, why);
    if (mode == NameCheck::Fatal) sys_SetExitCode(1);
    if (mode != NameCheck::WhileSuspended) disp_Suspend();
    plat().dialogs->messageBox(kTitle, text);
    if (mode == NameCheck::Fatal) sys_Exit();
    if (mode == NameCheck::WhilePlaying) disp_Resume();
    return false;
}

void player_Main() {
    player_Init();
    sys_PumpMessages();
    cmd_SetDefaultExtension(0, kDefaultExtension);
    cmd_Parse();
    mis_LoadSetup();
    player_StartSound();
    const PlayerOptions& opt = opt_Get();
    s_player.windowed = opt.windowed ? 1 : 0;
    s_player.scale = opt.scale;
    s_player.volume = opt.volume;
    s_player.muted = opt.mute;
    player_ApplyVolume();
    osd_Init();
    const uint32_t count = cmd_FileCount();
    // every name of the command line is looked at before the first plays, so a typing error ends
    // the program at once instead of after the files before it
    for (uint32_t i = 0; i < count; ++i) player_CheckName(cmd_FileName(i), NameCheck::Fatal);
    bool choose = count == 0;
    s_player.listIndex = 0;
    s_player.listActive = s_player.fromList = !choose;
    if (!choose) s_player.fileName = cmd_FileName(0);
    for (;;) {
        if (choose) {
            disp_Suspend();
            const char* name = player_ChooseFile(kFileDescription, kFileExtension);
            if (!name) sys_Exit();
            // a name that cannot be opened gets the box, and the dialog comes again
            if (!player_CheckName(name, NameCheck::WhileSuspended)) continue;
            disp_Resume();
            disp_HideCursor();
            s_player.fileName = name;
            s_player.listActive = s_player.fromList = false;
            choose = false;
        }
        if (s_player.fromList) player_CheckName(s_player.fileName, NameCheck::Fatal);
        PlayResult result = player_PlayFile(s_player.fileName);
        s_player.looping = result == PlayResult::PlayAgain;
        switch (result) {
        case PlayResult::PlayAgain: break;
        case PlayResult::ChooseAnother:
        case PlayResult::NoFrame:
        case PlayResult::Missing: choose = true; break;
        case PlayResult::Ended:
        case PlayResult::Next:
            // the dialog's file once with --no-loop, then the dialog again
            if (!s_player.listActive) {
                choose = true;
                break;
            }
            // after a dropped file the list goes on after the entry that played before it
            if (s_player.listIndex + 1 < count) {
                ++s_player.listIndex;
            } else if (result == PlayResult::Ended) {
                sys_Exit();   // --no-loop: the last file has been played
            } else {
                s_player.listIndex = 0;
            }
            s_player.fileName = cmd_FileName(s_player.listIndex);
            s_player.fromList = true;
            break;
        case PlayResult::Previous:
            if (s_player.fromList) --s_player.listIndex;   // the keys make sure there is one before
            s_player.fileName = cmd_FileName(s_player.listIndex);
            s_player.fromList = true;
            break;
        case PlayResult::Dropped:
            std::snprintf(s_player.dropped, sizeof s_player.dropped, "%s", key_DroppedName());
            s_player.fileName = s_player.dropped;
            s_player.fromList = false;
            break;
        }
    }
}

PlayResult player_PlayFile(const char* name) {
    if (!file_Exists(name)) return PlayResult::Missing;
    // the length and the snapshots stay while the same file loops
    if (std::strcmp(s_player.scanned, name) != 0) {
        seek_Scan(name);
        std::snprintf(s_player.scanned, sizeof s_player.scanned, "%s", name);
    }
    mem_AllocChunk(&s_player.frame, 0, kFrameAlign, kFrameType, MEM_MUSTSUCCEED);
    mem_Lock(&s_player.frame);
    // a message about the video names it
    sys_SetFatalSubject(name);
    anim_Open(name);
    player_PresentTrueColourAt32();
    uint8_t* frame = player_SetUpDisplay();
    s_player.decoded = 0;
    player_NoteFrame(frame);
    if (s_player.paused) player_SetPaused(false);
    // --start places a file's first round; its loops start from the beginning
    const uint64_t startMs = opt_Get().startMs;
    if (startMs > 0 && !s_player.looping) player_SeekToFrame(frame, seek_FrameAt(startMs));
    PlayResult result = PlayResult::PlayAgain;
    for (bool playing = true; playing;) {
        if (!s_player.paused) {
            if (!player_DecodeOne(frame)) {
                // a file without a frame would be opened again and again, never reading a key (a
                // frame a seek showed counts)
                if (s_player.decoded == 0) result = PlayResult::NoFrame;
                else if (opt_Get().noLoop) result = PlayResult::Ended;
                playing = false;
                continue;
            }
            player_RefreshOsd();
            osd_Update(sys_ReadClock());
            anim_ShowFrame(frame);
            player_HoldClockForSound();
        } else {
            // paused: the picture stays; it is shown again only when the texts over it change
            sys_PumpMessages();
            player_RefreshOsd();
            if (osd_Update(sys_ReadClock())) player_Present(frame);
            player_IndexAhead();
            sys_Idle();
        }
        KeyEvent ev;
        if (!key_Read(&ev)) continue;
        const bool shift = ev.mods & kModShift;
        switch (ev.code) {
        case kKeyEsc:
            result = PlayResult::ChooseAnother;
            playing = false;
            break;
        case kKeySpace:
            anim_Open(name);
            player_PresentTrueColourAt32();
            frame = player_SetUpDisplay();
            s_player.decoded = 0;
            break;
        case kKeyF:
        case kKeyW:
            s_player.windowed = ev.code == kKeyW;
            s_player.scale = 0;
            frame = player_SetUpDisplay(true);
            if (s_player.paused) player_ShowNow(frame);
            break;
        case kKeyDoubleClick:
            s_player.windowed = !s_player.windowed;
            frame = player_SetUpDisplay(true);
            if (s_player.paused) player_ShowNow(frame);
            break;
        case kKey1:
        case kKey2:
        case kKey3:
        case kKey4:
            player_SetWindowScale(uint32_t(ev.code - kKey1 + 1));
            frame = player_SetUpDisplay(true);
            if (s_player.paused) player_ShowNow(frame);
            break;
        case kKeyQ: sys_Exit();
        case kKeyP: player_SetPaused(!s_player.paused); break;
        case kKeyLeft: player_SeekBy(frame, -int64_t(kSeekShortMs)); break;
        case kKeyRight: player_SeekBy(frame, int64_t(kSeekShortMs)); break;
        case kKeyDown: player_SeekBy(frame, -int64_t(kSeekLongMs)); break;
        case kKeyUp: player_SeekBy(frame, int64_t(kSeekLongMs)); break;
        case kKeyPeriod:
            if (shift) {
                if (player_CanMove(true)) result = PlayResult::Next, playing = false;
            } else if (s_player.paused && player_DecodeOne(frame)) {
                anim_ForgetPendingAudio();   // a step shows the picture; its sound would play at the resume
                player_ShowPosition(kOsdBrief);
                player_ShowNow(frame);
            }
            break;
        case kKeyComma:
            if (shift) {
                if (player_CanMove(false)) result = PlayResult::Previous, playing = false;
            } else if (s_player.paused && s_player.decoded > 1) {
                player_SeekToFrame(frame, s_player.decoded - 2);
                anim_ResetAudio();
                player_ShowPosition(kOsdBrief);
                player_ShowNow(frame);
            }
            break;
        case kKeyEnter:
            if (player_CanMove(true)) result = PlayResult::Next, playing = false;
            break;
        case kKeyLessGreater:
            if (player_CanMove(shift)) result = shift ? PlayResult::Next : PlayResult::Previous, playing = false;
            break;
        case kKey9:
        case kKey0:
            if (ev.code == kKey0)
                s_player.volume = std::min(kOptMaxVolume, s_player.volume + kOptVolumeStep);
            else
                s_player.volume = s_player.volume >= kOptVolumeStep ? s_player.volume - kOptVolumeStep : 0;
            s_player.muted = false;
            player_ApplyVolume();
            player_ShowVolume();
            player_ShowPosition(kOsdBrief);
            break;
        case kKeyM:
            s_player.muted = !s_player.muted;
            player_ApplyVolume();
            player_ShowVolume();
            player_ShowPosition(kOsdBrief);
            break;
        case kKeyO: player_ShowPosition(kOsdLong); break;
        case kKeyI:
            s_player.info = !s_player.info;
            if (!s_player.info) osd_Hide(OsdSlot::Info);
            if (s_player.paused) player_ShowNow(frame);
            break;
        case kKeyS:
            if (scr_Save(frame)) {
                char text[64];
                std::snprintf(text, sizeof text, "Saved %s", scr_LastName());
                player_ShowStatus(text, kOsdBrief);
                if (s_player.paused) player_ShowNow(frame);
            }
            break;
        case kKeyDrop:
            // a name that cannot be played gets its box, and the file goes on
            if (player_CheckName(key_DroppedName(), NameCheck::WhilePlaying)) {
                result = PlayResult::Dropped;
                playing = false;
            } else {
                anim_ResetClock();
            }
            break;
        default: break;
        }
    }
    if (s_player.paused) player_SetPaused(false);
    osd_Hide(OsdSlot::Position);
    osd_Hide(OsdSlot::Status);
    osd_Update(sys_ReadClock());
    player_StopSound();
    anim_Close();
    sys_SetFatalSubject(nullptr);
    mem_Free(&s_player.frame);
    disp_Refresh();
    if (result == PlayResult::NoFrame) {
        disp_Suspend();
        plat().dialogs->messageBox(kTitle, kNoFrame);
    }
    return result;
}
