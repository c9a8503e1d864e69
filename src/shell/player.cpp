// The player's start-up and main loop.
#include "shell/player.h"

#include "shell/system.h"

int player_EntryPoint(int, char**) { sys_Exit(); }
