// Timer facility: capabilities, resolution request and a periodic callback.
#pragma once

struct PlatTimer {
    // filled by the module that uses this facility
    int reserved;
};
