// The file being played. Its frame buffer is a chunk of the arena ("zmxb"), locked but while a
// display set-up resizes it; the reader decodes into it in place and the display reads it.
#include "shell/playback.h"

#include "audio/sound_device.h"
#include "display/display.h"
#include "display/osd.h"
#include "memory/memory.h"
#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "shell/events.h"
#include "shell/options.h"
#include "shell/screen_texts.h"
#include "sys/pump.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/seek.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kFrameType = mem_Tag("zmxb");
constexpr uint32_t kFrameAlign = 4;
constexpr uint32_t kReadAhead = 65536;
constexpr uint32_t kIndexBurst = 16;      // frames the seek index decodes ahead at a tick
constexpr const char* kNoFrameText = "ANIMMGR: No Frame in ZMX File\r\n\r\n";

struct Playback {
    const char* name;          // the name being played
    MemPtr frame;              // the frame buffer, "zmxb"
    uint32_t decoded;          // frames decoded since the file was opened (the one shown is decoded - 1)
    bool paused;
    bool finished;             // the per-file loop ends after the key being acted on
    PlayResult result;
    uint32_t indexedAtTick;    // the tick of the seek index's last burst
    char scanned[4096];        // the name whose length and snapshots the seek module holds
    uint32_t windowed;         // 1: in the window; kept from one file to the next
    uint32_t scale;            // the window at this many times the picture's size (0: 1x)
    uint32_t presentDepth;     // the bits per pixel the frames are decoded and shown at: 8, 24 or 32
    // what the last display set-up asked for: a round that would ask the same goes on without one
    struct SetUp {
        uint32_t width, height, depth, windowed, scale;
        bool smooth;
        bool operator==(const SetUp&) const = default;
    } setUp;
    // between two files: the frame buffer is kept and the screen still shows its last picture,
    // until the next file's set-up is known
    bool held;
    bool heldAtEnd;            // the file before came to its end (its last frame is owed its time)
    uint32_t heldDue;          // the playback-clock value the last frame was due at
    uint32_t heldInterval;     // and its interval
    uint32_t endFrame;         // the first frame not shown (--end, --length); kNoFrame: the file's end
    bool atEnd;                // the end was reached (paused on the last frame with --keep-open)
    uint32_t abA, abB;         // the A-B loop: frames A to B - 1 loop; kNoFrame: not set
    bool abWaitingForB;        // L set A only
    PlayResumeAt resumeAt;     // where a file was left, kept from an earlier run
    PlayKeep keeper;           // keeps where a file is left
    bool keepNothing;          // Shift+Q
    bool open;                 // a file is open (between play_Open and play_Close)
} s_play;

constexpr uint32_t kNoFrame = ~0u;

// the first frame that starts at ms or later
uint32_t play_FirstFrameFrom(uint64_t ms) {
    const uint32_t at = seek_FrameAt(ms);
    if (seek_FrameTimeMs(at) >= ms) return at;
    return at + 1 < seek_Length().frames ? at + 1 : seek_Length().frames;
}

// the video's sound output around every display set-up and at the end of a file
void play_StopSound() { audio_Stop(); }
void play_StartSound() { audio_Start(); }

// after an open, true-colour video is presented with 32-bit pixels; after a header of another size
// or depth, at the video's own depth (8 or 24)
void play_PresentTrueColourAt32() { s_play.presentDepth = anim_Depth() == 24 ? 32 : anim_Depth(); }

uint32_t play_PresentDepth() { return s_play.presentDepth; }

// the form the reader decodes 24-bit frames in for a frame buffer of that depth
DecodeForm play_FormFor(uint32_t depth) {
    if (depth == g_disp.depth) return play_DisplayForm();
    if (depth >= 24) return {.depth = depth, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};
    return {.depth = depth};
}

// what a display set-up for the current picture would ask for
Playback::SetUp play_SetUpWanted() {
    return {g_picture.width, g_picture.height, play_PresentDepth(), s_play.windowed, s_play.scale, opt_Get().smooth};
}

// display set-up for the current picture: the frame buffer gets the display's frame size and is
// cleared; a change of presentation alone (F, W) keeps the picture, since a frame repaints only
// the blocks that changed and a cleared buffer would show black until the video came round
void play_SetUpDisplay(bool keepPicture = false) {
    play_StopSound();
    s_play.setUp = play_SetUpWanted();
    disp_SetWindowScale(s_play.scale, opt_Get().smooth);
    disp_SetMode(g_picture.width, g_picture.height, play_PresentDepth(), uint32_t(g_setup.pageFlip), s_play.windowed);
    anim_SetOutputForm(play_DisplayForm());
    keepPicture = keepPicture && mem_GetSize(&s_play.frame) == g_disp.frameSize;
    mem_Unlock(&s_play.frame);
    mem_Resize(&s_play.frame, g_disp.frameSize);
    mem_Lock(&s_play.frame);
    if (!keepPicture) std::memset(play_Frame(), 0, g_disp.frameSize);
    disp_Centre(g_picture.width, g_picture.height);
    anim_ReadAhead(kReadAhead);
    play_StartSound();
    anim_ResetClock();
}

// a file (or the same one again) that the display is set up for already: the screen keeps the
// last picture until the first frame comes, the sound plays on, and after the end of a file the
// frames go on at their pace, so a loop shows no background between its rounds
void play_GoOnFromHeld() {
    s_play.held = false;
    anim_SetOutputForm(play_DisplayForm());
    // the frames build on a cleared buffer, as after a set-up; the screen shows what it showed
    std::memset(play_Frame(), 0, mem_GetSize(&s_play.frame));
    disp_Centre(g_picture.width, g_picture.height);
    anim_ReadAhead(kReadAhead);
    if (s_play.heldAtEnd)
        anim_SetDueTime(s_play.heldDue + s_play.heldInterval - anim_Interval());
    else
        anim_ResetClock();
}

// shows the frame buffer at once (a seek, a step, a change of what is on screen while paused)
void play_ShowNow() {
    txt_Refresh(play_Shown());
    osd_Update(sys_ReadClock());
    play_Present(play_Frame());
}

// the frame size the snapshots are taken at
uint32_t play_FrameSize() { return mem_GetSize(&s_play.frame); }

void play_NoteFrame() { seek_Note(s_play.decoded, play_Frame(), play_FrameSize()); }

// decodes one frame forward; false at the end of the file
bool play_DecodeOne() {
    for (;;) {
        switch (anim_NextFrame(play_Frame())) {
        case AnimResult::SizeChanged:
            s_play.presentDepth = anim_Depth();
            play_SetUpDisplay();
            continue;
        case AnimResult::EndOfFile:
        case AnimResult::Failed: return false;   // the default reader ends the program on a fault
        case AnimResult::FrameReady:
            ++s_play.decoded;
            play_NoteFrame();
            return true;
        }
    }
}

// the frame buffer sized for a picture at depth bits per pixel and cleared, and the reader's 24-bit
// frames decoded in that form; a seek does this for each part of the file it passes, and sets the
// display up once, for the part it comes to
void play_PrepareFrame(uint32_t width, uint32_t height, uint32_t depth) {
    s_play.presentDepth = depth;
    anim_SetOutputForm(play_FormFor(depth));
    const uint32_t size = width * height * (depth / 8);
    mem_Unlock(&s_play.frame);
    mem_Resize(&s_play.frame, size);
    mem_Lock(&s_play.frame);
    std::memset(play_Frame(), 0, size);
}

// puts the frame of index target on screen exactly as playing to it would, with the sound of that
// place; the clock starts afresh, so no frame is late after it
void play_SeekToFrame(uint32_t target) {
    const SeekLength len = seek_Length();
    if (len.frames == 0) return;
    if (target >= len.frames) target = len.frames - 1;
    // the sound of the place left stops (also what the stretcher holds); the ring keeps its place,
    // so that its slots go on as they would
    anim_SilenceAudio();
    audio_ResetStretcher();
    for (;;) {
        SeekOutcome outcome = seek_DecodeTo(target, play_Frame(), play_FrameSize(), &s_play.decoded);
        if (outcome == SeekOutcome::SizeChanged) {
            play_PrepareFrame(g_picture.width, g_picture.height, anim_Depth());
            continue;
        }
        if (outcome == SeekOutcome::FrameSize) {
            const SeekFrameNeed need = seek_NeededFrame();
            play_PrepareFrame(need.width, need.height, need.depth);
            if (play_FrameSize() == need.frameSize) continue;
        }
        break;
    }
    if (play_SetUpWanted() != s_play.setUp) play_SetUpDisplay(true);
    play_ShowNow();
    anim_FeedAudio();
    anim_ResetClock();
    event_Emit("seek");
    event_Emit("playback-restart");
}

// the texts learn where the A-B loop's ends are (in ms), or that they are not set
void play_TellLoop() {
    txt_SetLoop(s_play.abA == kNoFrame ? kOsdNoMark : seek_FrameTimeMs(s_play.abA),
                s_play.abB == kNoFrame ? kOsdNoMark : seek_FrameTimeMs(s_play.abB));
}

void play_SetPaused(bool paused) {
    s_play.paused = paused;
    event_Emit(paused ? "pause" : "unpause");
    audio_SetPaused(paused);
    txt_SetExact(paused);
    if (paused) {
        txt_ShowStatus("Paused", 0);
    } else {
        txt_HideStatus();
        // the clock is held: the next frame is due one interval from now, not late
        anim_ResetClock();
    }
    txt_ShowPosition(play_Shown(), kTextBrief);
}
}

void play_InitPresentation(bool windowed, uint32_t scale) {
    s_play.windowed = windowed ? 1 : 0;
    s_play.scale = scale;
}

void play_Open(const char* name, bool looping) {
    s_play.name = name;
    s_play.open = true;
    s_play.finished = false;
    s_play.result = PlayResult::PlayAgain;
    txt_SetFileName(name);
    // the length and the snapshots stay while the same file loops
    if (std::strcmp(s_play.scanned, name) != 0) {
        seek_Scan(name);
        std::snprintf(s_play.scanned, sizeof s_play.scanned, "%s", name);
    }
    // a frame buffer kept from the file before stays where it is, below the reader's chunks
    if (!s_play.held) {
        mem_AllocChunk(&s_play.frame, 0, kFrameAlign, kFrameType, MEM_MUSTSUCCEED);
        mem_Lock(&s_play.frame);
    }
    // a message about the video names it
    sys_SetFatalSubject(name);
    anim_Open(name);
    play_PresentTrueColourAt32();
    if (s_play.held && play_SetUpWanted() == s_play.setUp) {
        play_GoOnFromHeld();
    } else {
        play_Release(false);
        play_SetUpDisplay();
    }
    s_play.decoded = 0;
    s_play.atEnd = false;
    play_NoteFrame();
    if (s_play.paused) play_SetPaused(false);
    const PlayerOptions& opt = opt_Get();
    if (!looping) {
        s_play.abA = opt.hasAbA ? seek_FrameAt(opt.abAMs) : kNoFrame;
        s_play.abB = opt.hasAbA && opt.hasAbB ? play_FirstFrameFrom(opt.abBMs) : kNoFrame;
        if (s_play.abA != kNoFrame && s_play.abB != kNoFrame && s_play.abB <= s_play.abA) s_play.abB = kNoFrame;
        s_play.abWaitingForB = s_play.abA != kNoFrame && s_play.abB == kNoFrame;
        play_TellLoop();
    }
    // --start places a file's first round (or where it was left, when it is kept); its loops
    // start from the beginning
    uint64_t startMs = looping ? 0 : opt.startMs;
    bool resumed = false;
    if (!looping && startMs == 0 && s_play.resumeAt) {
        const int64_t at = s_play.resumeAt(name);
        if (at > 0) {
            startMs = uint64_t(at);
            resumed = true;
        }
    }
    s_play.endFrame = kNoFrame;
    if (opt.hasEnd) s_play.endFrame = play_FirstFrameFrom(opt.endMs);
    if (opt.hasLength) s_play.endFrame = std::min(s_play.endFrame, play_FirstFrameFrom(startMs + opt.lengthMs));
    if (startMs > 0) play_SeekToFrame(seek_FrameAt(startMs));
    if (resumed) txt_ShowResumed(play_Shown());
    // a loop's next round is the same file going on, not a file loaded
    if (!looping) event_Emit("file-loaded");
    event_Emit("playback-restart");
}

// the reader has come to where the file ends for the player: its end, --end or --length
bool play_AtEnd() { return s_play.endFrame != kNoFrame && s_play.decoded >= s_play.endFrame; }

// the file's end: --keep-open pauses on the last frame; else the next round, file or the end
PlayStep play_Ended() {
    s_play.atEnd = true;
    if (opt_Get().keepOpen && s_play.decoded > 0) {
        if (!s_play.paused) play_SetPaused(true);
        return PlayStep::Paused;
    }
    // a file without a frame would be opened again and again, never reading a key (a
    // frame a seek showed counts)
    if (s_play.decoded == 0) play_Finish(PlayResult::NoFrame);
    else if (opt_Get().noLoop || opt_Get().loopPlaylist) play_Finish(PlayResult::Ended);
    else play_Finish(PlayResult::PlayAgain);
    return PlayStep::Finished;
}

// the A-B loop's end was reached by playing: the last frame of the section keeps its time, then A
bool play_LoopBack() {
    if (s_play.abB == kNoFrame || s_play.decoded != s_play.abB || s_play.abA >= s_play.abB) return false;
    anim_HoldFrame(anim_DueTime(), anim_Interval());
    play_SeekToFrame(s_play.abA);
    return true;
}

PlayStep play_Advance() {
    if (s_play.paused) {
        // paused: the picture stays; it is shown again only when the texts over it change
        sys_PumpMessages();
        txt_Refresh(play_Shown());
        if (osd_Update(sys_ReadClock())) play_Present(play_Frame());
        play_IndexAhead();
        sys_Idle();
        return PlayStep::Paused;
    }
    if (play_LoopBack()) return PlayStep::Shown;
    if (play_AtEnd() || !play_DecodeOne()) {
        // a section to loop that reaches past the end goes back to A from the end
        if (s_play.abB != kNoFrame && s_play.abB >= s_play.decoded && s_play.decoded > 0 && s_play.abA < s_play.decoded) {
            s_play.abB = s_play.decoded;
            if (play_LoopBack()) return PlayStep::Shown;
        }
        return play_Ended();
    }
    s_play.atEnd = false;
    txt_Refresh(play_Shown());
    osd_Update(sys_ReadClock());
    anim_ShowFrame(play_Frame());
    return PlayStep::Shown;
}

PlayResult play_Close() {
    // a file left before its end is kept where it was left; one played to its end is forgotten
    switch (s_play.result) {
    case PlayResult::ChooseAnother:
    case PlayResult::Next:
    case PlayResult::Previous:
    case PlayResult::Dropped: play_KeepPosition(); break;
    case PlayResult::Ended:
    case PlayResult::PlayAgain:
        s_play.atEnd = true;
        play_KeepPosition();
        break;
    default: break;
    }
    s_play.open = false;
    if (s_play.result != PlayResult::PlayAgain) event_Emit("end-file", s_play.result == PlayResult::Ended ? "eof" : "stop");
    if (s_play.paused) play_SetPaused(false);
    txt_HideFileTexts();
    osd_Update(sys_ReadClock());
    // another file (or this one again) plays next: its set-up decides whether the picture stays
    const bool hold = s_play.result != PlayResult::ChooseAnother && s_play.result != PlayResult::NoFrame;
    if (!hold) play_StopSound();
    s_play.heldDue = anim_DueTime();
    s_play.heldInterval = anim_Interval();
    anim_Close();
    sys_SetFatalSubject(nullptr);
    if (hold) {
        s_play.held = true;
        s_play.heldAtEnd = s_play.result == PlayResult::PlayAgain || s_play.result == PlayResult::Ended;
    } else {
        mem_Free(&s_play.frame);
        disp_Refresh();
    }
    if (s_play.result == PlayResult::NoFrame) {
        disp_Suspend();
        plat().dialogs->messageBox(kTitle, kNoFrameText);
    }
    return s_play.result;
}

void play_Release(bool freeFrame) {
    if (!s_play.held) return;
    s_play.held = false;
    // a file that came to its end shows its last frame for that frame's time
    if (s_play.heldAtEnd) anim_HoldFrame(s_play.heldDue, s_play.heldInterval);
    play_StopSound();
    disp_Refresh();
    if (freeFrame) mem_Free(&s_play.frame);
}

void play_Finish(PlayResult result) {
    s_play.finished = true;
    s_play.result = result;
}

bool play_Finished() { return s_play.finished; }
const char* play_Name() { return s_play.name; }
uint8_t* play_Frame() { return static_cast<uint8_t*>(s_play.frame); }
uint32_t play_Shown() { return s_play.decoded ? s_play.decoded - 1 : 0; }
bool play_Paused() { return s_play.paused; }
bool play_Windowed() { return s_play.windowed != 0; }
uint32_t play_Scale() { return s_play.scale; }

void play_Restart() {
    anim_Open(s_play.name);
    play_PresentTrueColourAt32();
    play_SetUpDisplay();
    s_play.decoded = 0;
}

void play_SetPresentation(bool windowed, uint32_t scale) {
    s_play.windowed = windowed ? 1 : 0;
    s_play.scale = scale;
    play_SetUpDisplay(true);
    play_ShowIfPaused();
}

void play_TogglePause() { play_SetPaused(!s_play.paused); }

void play_SeekBy(int64_t deltaMs) {
    // counted in whole frames from the one shown, so that a step of 5 s is always the same frames
    const uint32_t to = seek_FrameFrom(play_Shown(), deltaMs);
    // shown now, its text follows the frame reached
    txt_ShowPosition(play_Shown(), kTextBrief);
    play_SeekToFrame(to);
}

void play_StepForward() {
    if (!s_play.paused || !play_DecodeOne()) return;
    anim_ForgetPendingAudio();   // a step shows the picture; its sound would play at the resume
    txt_ShowPosition(play_Shown(), kTextBrief);
    play_ShowNow();
}

void play_StepBack() {
    if (!s_play.paused || s_play.decoded <= 1) return;
    play_SeekToFrame(s_play.decoded - 2);
    anim_SilenceAudio();
    txt_ShowPosition(play_Shown(), kTextBrief);
    play_ShowNow();
}

void play_ShowIfPaused() {
    if (s_play.paused) play_ShowNow();
}

void play_ResetClock() { anim_ResetClock(); }

void play_SetResumeSource(PlayResumeAt source) { s_play.resumeAt = source; }
void play_SetKeeper(PlayKeep keeper) { s_play.keeper = keeper; }
void play_KeepNothing() { s_play.keepNothing = true; }

void play_KeepPosition() {
    if (!s_play.open || !s_play.keeper || s_play.keepNothing) return;
    s_play.keeper(s_play.name, play_PositionToKeep());
}

uint64_t play_PositionToKeep() {
    if (s_play.atEnd || play_Shown() == 0) return 0;
    return seek_FrameTimeMs(play_Shown());
}

bool play_EndReached() { return s_play.atEnd; }

void play_SeekExact(uint32_t frame) {
    txt_ShowPosition(play_Shown(), kTextBrief);
    play_SeekToFrame(frame);
    txt_ShowPosition(play_Shown(), kTextBrief);
    if (s_play.paused) play_ShowNow();
}

void play_CycleAbLoop() {
    const uint32_t shown = play_Shown();
    if (s_play.abA == kNoFrame) {
        s_play.abA = shown;
        s_play.abWaitingForB = true;
    } else if (s_play.abWaitingForB) {
        // B after the frame shown: it is the section's last; set before A, the two change places
        uint32_t a = s_play.abA, b = shown + 1;
        if (b <= a) {
            b = a + 1;
            a = shown;
        }
        s_play.abA = a;
        s_play.abB = b;
        s_play.abWaitingForB = false;
    } else {
        s_play.abA = s_play.abB = kNoFrame;
        s_play.abWaitingForB = false;
    }
    play_TellLoop();
    txt_ShowLoop();
    txt_ShowPosition(shown, kTextBrief);
    play_ShowIfPaused();
}

// the seek index reads ahead one burst per tick of the frame timer, while the player waits, so
// that it never takes more than a small share of the processor
void play_IndexAhead() {
    const uint32_t tick = sys_TickCount();
    if (tick == s_play.indexedAtTick) return;
    s_play.indexedAtTick = tick;
    seek_IndexAhead(kIndexBurst);
}

DecodeForm play_DisplayForm() {
    return {
        .depth = g_disp.depth,
        .red = {g_disp.red.shift, g_disp.red.bits},
        .green = {g_disp.green.shift, g_disp.green.bits},
        .blue = {g_disp.blue.shift, g_disp.blue.bits},
    };
}

void play_Present(const uint8_t* frame) {
    disp_Blit(frame);
    disp_Flip();
}
