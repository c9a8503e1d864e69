// Chunk reader and playback: the player's default instance of the reader (video/reader.h) over
// the memory arena and the file layer, its faults turned into the fatal messages, and the pacing
// of its frames against the playback clock.
#pragma once

#include "video/reader.h"

#include <cstdint>

// the current picture of the player's reader
extern AnimPicture g_picture;

// Where the reader's results go besides the caller's frame buffer; set once by the program (the
// player sends them to the display). An empty entry is skipped, so that the reader and the
// decoders run on their own (zmx export, tests).
struct AnimSink {
    void (*pictureChanged)(uint32_t width, uint32_t height);   // a header changed the picture's size or depth
    void (*paletteChanged)(const uint8_t* rgb);   // a palette chunk: 256 entries of red, green, blue
    void (*present)(const uint8_t* frame);        // anim_ShowFrame: the frame is due now
};
void anim_SetSink(const AnimSink& sink);

// closes what is open, opens the file, acts on its header (and a palette right after it),
// resets the clock; every failure is fatal
void anim_Open(const char* name);
// reads and acts on chunks until a frame is decoded into frame, the size changes or the file ends
AnimResult anim_NextFrame(uint8_t* frame);
// waits until the frame is due (reading ahead meanwhile), shows it or drops it for lateness,
// then feeds the pending audio
void anim_ShowFrame(uint8_t* frame);
// due time := playback clock
void anim_ResetClock();
// due time := due: the next frame is due one interval after it (a round that goes on where the
// one before ended)
void anim_SetDueTime(uint32_t due);
// waits, as anim_ShowFrame would for a next frame, until the frame due at shownDue has been on
// screen for interval (the wait ends early for a key, as there); shows nothing
void anim_HoldFrame(uint32_t shownDue, uint32_t interval);
// asked while anim_ShowFrame waits more than a quarter second for a frame's due time: true ends
// the wait, and the frame is shown at once (the player: a key that acts is waiting); null: none
using AnimWaitBreak = bool (*)();
void anim_SetWaitBreak(AnimWaitBreak waitBreak);
// appends n file bytes to the read buffer unless that would make it larger than 256 KiB
void anim_ReadAhead(uint32_t n);
// stops the video's sound, frees the audio ring and the read buffer, closes the file; safe when closed
void anim_Close();

// the reader's position now (between chunks: after anim_NextFrame)
AnimPosition anim_SavePosition();
// moves the reader to a saved position of the open file: the read buffer is emptied and refilled
// from there, the header's values and the picture put back (the palette is the caller's)
void anim_RestorePosition(const AnimPosition& position);
// installs a 768-byte palette as a palette chunk would, with the substitute given
void anim_ApplyPalette(const uint8_t* palette, uint8_t substitute);
// work done while a frame waits for its time, before the processor is given up (none: nothing)
void anim_SetIdleWork(void (*work)());

// bits per pixel of the video's frames, 8 or 24, from the last header
uint32_t anim_Depth();
// the pixel form 24-bit frames are decoded in (kept until changed; the start state: depth 0,
// no 24-bit frame decoded). The caller sets it to match its frame buffer.
void anim_SetOutputForm(const DecodeForm& form);
const DecodeForm& anim_OutputForm();
// what the reader's decoders carry from frame to frame (and from file to file): what a seek
// keeps and puts back
AnimDecoderState& anim_Decoders();
// playback-clock units (1/120 s) per frame, from the last header
uint32_t anim_Interval();
// the header's value at offset 16: kept, given no meaning
uint32_t anim_Extra();
// the palette index painted in place of 255: 255 until the first palette chunk
uint8_t anim_Substitute();
// playback-clock value at which the next frame is due; consecutive late frames
uint32_t anim_DueTime();
uint32_t anim_LateCount();
// valid bytes in the read buffer: the current chunk, the next envelope and what was read ahead
uint32_t anim_Buffered();
// returns the reader to its start state (closing nothing: call anim_Close first)
void anim_ResetForTest();
