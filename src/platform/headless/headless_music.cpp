// The headless backend's MIDI and mixer facility, set by three environment settings that are
// read afresh on every call (so a test may change them between calls):
//   ZMX_MIDI_DEVICES  devices 0, 1, ... separated by ';', each "kind:product name" with kind one
//                     of port, synth, sqsynth, fm, mapper, other; "!" is a device whose
//                     capabilities cannot be read
//   ZMX_MIXER         mixer 0's destinations separated by ';', each "kind:source,source,..." with
//                     kind speakers or other and sources synth, wave or other, each optionally
//                     followed by "/disabled", "/nofader" or "/novolume"; "!" is a line that
//                     cannot be read; unset or empty: there is no mixer
//   ZMX_MUSIC_BLOCKS  the number of system-memory blocks that may be held at once (unset: no limit)
// Streams open on any listed device; pause, restart, stop and close, and every fader value set,
// go to the log ("music ..." lines; a fader is named by its control id, 1000 + destination x 100
// + source, and its line's kind). A stop completes at once.
#include "platform/headless/headless.h"
#include "platform/plat_music.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kMaxStreams = 64;
constexpr uint32_t kControlBase = 1000;   // control id: base + destination * 100 + source

struct HlStream {
    bool open;
    uint32_t device;
    PlatStreamDone done;
    void* user;
};

struct HlMusic {
    uint32_t blocksHeld;
    HlStream streams[kMaxStreams];
    int mixer;   // the handle's target
} s_hl;

std::vector<std::string> hl_Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::vector<std::string> hl_Setting(const char* name) {
    const char* v = std::getenv(name);
    return hl_Split(v ? v : "", ';');
}

void* hl_AllocBlock(size_t size) {
    const char* limit = std::getenv("ZMX_MUSIC_BLOCKS");
    if (limit && *limit && s_hl.blocksHeld >= std::strtoul(limit, nullptr, 10)) return nullptr;
    void* block = std::calloc(1, size);
    if (block) ++s_hl.blocksHeld;
    return block;
}

void hl_FreeBlock(void* block) {
    if (!block) return;
    std::free(block);
    --s_hl.blocksHeld;
}

uint32_t hl_MidiOutCount() { return uint32_t(hl_Setting("ZMX_MIDI_DEVICES").size()); }

bool hl_MidiOutCaps(uint32_t device, PlatMidiCaps* caps) {
    std::vector<std::string> devices = hl_Setting("ZMX_MIDI_DEVICES");
    if (device >= devices.size()) return false;
    const std::string& d = devices[device];
    size_t colon = d.find(':');
    if (colon == std::string::npos) return false;
    std::string kind = d.substr(0, colon);
    static const struct {
        const char* kind;
        PlatMidiTech tech;
    } kKinds[] = {{"port", PlatMidiTech::Port},       {"synth", PlatMidiTech::Synth},
                  {"sqsynth", PlatMidiTech::SquareSynth}, {"fm", PlatMidiTech::FmSynth},
                  {"mapper", PlatMidiTech::Mapper},   {"other", PlatMidiTech::Other}};
    caps->tech = PlatMidiTech::Other;
    for (const auto& k : kKinds)
        if (kind == k.kind) caps->tech = k.tech;
    std::snprintf(caps->name, sizeof caps->name, "%s", d.substr(colon + 1).c_str());
    return true;
}

void hl_LogStream(const char* what, PlatStream stream) {
    auto* s = static_cast<HlStream*>(stream);
    hl_Log(std::string("music ") + what + " " + std::to_string(s - s_hl.streams));
}

PlatStream hl_StreamOpen(uint32_t device, PlatStreamDone done, void* user) {
    if (device >= hl_MidiOutCount()) return nullptr;
    for (HlStream& s : s_hl.streams) {
        if (s.open) continue;
        s = HlStream{true, device, done, user};
        hl_LogStream("open", &s);
        return &s;
    }
    return nullptr;
}

bool hl_StreamPause(PlatStream stream) {
    hl_LogStream("pause", stream);
    return true;
}

bool hl_StreamRestart(PlatStream stream) {
    hl_LogStream("restart", stream);
    return true;
}

bool hl_StreamStop(PlatStream stream) {
    hl_LogStream("stop", stream);
    auto* s = static_cast<HlStream*>(stream);
    if (s->done) s->done(s->user);
    return true;
}

void hl_StreamUnprepare(PlatStream, void*) {}

void hl_StreamClose(PlatStream stream) {
    hl_LogStream("close", stream);
    static_cast<HlStream*>(stream)->open = false;
}

// one line of the mixer setting: its kind and, for a source, its control's form
struct HlLine {
    bool readable;
    std::string kind;
    std::string form;
};

HlLine hl_ParseLine(const std::string& text) {
    if (text == "!") return {false, "", ""};
    size_t slash = text.find('/');
    return {true, text.substr(0, slash), slash == std::string::npos ? "" : text.substr(slash + 1)};
}

PlatMixer hl_MixerOpen() {
    if (hl_Setting("ZMX_MIXER").empty()) return nullptr;
    hl_Log("music mixer open");
    return &s_hl.mixer;
}

uint32_t hl_MixerDestinations(PlatMixer) { return uint32_t(hl_Setting("ZMX_MIXER").size()); }

bool hl_MixerDestination(PlatMixer, uint32_t d, PlatMixerLine* line) {
    std::vector<std::string> dests = hl_Setting("ZMX_MIXER");
    if (d >= dests.size()) return false;
    size_t colon = dests[d].find(':');
    HlLine l = hl_ParseLine(dests[d].substr(0, colon));
    if (!l.readable) return false;
    std::string sources = colon == std::string::npos ? "" : dests[d].substr(colon + 1);
    line->kind = l.kind == "speakers" ? PlatLineKind::Speakers : PlatLineKind::OtherDestination;
    line->connections = uint32_t(hl_Split(sources, ',').size());
    line->id = d;
    return true;
}

bool hl_SourceLine(uint32_t d, uint32_t s, HlLine* out) {
    std::vector<std::string> dests = hl_Setting("ZMX_MIXER");
    if (d >= dests.size()) return false;
    size_t colon = dests[d].find(':');
    if (colon == std::string::npos) return false;
    std::vector<std::string> sources = hl_Split(dests[d].substr(colon + 1), ',');
    if (s >= sources.size()) return false;
    *out = hl_ParseLine(sources[s]);
    return out->readable;
}

bool hl_MixerSource(PlatMixer, uint32_t d, uint32_t s, PlatMixerLine* line) {
    HlLine l;
    if (!hl_SourceLine(d, s, &l)) return false;
    line->kind = l.kind == "synth" ? PlatLineKind::Synth : l.kind == "wave" ? PlatLineKind::WaveOut : PlatLineKind::OtherSource;
    line->connections = 0;
    line->id = kControlBase + d * 100 + s;
    return true;
}

bool hl_MixerVolumeControl(PlatMixer, uint32_t lineId, PlatMixerControl* control) {
    HlLine l;
    if (lineId < kControlBase || !hl_SourceLine((lineId - kControlBase) / 100, (lineId - kControlBase) % 100, &l))
        return false;
    if (l.form == "novolume") return false;
    control->id = lineId;
    control->disabled = l.form == "disabled";
    control->fader = l.form != "nofader";
    return true;
}

bool hl_MixerSetValue(PlatMixer, uint32_t controlId, uint32_t value) {
    HlLine l;
    if (controlId < kControlBase ||
        !hl_SourceLine((controlId - kControlBase) / 100, (controlId - kControlBase) % 100, &l))
        return false;
    hl_Log("music fader " + std::to_string(controlId) + " " + l.kind + " " + std::to_string(value));
    return true;
}

void hl_MixerClose(PlatMixer) { hl_Log("music mixer close"); }
}

extern const PlatMusic g_hlMusic;
const PlatMusic g_hlMusic = {
    .allocBlock = hl_AllocBlock,
    .freeBlock = hl_FreeBlock,
    .midiOutCount = hl_MidiOutCount,
    .midiOutCaps = hl_MidiOutCaps,
    .streamOpen = hl_StreamOpen,
    .streamPause = hl_StreamPause,
    .streamRestart = hl_StreamRestart,
    .streamStop = hl_StreamStop,
    .streamUnprepare = hl_StreamUnprepare,
    .streamClose = hl_StreamClose,
    .mixerOpen = hl_MixerOpen,
    .mixerDestinations = hl_MixerDestinations,
    .mixerDestination = hl_MixerDestination,
    .mixerSource = hl_MixerSource,
    .mixerVolumeControl = hl_MixerVolumeControl,
    .mixerSetValue = hl_MixerSetValue,
    .mixerClose = hl_MixerClose,
};
