// The player: entry point, start-up, the main loop and the per-file loop with its keys.
#pragma once

#include "video/decode.h"

#include <cstdint>

// what player_PlayFile asks the main loop to do next
enum class PlayResult {
    ChooseAnother,   // Esc: offer the dialog
    PlayAgain,       // the end of the file: play the same name again
    Missing,         // the name does not exist: nothing was opened, offer the dialog
    Next,            // Enter or >: the next file of the list
    Previous,        // <: the one before
    Dropped,         // a file was dropped on the window: play it now
    Ended,           // --no-loop: the file has been played once
    NoFrame,         // a whole round of the file showed no frame: a box said so; offer the dialog
};

// wires the engine's modules into the ground layer and the keys: the window's handler, the
// sound service, the held-key tick, the display's suspend, the memory release, the joystick, and
// the reader's pictures and palettes into the display
void player_InstallHooks();
// the process entry point with the program's arguments: the options, the command line and its
// names (every one checked), then the window; ends the process (1 when no window)
int player_EntryPoint(int argc, char** argv);
// the start-up of the engine services: arena, keys, file layer, exit hook, display
void player_Init();
// the main loop: setup file, sound, then files played until the dialog is cancelled
[[noreturn]] void player_Main();
// plays one file until Esc or its end
PlayResult player_PlayFile(const char* name);
// the open-file dialog with the filter "DESCRIPTION (*.EXT)"; the chosen name, or null
const char* player_ChooseFile(const char* description, const char* extension);
// 1 when the processor has MMX, detected at start-up (no copy loop depends on it)
uint32_t player_HasMmx();
// the output form of the display's frame buffer, for the reader's 24-bit frames
DecodeForm player_DisplayForm();
