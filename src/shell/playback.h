// The file being played: its frame buffer and display set-up, its frames, the pause, seeks and
// steps, and the presentation (full-screen or the window, and the window's scale). The per-file
// loop (player_PlayFile) drives it; the key table's actions (shell/actions.h) call it.
#pragma once

#include "shell/player.h"
#include "video/decode.h"

#include <cstdint>

// the presentation the first file starts with (--window, --scale); kept from one file to the next
void play_InitPresentation(bool windowed, uint32_t scale);
// opens the file and sets the display up for it; looping: the same file again after its end
// (--start places only the first round)
void play_Open(const char* name, bool looping);
// what one step of the per-file loop did
enum class PlayStep {
    Shown,     // a frame was decoded and shown (or dropped for lateness)
    Paused,    // paused: the picture stayed, the texts over it were brought up to date
    Finished,  // the file ended (play_Result says how)
};
PlayStep play_Advance();
// closes the file and gives the result it ended with; when another file (or the same one
// again) is to play, the frame buffer and the picture on screen are kept for it
PlayResult play_Close();
// gives up what play_Close kept: the last frame of a file that ended is shown for its time, then
// the end of the file is painted (the window's background, or a cleared screen); freeFrame: the
// frame buffer too (the dialog, or the end of the program, comes next)
void play_Release(bool freeFrame);

// ends the file after the key being acted on, with this result
void play_Finish(PlayResult result);
bool play_Finished();

// the name being played
const char* play_Name();
// the frame buffer (it moves at a display set-up)
uint8_t* play_Frame();
// the shown frame's index (0 before the first)
uint32_t play_Shown();
bool play_Paused();
bool play_Windowed();
uint32_t play_Scale();

// restarts the file from its first chunk, with a new display set-up
void play_Restart();
// full-screen or the window at scale times the picture's size (0: 1x); the picture stays
void play_SetPresentation(bool windowed, uint32_t scale);
// pauses or resumes
void play_TogglePause();
// forward (deltaMs > 0) or back by whole frames of a stretch of time
void play_SeekBy(int64_t deltaMs);
// while paused: the next / the previous frame
void play_StepForward();
void play_StepBack();
// while paused, the picture is shown again (the texts over it changed)
void play_ShowIfPaused();
// the pacing goes on from now (a box held the program up)
void play_ResetClock();
// the seek index reads ahead, at most one burst per tick of the frame timer
void play_IndexAhead();

// where a file was left before (ms), or -1: asked at each first round of a file
using PlayResumeAt = int64_t (*)(const char* name);
void play_SetResumeSource(PlayResumeAt source);
// the position to keep for the file being played: the time of the frame shown, 0 when there is
// nothing to come back to (the first frame, or the end reached)
uint64_t play_PositionToKeep();
// the position is not kept when the program ends (Shift+Q)
void play_KeepNothing();
// keeps where the file being played is left (the end of the program, a file left before its end)
void play_KeepPosition();
using PlayKeep = void (*)(const char* name, uint64_t positionMs);
void play_SetKeeper(PlayKeep keeper);
// the file has come to its end (paused there with --keep-open)
bool play_EndReached();
// to frame index (clamped), exactly, playing or paused, with the position shown
void play_SeekExact(uint32_t frame);
// L: sets A at the frame shown, then B after it, then clears the loop; the text says which
void play_CycleAbLoop();
// the output form of the display's frame buffer, for the reader's 24-bit frames
DecodeForm play_DisplayForm();
// the frame is put on the screen (the reader's sink)
void play_Present(const uint8_t* frame);
