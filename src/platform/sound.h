// Sound device facility: primary and secondary ring buffers with a play position.
#pragma once

struct PlatSound {
    // filled by the module that uses this facility
    int reserved;
};
