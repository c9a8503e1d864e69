// Where files were left: one line per file (by its full path and size) in
// $XDG_STATE_HOME/zmxplay/positions (else ~/.local/state/zmxplay/positions), the most recent
// last, at most kResumeEntries of them, the file written whole and renamed into place.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kResumeEntries = 500;

// the positions file's path ("" when neither XDG_STATE_HOME nor HOME is set)
std::string resume_Path();
// the milliseconds where the file was left, or -1 (not kept, or another file now: its size changed)
int64_t resume_PositionOf(const char* name);
// keeps where the file is left (positionMs > 0), or forgets it (0); the file is written at once;
// false when it could not be (a message on stderr says why)
bool resume_Keep(const char* name, uint64_t positionMs);
