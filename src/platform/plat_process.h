// Process facility: how the program ends.
#pragma once

struct PlatProcess {
    // ends the process with the given exit code after the C runtime's exit handlers
    // never returns
    void (*exit)(int code);
    // the orderly end has begun (before the engine releases its devices and its window): what the
    // end of the process undoes by itself need not be undone first; null when nothing changes
    void (*ending)();
    // the code the program ends with if it is ended now (a failure reported: 1), for a backend
    // whose message box must end the program itself on a termination request; null when unused
    void (*noteExitCode)(int code);
};
