// Process facility: how the program ends.
#pragma once

struct PlatProcess {
    // ends the process with the given exit code after the C runtime's exit handlers
    // never returns
    void (*exit)(int code);
};
