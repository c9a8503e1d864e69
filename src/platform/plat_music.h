// MIDI and mixer facility: output devices, streams, mixer lines and controls, and the system
// memory that the music module keeps its stream slots and device list in.
#pragma once

#include <cstddef>
#include <cstdint>

// what a MIDI output device is made of
enum class PlatMidiTech { Port, Synth, SquareSynth, FmSynth, Mapper, Other };

struct PlatMidiCaps {
    char name[32];   // product name, NUL-terminated
    PlatMidiTech tech;
};

using PlatStream = void*;                  // an open MIDI stream; null: none
using PlatStreamDone = void (*)(void* user);   // a stop has completed: every buffer is back

using PlatMixer = void*;                   // an open mixer; null: none
enum class PlatLineKind { Speakers, OtherDestination, Synth, WaveOut, OtherSource };

struct PlatMixerLine {
    PlatLineKind kind;
    uint32_t connections;   // source lines of a destination
    uint32_t id;            // the line's identifier within the mixer
};

struct PlatMixerControl {
    uint32_t id;
    bool disabled;
    bool fader;   // of the fader class
};

struct PlatMusic {
    // a block of system memory, zeroed; null when refused
    void* (*allocBlock)(size_t size);
    void (*freeBlock)(void* block);

    // the number of MIDI output devices
    uint32_t (*midiOutCount)();
    // a device's capabilities; false when they cannot be read
    bool (*midiOutCaps)(uint32_t device, PlatMidiCaps* caps);

    // opens a stream on a device; done is called once a stop has completed
    PlatStream (*streamOpen)(uint32_t device, PlatStreamDone done, void* user);
    bool (*streamPause)(PlatStream stream);
    bool (*streamRestart)(PlatStream stream);
    // asks the stream to stop; false when refused
    bool (*streamStop)(PlatStream stream);
    // unprepares a buffer header of the stream
    void (*streamUnprepare)(PlatStream stream, void* header);
    void (*streamClose)(PlatStream stream);

    // opens mixer device 0; null when it cannot be opened
    PlatMixer (*mixerOpen)();
    uint32_t (*mixerDestinations)(PlatMixer mixer);
    // reads destination line d; false on failure
    bool (*mixerDestination)(PlatMixer mixer, uint32_t d, PlatMixerLine* line);
    // reads source line s of destination d; false on failure
    bool (*mixerSource)(PlatMixer mixer, uint32_t d, uint32_t s, PlatMixerLine* line);
    // the line's volume control; false when it has none
    bool (*mixerVolumeControl)(PlatMixer mixer, uint32_t lineId, PlatMixerControl* control);
    // sets a control's value (one channel, unsigned); false on failure
    bool (*mixerSetValue)(PlatMixer mixer, uint32_t controlId, uint32_t value);
    void (*mixerClose)(PlatMixer mixer);
};
