// Returns the modules that the video reader drives to their start state, for tests that run
// the reader in one process: headless backend, system manager, timer, memory arena, file
// manager (errors fatal), palette, display, decoder and reader.
#pragma once

// false when the memory arena cannot be obtained
bool test_ResetReader();
