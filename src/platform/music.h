// MIDI and mixer facility: output devices, streams, mixer lines and controls.
#pragma once

struct PlatMusic {
    // filled by the module that uses this facility
    int reserved;
};
