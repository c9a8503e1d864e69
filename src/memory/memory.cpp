// Memory manager (to be filled: arena set-up and release only for now).
#include "memory/memory.h"

bool mem_SetupArena() { return true; }
void mem_ReleaseArena() {}
void mem_FreeAll() {}
