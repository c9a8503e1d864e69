// Crash hook facility: a handler for processor faults that receives a register context.
#pragma once

struct PlatCrash {
    // filled by the module that uses this facility
    int reserved;
};
