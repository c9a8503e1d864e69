// Music: MIDI stream slots, the MIDI device list and the mixer volumes. Nothing in the program
// opens a stream or feeds one; the slots, their states and pause, resume, stop and close are
// what a song player would use. Every failure here is a result of -1 or nothing at all.
#include "audio/music.h"

#include "audio/sound_device.h"
#include "platform/plat_music.h"
#include "platform/platform.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "sys/pump.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace {
constexpr uint32_t kBuffers = 4;
constexpr uint32_t kBufferData = 1024;
// Set while a stop is under way and taken back when the stream refuses it, or when a stop finds
// nothing running.
constexpr uint32_t kStopRequested = 1u << 2;   // bit 2 of a slot's flag word
// No volume step gives this value, since steps are multiples of 8192, so the first
// audio_SetVolumes differs from it even when called with 0 and 0.
constexpr int32_t kVolumeUnset = -1;
constexpr int32_t kVolumeScale = 8192;
constexpr int32_t kFaderMax = 65535;
constexpr uint32_t kLevelClosed = 0;
constexpr uint32_t kLevelNormal = 2;

// a buffer's header as the stream takes it: 64 bytes in front of its data
struct MidiHeader {
    uint8_t* data;        // just past this header
    uint32_t length;      // 1024
    uint32_t recorded;
    uintptr_t user;       // the slot
    uint32_t flags;
    uint32_t reserved0;
    MidiHeader* next;     // the free list
    uintptr_t reserved1;
    uint32_t offset;
    uint32_t reserved2[3];
};
// the data starts 64 bytes after its header whatever the size of a pointer
constexpr size_t kHeaderBytes = 64;
// With 8-byte pointers the fields fill exactly 64 bytes, with 4-byte pointers 48. A field added to
// the header would run into the data, and this stops the build first.
static_assert(sizeof(MidiHeader) <= kHeaderBytes);
// 64 + 1024 = 1088 bytes, so the four headers lie at 0, 1088, 2176 and 3264 in the block.
constexpr size_t kBufferStride = kHeaderBytes + kBufferData;

// song data attached to a slot: a record holding one block of system memory
struct SongData {
    void* block;
};

// Lives in a block from the platform's allocator, not from new, so it is constructed in place by
// music_MakeSlot and destroyed by hand in music_FreeSlot. Its address is the stream's user value
// and must stay valid until the stream is closed.
struct Slot {
    uint32_t bufferCount;
    uint32_t dataSize;
    std::atomic<uint32_t> state;   // the stream's completion moves it on, on another thread
    uint32_t flagWord;
    PlatStream stream;
    bool lastStopOk;
    std::atomic<uint32_t> buffersInUse;
    uint8_t* bufferBlock;          // 4 x (header + data)
    MidiHeader* freeBuffers;       // newest first
    SongData* song;
    // Unprepared with the four buffers at the close, but part of the slot itself, so it is not
    // freed separately.
    MidiHeader extraHeader;
};

struct Music {
    bool initialised;
    Slot* slots[kMusicSlots];
    // Index of the slot that pause, resume, stop and close act on.
    uint32_t current;
    // Stays true through a pause, as music_Resume restarts the stream only if it is set; a stop or
    // close clears it.
    bool playing;
    bool pausedByDeactivation;
    bool inactive;
    uint32_t resumeTime;
    MidiDevice* devices;
    uint32_t deviceCount;
    int32_t musicVolume;
    int32_t soundVolume;
    PlatMixer mixer;
    uint32_t synthControl;
    // The control ids below hold only while the mixer is open and their found flags are set.
    uint32_t waveControl;
    bool waveFound;
    bool found;   // the mixer is open with a synthesizer fader
} s_music;

// Indexed by the code from music_TypeCode, so the order must follow the kMidi constants and a new
// code needs an entry here.
constexpr const char* kSuffixes[] = {"(UNKNOWN)", "(FM)", "(MAPPER)", "(PORT)", "(SQSYNTH)", "(SYNTH)"};

const PlatMusic& music() { return *plat().music; }

uint32_t music_TypeCode(PlatMidiTech tech) {
    switch (tech) {
    case PlatMidiTech::Port: return kMidiPort;
    case PlatMidiTech::Synth: return kMidiSynth;
    case PlatMidiTech::SquareSynth: return kMidiSquareSynth;
    case PlatMidiTech::FmSynth: return kMidiFm;
    case PlatMidiTech::Mapper: return kMidiMapper;
    case PlatMidiTech::Other: break;
    }
    return kMidiUnknown;
}

void music_ClearFlags() {
    s_music.playing = false;
    s_music.pausedByDeactivation = false;
}

Slot* music_Current() { return s_music.slots[s_music.current]; }

// Accepts an empty slot and one whose buffers were never allocated, which lets music_MakeSlot use
// it to undo a half-made slot. The buffers go first because their address is stored in the slot.
// An open stream must be closed before this.
void music_FreeSlot(uint32_t i) {
    Slot* slot = s_music.slots[i];
    if (!slot) return;
    if (slot->bufferBlock) music().freeBlock(slot->bufferBlock);
    slot->~Slot();
    music().freeBlock(slot);
    s_music.slots[i] = nullptr;
}

// the stream's completion: every buffer is back and the stop is over
void music_StreamDone(void* user) {
    Slot* slot = static_cast<Slot*>(user);
    // The count goes to 0 before the state changes. music_StopStream returns once the state has
    // left stopping, and the slot may be freed right after that, so the state change must be the
    // last access to the slot.
    slot->buffersInUse.store(0);
    uint32_t stopping = kStreamStopping;
    // Moves the state only from stopping to open. A completion that arrives in another state, such
    // as playing, leaves it alone.
    slot->state.compare_exchange_strong(stopping, kStreamOpen);
}

bool music_MakeSlot(uint32_t i) {
    void* block = music().allocBlock(sizeof(Slot));
    if (!block) return false;
    // The empty braces zero the whole slot: no stream, no song, an empty free list and no buffers
    // in use.
    Slot* slot = new (block) Slot{};
    // Entered in the table before the buffers are allocated, since music_FreeSlot finds the slot
    // by its index if that allocation fails.
    s_music.slots[i] = slot;
    slot->bufferCount = kBuffers;
    slot->dataSize = kBufferData;
    slot->state = kStreamClosed;
    slot->bufferBlock = static_cast<uint8_t*>(music().allocBlock(kBuffers * kBufferStride));
    if (!slot->bufferBlock) {
        music_FreeSlot(i);
        return false;
    }
    for (uint32_t b = 0; b < kBuffers; ++b) {
        auto* h = reinterpret_cast<MidiHeader*>(slot->bufferBlock + b * kBufferStride);
        h->data = reinterpret_cast<uint8_t*>(h) + kHeaderBytes;
        h->length = kBufferData;
        h->user = uintptr_t(slot);
        // Each buffer is pushed at the front, so the list ends up running 3, 2, 1, 0.
        h->next = slot->freeBuffers;
        slot->freeBuffers = h;
    }
    return true;
}

// Prepends each device, so devices 0, 1, 2 are listed as 2, 1, 0. A device whose capabilities
// can't be read or whose node can't be allocated is left out; the node therefore keeps its device
// number, which the place in the list does not give.
void music_ListDevices() {
    uint32_t count = music().midiOutCount();
    for (uint32_t d = 0; d < count; ++d) {
        PlatMidiCaps caps{};
        if (!music().midiOutCaps(d, &caps)) continue;
        // Makes sure the name ends inside its array before %s reads it.
        caps.name[sizeof caps.name - 1] = '\0';
        auto* node = static_cast<MidiDevice*>(music().allocBlock(sizeof(MidiDevice)));
        if (!node) continue;
        node->device = d;
        node->type = music_TypeCode(caps.tech);
        std::snprintf(node->name, sizeof node->name, "%ld %s %s", long(d), caps.name, kSuffixes[node->type]);
        node->prev = nullptr;
        node->next = s_music.devices;
        if (s_music.devices) s_music.devices->prev = node;
        s_music.devices = node;
        ++s_music.deviceCount;
    }
}

void music_FreeDevices() {
    while (MidiDevice* node = s_music.devices) {
        // The head moves on before the node is freed, as the link is stored in the node.
        s_music.devices = node->next;
        music().freeBlock(node);
    }
    s_music.deviceCount = 0;
}

// a fader of the line: a volume control that is enabled and of the fader class
bool vol_Fader(uint32_t lineId, uint32_t* id) {
    PlatMixerControl control{};
    if (!music().mixerVolumeControl(s_music.mixer, lineId, &control)) return false;
    if (control.disabled || !control.fader) return false;
    *id = control.id;
    return true;
}

// Opens the mixer for this one change and closes it again on each way out. Returns 0 if the fader
// was set, else -1. As vol_FindControls keeps the mixer open only with a synthesizer fader, the
// sound volume can't be set without one either.
int vol_Set(bool synth, int32_t value) {
    vol_FindControls();
    if (!s_music.mixer || !s_music.found) return -1;
    if (!synth && !s_music.waveFound) {
        vol_Close();
        return -1;
    }
    if (value < 0) value = 0;
    // The top is one less than 8 * 8192 = 65536, so step 8 is cut to 65535, while step 7 passes
    // unchanged as 57344.
    if (value > kFaderMax) value = kFaderMax;
    bool ok = music().mixerSetValue(s_music.mixer, synth ? s_music.synthControl : s_music.waveControl,
                                    uint32_t(value));
    vol_Close();
    return ok ? 0 : -1;
}
}

void audio_StartUp() {
    audio_Init();
    music_StartUp();
}

void music_StartUp() {
    music_Init();
    // Set even when music_Init fails, whose result is not looked at here: the volumes can be used
    // without any slot.
    s_music.musicVolume = kVolumeUnset;
    s_music.soundVolume = kVolumeUnset;
    sys_RegisterUninit(music_Shutdown);
}

// Returns 0 at once when already done, so the device list is not built twice. After a -1 the flag
// is still false, and the next call goes on with the slots still missing.
int music_Init() {
    if (s_music.initialised) return 0;
    for (uint32_t i = 0; i < kMusicSlots; ++i) {
        // slots made by an earlier attempt that ran out of memory are kept, not made again
        if (!s_music.slots[i] && !music_MakeSlot(i)) return -1;
    }
    s_music.initialised = true;
    music_ClearFlags();
    s_music.inactive = false;
    music_ListDevices();
    return 0;
}

// Marks the music inactive whether or not a stream plays. The second flag is set only when a
// stream was really paused here, and music_Resume restarts nothing without it. audio_SetVolumes
// uses the pair as well, when the music volume goes to 0 and back.
void music_Pause() {
    s_music.inactive = true;
    Slot* slot = music_Current();
    if (s_music.playing && s_music.initialised && slot) {
        slot->state = kStreamPaused;
        music().streamPause(slot->stream);
        s_music.pausedByDeactivation = true;
    }
}

void music_Resume() {
    s_music.inactive = false;
    if (!s_music.pausedByDeactivation) return;
    Slot* slot = music_Current();
    if (s_music.playing && s_music.initialised && slot) {
        slot->state = kStreamPlaying;
        music().streamRestart(slot->stream);
        s_music.resumeTime = sys_ReadClock();
    }
    // Cleared even when there was nothing to restart, so one pause is answered by at most one
    // resume.
    s_music.pausedByDeactivation = false;
}

// Stops the current slot's stream and waits until its completion has run. Returns 0 with the slot
// open, or at once if nothing was playing or paused; -1 without a slot or when the stream refuses.
int music_StopStream() {
    Slot* slot = music_Current();
    if (!s_music.initialised || !slot) return -1;
    music_ClearFlags();
    uint32_t state = slot->state;
    if (state != kStreamPlaying && state != kStreamPaused) {
        slot->flagWord &= ~kStopRequested;
        return 0;
    }
    // Must come before streamStop: the completion runs on another thread, possibly before that
    // call returns, and acts only on a state of stopping. Stored later, the state would never
    // leave stopping and the wait below would not end.
    slot->state = kStreamStopping;
    slot->flagWord |= kStopRequested;
    slot->lastStopOk = music().streamStop(slot->stream);
    // Waits in the order in which music_StreamDone works, first for the buffers, then for the
    // state.
    if (slot->lastStopOk) {
        while (slot->buffersInUse.load() != 0) std::this_thread::yield();
        while (slot->state.load() == kStreamStopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    slot->flagWord &= ~kStopRequested;
    return -1;
}

// Closes only a stream in the open state. A playing one is stopped first; a paused one gives -1
// and stays as it is, so the caller has to stop it beforehand, as music_Shutdown does. A slot
// already closed gives 0.
int music_CloseStream() {
    if (!s_music.initialised) return -1;
    Slot* slot = music_Current();
    if (!slot || slot->state == kStreamClosed) return 0;
    if (slot->state == kStreamPlaying) music_StopStream();
    if (slot->state != kStreamOpen) return -1;
    if (SongData* song = slot->song) {
        // The block goes before the record that holds its address.
        music().freeBlock(song->block);
        music().freeBlock(song);
        slot->song = nullptr;
    }
    // The headers are unprepared while the stream handle is still valid, so before streamClose.
    for (uint32_t b = 0; b < kBuffers; ++b)
        music().streamUnprepare(slot->stream, slot->bufferBlock + b * kBufferStride);
    music().streamUnprepare(slot->stream, &slot->extraHeader);
    music().streamClose(slot->stream);
    // music_ResetForTest takes a handle that is not null for a stream still to be closed.
    slot->stream = nullptr;
    slot->state = kStreamClosed;
    music_ClearFlags();
    return 0;
}

// Takes each slot through stop, close and free in that order. Does nothing if music_Init has not
// succeeded, so a second call has no effect.
void music_Shutdown() {
    if (!s_music.initialised) return;
    for (uint32_t i = 0; i < kMusicSlots; ++i) {
        Slot* slot = s_music.slots[i];
        if (!slot) continue;
        s_music.current = i;   // the stream operations act on the current slot
        // a stream paused by a deactivation is stopped too: freeing its slot under an open
        // stream would leave the stream's completion writing to freed memory
        if (slot->state == kStreamPlaying || slot->state == kStreamPaused) music_StopStream();
        if (slot->state == kStreamOpen) music_CloseStream();
        music_FreeSlot(i);
    }
    s_music.current = 0;
    s_music.initialised = false;
    music_ClearFlags();
    music_FreeDevices();
}

// Looks through the sources of each speaker line for the synthesizer and wave-output faders.
// Success shows in s_music.mixer staying set: a failed query, a source without a usable fader or
// the lack of a synthesizer closes the mixer again.
void vol_FindControls() {
    if (s_music.mixer) return;
    PlatMixer mixer = music().mixerOpen();
    if (!mixer) return;
    // Stored before the search because vol_Fader and vol_Close work on this handle.
    s_music.mixer = mixer;
    uint32_t destinations = music().mixerDestinations(mixer);
    for (uint32_t d = 0; d < destinations; ++d) {
        PlatMixerLine dest{};
        if (!music().mixerDestination(mixer, d, &dest)) return vol_Close();
        if (dest.kind != PlatLineKind::Speakers || dest.connections == 0) continue;
        for (uint32_t s = 0; s < dest.connections; ++s) {
            PlatMixerLine source{};
            if (!music().mixerSource(mixer, d, s, &source)) return vol_Close();
            // The first synthesizer source counts and later ones are passed over.
            if (source.kind == PlatLineKind::Synth && !s_music.found) {
                if (!vol_Fader(source.id, &s_music.synthControl)) return vol_Close();
                s_music.found = true;
            } else if (source.kind == PlatLineKind::WaveOut) {
                if (!vol_Fader(source.id, &s_music.waveControl)) return vol_Close();
                s_music.waveFound = true;   // a later wave-output source replaces an earlier one
            }
        }
    }
    if (!s_music.found) vol_Close();
}

// Can be called with no mixer open. Clearing the found flags makes the next vol_FindControls
// search afresh.
void vol_Close() {
    if (s_music.mixer) music().mixerClose(s_music.mixer);
    s_music.mixer = nullptr;
    s_music.synthControl = 0;
    s_music.found = false;
    s_music.waveFound = false;
}

int vol_SetMusic(int32_t value) { return vol_Set(true, value); }
int vol_SetSound(int32_t value) { return vol_Set(false, value); }

// Takes volume steps, so 3 becomes 24576, and does nothing if both are unchanged. The parameter
// music hides the accessor of that name in this function.
void audio_SetVolumes(uint32_t music, uint32_t sound) {
    int32_t m = int32_t(music) * kVolumeScale;
    int32_t s = int32_t(sound) * kVolumeScale;
    if (m == s_music.musicVolume && s == s_music.soundVolume) return;
    s_music.soundVolume = s;
    // Called with 0 on every change and with 2 again only at the end, so a sound volume of 0
    // leaves the level at 0.
    audio_SetLevel(kLevelClosed);
    if (m != 0) {
        // Looks at the old volume, so it must come before the assignment: going from 0 to 5
        // resumes the stream, from 2 to 5 only moves the fader.
        if (s_music.musicVolume == 0 && g_win.appActive) music_Resume();
        s_music.musicVolume = m;
        vol_SetMusic(m);
    } else {
        // At 0 the stream is paused and the fader stays where it was. The unset value -1 counts as
        // not 0, so a first call with music 0 pauses too.
        if (s_music.musicVolume != 0 && g_win.appActive) music_Pause();
        s_music.musicVolume = 0;
    }
    if (s != 0) {
        vol_SetSound(s);
        audio_SetLevel(kLevelNormal);
    }
}

int32_t music_Volume() { return s_music.musicVolume; }
int32_t music_SoundVolume() { return s_music.soundVolume; }
const MidiDevice* music_Devices() { return s_music.devices; }
uint32_t music_DeviceCount() { return s_music.deviceCount; }
bool music_Initialised() { return s_music.initialised; }
bool music_Inactive() { return s_music.inactive; }
bool music_Playing() { return s_music.playing; }
uint32_t music_ResumeTime() { return s_music.resumeTime; }

// A number out of range and a slot not made both read as closed.
uint32_t music_SlotState(uint32_t slot) {
    return slot < kMusicSlots && s_music.slots[slot] ? s_music.slots[slot]->state.load() : kStreamClosed;
}

bool music_PlayStreamForTest(uint32_t slot, uint32_t device) {
    Slot* s = slot < kMusicSlots ? s_music.slots[slot] : nullptr;
    if (!s) return false;
    // The slot goes along as the user value, which music_StreamDone casts back.
    s->stream = music().streamOpen(device, music_StreamDone, s);
    if (!s->stream) return false;
    s->state = kStreamPlaying;
    s_music.current = slot;
    s_music.playing = true;
    return true;
}

// Streams are closed before their slots are freed, as each holds its slot's address, and
// everything owned is released before the assignment wipes the pointers. Both volumes are then 0,
// not unset, until music_StartUp runs.
void music_ResetForTest() {
    for (uint32_t i = 0; i < kMusicSlots; ++i) {
        if (s_music.slots[i] && s_music.slots[i]->stream) music().streamClose(s_music.slots[i]->stream);
        music_FreeSlot(i);
    }
    music_FreeDevices();
    vol_Close();
    s_music = Music{};
}
