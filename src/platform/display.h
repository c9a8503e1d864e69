// Display device facility: modes, surfaces, lock, flip, palette, window drawing.
#pragma once

struct PlatDisplay {
    // filled by the module that uses this facility
    int reserved;
};
