// The player: entry point, start-up and the main loop.
#pragma once

// the process entry point with the program's arguments; returns only when the window cannot be made
int player_EntryPoint(int argc, char** argv);
