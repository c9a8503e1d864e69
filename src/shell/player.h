// The player: entry point, start-up, the main loop and the per-file loop with its keys.
#pragma once

#include <cstdint>

// what player_PlayFile asks the main loop to do next
enum class PlayResult {
    ChooseAnother,   // Esc: offer the dialog
    PlayAgain,       // the end of the file: play the same name again
    Missing,         // the name does not exist: nothing was opened, offer the dialog
};

// the process entry point with the program's arguments; ends the process (1 when no window)
int player_EntryPoint(int argc, char** argv);
// the start-up of the engine services: arena, keys, file layer, exit hook, display
void sys_Init();
// the main loop: command line, setup file, sound, then files played until the dialog is cancelled
[[noreturn]] void player_Main();
// plays one file until Esc or its end
PlayResult player_PlayFile(const char* name);
// the open-file dialog with the filter "DESCRIPTION (*.EXT)"; the chosen name, or null
const char* sys_ChooseFile(const char* description, const char* extension);
// 1 when the processor has MMX, detected at start-up (no copy loop depends on it)
uint32_t sys_HasMmx();
