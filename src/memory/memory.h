// Memory manager: one arena of packed, movable chunks reached through registered memory pointers.
#pragma once

#include "format/bytes.h"

#include <cstdint>

// A memory pointer is a module's own variable; the manager keeps the chunk's current address
// in it and rewrites it whenever the chunk moves. Callers pass its address as the chunk's identity.
using MemPtr = void*;

inline constexpr uint32_t MEM_MUSTSUCCEED = 1u << 0;   // failure to obtain memory is fatal
inline constexpr uint32_t MEM_UNMOVABLE = 1u << 1;     // the chunk is never moved

inline constexpr uint32_t kArenaSize = 25165824;       // 24 MiB
inline constexpr uint32_t kMaxChunks = 2048;

// a four-character tag, first character in the most significant byte
constexpr uint32_t mem_Tag(const char (&t)[5]) { return bytes_Tag(t); }

// obtains the arena from the C heap (once), empties the table and touches the first pages; false if refused
bool mem_SetupArena();
// returns the arena to the C heap
void mem_ReleaseArena();
// empties the table: top := base, pointer count := 0
void mem_Init();
// allocates a chunk at top rounded up to align and stores its address in *mp
void* mem_AllocChunk(MemPtr* mp, uint32_t size, uint32_t align, uint32_t type, uint32_t flags);
// resizes in place, moving the chunks above; returns the first byte past the former contents
void* mem_Resize(MemPtr* mp, uint32_t newSize);
// frees the chunk (nothing when *mp is null) and packs the chunks above; *mp := null
void mem_Free(MemPtr* mp);
// frees every chunk, newest first
void mem_FreeAll();
// the chunk's size
uint32_t mem_GetSize(MemPtr* mp);
// sets MEM_UNMOVABLE
void mem_Lock(MemPtr* mp);
// clears MEM_UNMOVABLE
void mem_Unlock(MemPtr* mp);
// writes the chunk table to the dump file ("SYSDUMP.TXT" unless another name is set)
void mem_DumpInfoToFile();
// bytes of the arena not taken by any chunk (chunks are packed, so this much can still be had,
// less alignment); 0 before the arena is set up
uint32_t mem_FreeBytes();
// releases the arena and returns the manager to its start state (no arena, empty table)
void mem_ResetForTest();
// keeps the one arena for the life of the process: releasing it then only empties the table
// (for harnesses that run the engine many times, such as the fuzzers)
void mem_KeepArena(bool keep);
