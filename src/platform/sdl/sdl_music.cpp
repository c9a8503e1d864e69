// The SDL backend's MIDI and mixer facility. MIDI output devices are the ALSA sequencer's ports
// that accept output from other clients: synthesizer ports count as synthesizers, every other
// one as a port. This backend offers no MIDI streams and no mixer lines.
#include "platform/plat_music.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr uint32_t kMaxDevices = 64;
// WRITE lets a client send to the port, SUBS_WRITE lets it subscribe for writing; a port must have
// both to be listed.
constexpr unsigned kAcceptsOutput = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                 SND_SEQ_PORT_TYPE_DIRECT_SAMPLE | SND_SEQ_PORT_TYPE_SAMPLE;

// The list made by the last sdl_MidiOutCount, which sdl_MidiOutCaps reads. Entries from count
// onward are left over from earlier listings or still zero.
struct SdlMusic {
    PlatMidiCaps devices[kMaxDevices];
    uint32_t count;
} s_sdlMusic;

// a machine without a sequencer is an ordinary case, not one for ALSA's messages on stderr
void sdl_QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void* sdl_AllocBlock(size_t size) { return std::calloc(1, size); }
void sdl_FreeBlock(void* block) { std::free(block); }

// lists the sequencer's output ports afresh; none when there is no sequencer
uint32_t sdl_MidiOutCount() {
    // Reset before the sequencer is opened, so that a failed open leaves an empty list and not the
    // previous one.
    s_sdlMusic.count = 0;
    snd_seq_t* seq = nullptr;
    snd_lib_error_set_handler(sdl_QuietAlsa);
    int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    // Null puts ALSA's default handler back, so that just the open is silenced.
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) return 0;
    int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    // These records lie on the stack until the function returns, so they are allocated once,
    // outside the loops.
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query moves on to the next id after the one in the record, so -1 makes it begin at
    // client 0. The port is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0 && s_sdlMusic.count < kMaxDevices) {
        int id = snd_seq_client_info_get_client(client);
        // Opening the sequencer made this program a client too; it is not a device to offer.
        if (id == self) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        // The limit is tested in both loops: the inner one stops the writes at 64 entries, the
        // outer one then ends the search.
        while (snd_seq_query_next_port(seq, port) >= 0 && s_sdlMusic.count < kMaxDevices) {
            if ((snd_seq_port_info_get_capability(port) & kAcceptsOutput) != kAcceptsOutput) continue;
            // A port marked this way asks not to be connected by other programs.
            if (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
            PlatMidiCaps& d = s_sdlMusic.devices[s_sdlMusic.count++];
            // A name too long for the field is cut and still ends in a zero.
            std::snprintf(d.name, sizeof d.name, "%s", snd_seq_port_info_get_name(port));
            d.tech = (snd_seq_port_info_get_type(port) & kSynthTypes) ? PlatMidiTech::Synth : PlatMidiTech::Port;
        }
    }
    snd_seq_close(seq);
    return s_sdlMusic.count;
}

bool sdl_MidiOutCaps(uint32_t device, PlatMidiCaps* caps) {
    // The index refers to the last listing, so it is refused until devices have been counted, and
    // a new count may give it to another port.
    if (device >= s_sdlMusic.count) return false;
    *caps = s_sdlMusic.devices[device];
    return true;
}

// Opening answers null, so a caller gets no stream handle to use with the functions below.
PlatStream sdl_StreamOpen(uint32_t, PlatStreamDone, void*) { return nullptr; }
// One routine serves pause, restart and stop in the table below, as all three have the same
// signature and answer.
bool sdl_StreamRefused(PlatStream) { return false; }
void sdl_StreamUnprepare(PlatStream, void*) {}
void sdl_StreamClose(PlatStream) {}

PlatMixer sdl_MixerOpen() { return nullptr; }
uint32_t sdl_MixerDestinations(PlatMixer) { return 0; }
bool sdl_MixerDestination(PlatMixer, uint32_t, PlatMixerLine*) { return false; }
bool sdl_MixerSource(PlatMixer, uint32_t, uint32_t, PlatMixerLine*) { return false; }
bool sdl_MixerVolumeControl(PlatMixer, uint32_t, PlatMixerControl*) { return false; }
bool sdl_MixerSetValue(PlatMixer, uint32_t, uint32_t) { return false; }
void sdl_MixerClose(PlatMixer) {}
}

// A const object at namespace scope is local to its source file by default; declaring it extern
// first lets other files link to it.
extern const PlatMusic g_sdlMusic;
const PlatMusic g_sdlMusic = {
    .allocBlock = sdl_AllocBlock,
    .freeBlock = sdl_FreeBlock,
    .midiOutCount = sdl_MidiOutCount,
    .midiOutCaps = sdl_MidiOutCaps,
    .streamOpen = sdl_StreamOpen,
    .streamPause = sdl_StreamRefused,
    .streamRestart = sdl_StreamRefused,
    .streamStop = sdl_StreamRefused,
    .streamUnprepare = sdl_StreamUnprepare,
    .streamClose = sdl_StreamClose,
    .mixerOpen = sdl_MixerOpen,
    .mixerDestinations = sdl_MixerDestinations,
    .mixerDestination = sdl_MixerDestination,
    .mixerSource = sdl_MixerSource,
    .mixerVolumeControl = sdl_MixerVolumeControl,
    .mixerSetValue = sdl_MixerSetValue,
    .mixerClose = sdl_MixerClose,
};
