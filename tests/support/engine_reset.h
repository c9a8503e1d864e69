// The one way tests return the engine to its start state: every module and the headless
// backend, in dependency order, so that no fixture keeps its own list of resets.
#pragma once

struct EngineReset {
    const char* script = "";   // the headless script the backend starts with
    bool arena = false;        // also obtain the memory arena (and start the file manager on it)
};

// selects the headless backend and resets every module, from the top of the house down, so that
// a module's reset that gives something back (a device, a stream, a chunk) still finds the
// modules below it, which are reset after it; false when the arena was asked for and cannot be had
bool test_ResetEngine(const EngineReset& options = {});

// the start state the video reader runs from: every module reset, the arena obtained and file
// errors fatal, as the player sets them up
bool test_ResetReader();
