// Message facility: the window message queue (peek, translate, dispatch).
#pragma once

struct PlatMessages {
    // filled by the module that uses this facility
    int reserved;
};
