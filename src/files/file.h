// File manager: read access to files by name through one current file, whole-file loads into
// memory chunks, and the file layer's own error box. Files are only read, never written.
//
// A name is opened as given (relative to the current directory when it has no directory part);
// when no such file exists, the one entry of its directory whose name matches the last part of
// the name without regard to letter case is used instead. Directories are never files.
// An optional "SETUP.CD" file is not read: nothing uses the CD root path it would name.
#pragma once

#include "memory/memory.h"

#include <cstdint>

// --- file layer ---

// clears the state: no current file, error flag 0, errors not fatal
void file_Init();
// sets the errors-fatal switch: a failed file_RawOpenEx or file_FileSizeEx then ends the program
void file_SetErrorsFatal(int32_t on);
// opens the file read-only as the current file; the handle, or -1 with the error flag set
int32_t file_RawOpen(const char* name);
// file_RawOpen; a failure goes to file_ReportError captioned "file_RawOpenEx"
int32_t file_RawOpenEx(const char* name);
// opens the file as the current file, seeks to its end and closes it; its size (64 bits), or -1
int64_t file_FileSize(const char* name);
// file_FileSize; a failure goes to file_ReportError captioned "file_FileSizeEx"
int64_t file_FileSizeEx(const char* name);
// reads up to count bytes of the current file; the number read (0 at the end or on failure)
uint32_t file_Read(void* buffer, uint32_t count);
// moves the current file's position (origin 0 start, 1 current, 2 end); the new position or -1
int32_t file_Seek(int32_t offset, int32_t origin);
// moves the current file's position to offset from its start (any size); false on failure
bool file_SeekTo(uint64_t offset);
// closes the current file
void file_Close();
// while errors are fatal: "Can not locate or open file" (or "Not a regular file, can not open"
// when the name is a FIFO, a device or a socket) and NAME on a line of its own, captioned CAPTION,
// then the end
void file_ReportError(const char* name, const char* caption);

// --- readers of their own, beside the current file (the seek index reads ahead through one) ---
// opens a file read-only (any letter case, as file_RawOpen); a handle, or -1; never reports
int32_t file_OpenReader(const char* name);
// reads up to count bytes at offset; the number read (0 at the end or on failure)
uint32_t file_ReadAt(int32_t handle, uint64_t offset, void* buffer, uint32_t count);
// closes a reader (nothing for -1)
void file_CloseReader(int32_t handle);

// --- file manager: the engine modules' entry points ---

// true if the file can be opened for reading, or is there but is not a regular file (whose open
// then reports it); own handle, current file untouched; never reports; pumps
bool file_Exists(const char* name);
// why a name cannot be played ("No such file or directory", "Is a directory", ...), or null
// when it opens for reading; own handle, current file untouched; never reports
const char* file_WhyUnplayable(const char* name);
// file_FileSizeEx
int64_t file_Size(const char* name);
// file_RawOpenEx, then pumps
int32_t file_Open(const char* name);
// file_Read, then pumps; the count read
uint32_t file_ReadBlock(void* address, uint32_t count);
// loads the whole file into a new chunk (alignment 16, MEM_MUSTSUCCEED); returns its size; a file
// larger than the arena's free bytes ends the program with "FILEMGR: File too large to load NAME"
uint32_t file_Load(MemPtr* mp, const char* name, uint32_t type);
// the size of the last file_Load
uint32_t file_LastLoadSize();

// the error flag: 1 if the last open, existence or size query failed
int32_t file_ErrorFlag();
// returns the module to its start state (closes a current file left open)
void file_ResetForTest();
