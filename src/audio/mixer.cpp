// Channel mixer: the described operations over the player's default instance. A record argument
// is checked here (a sound number through the sound table, the tag, a playable length) and a
// channel outside 0 to 15 is fatal; the mixing itself is the instance's (audio/mix.cpp).
#include "audio/mixer.h"

#include "audio/sound.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "sys/pump.h"


namespace {
constexpr const char* kInvalidChannel = "AUDIOMGR: Invalid Sound Channel\r\n";

// Value-initialisation zeroes the members that have no initialiser and keeps the defaults of the
// others, such as level 255 and stereo16 true.
AudioMixer audio_FreshMixer() {
    AudioMixer m{};
    // the setup's reverse-stereo flag is read at every start, as it stands then
    m.reverseSetting = &g_setup.reverseStereo;
    return m;
}

// Built during static initialisation. Only the address of the setup's flag is taken there, not its
// value, so it does not matter whether g_setup has been filled in yet.
AudioMixer s_mix = audio_FreshMixer();

// Hands the number back so that the check can stand inside the call that uses it.
int audio_Chan(int channel) {
    if (channel < 0 || channel >= kChannels) sys_FatalError(kInvalidChannel);
    return channel;
}
}  // namespace

AudioMixer& audio_DefaultMixer() { return s_mix; }

// The s_mix argument selects the instance form in mix.h; without it the call would resolve to this
// function itself. The rate shift is copied, so a later change of the setting has no effect before
// the next reset.
void audio_ResetMixer() { audio_ResetMixer(s_mix, uint32_t(g_setup.rateShift)); }
void audio_SetOutputWidth(bool stereo16) { audio_SetOutputWidth(s_mix, stereo16); }
uint32_t audio_BlockSize() { return audio_BlockSize(s_mix); }
void audio_SetOutputLevel(uint8_t level) { audio_SetOutputLevel(s_mix, level); }
uint8_t audio_OutputLevel() { return s_mix.level; }
bool audio_SetEffect(uint32_t mode) { return audio_SetEffect(s_mix, mode); }
void audio_Mix(void* dest, uint32_t count) { audio_Mix(s_mix, dest, count); }

// The channel is checked in a statement of its own because C++ leaves the order of argument
// evaluation open. With both faulty, the channel is thus reported before the record, here and in
// the other calls that take both.
void audio_PlayNow(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    int c = audio_Chan(channel);
    audio_PlayNow(s_mix, c, audio_CheckRecord(record), pitch, pan, volume);
}

bool audio_Queue(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    int c = audio_Chan(channel);
    return audio_Queue(s_mix, c, audio_CheckRecord(record), pitch, pan, volume);
}

uint32_t audio_QueueCount(int channel) { return audio_QueueCount(s_mix, audio_Chan(channel)); }

bool audio_PlaysFrom(int channel, const void* from, uint32_t size) {
    return audio_PlaysFrom(s_mix, audio_Chan(channel), from, size);
}

// Only the channel is checked; i is passed on as given.
const uint8_t* audio_QueuedRecord(int channel, uint32_t i) { return audio_QueuedRecord(s_mix, audio_Chan(channel), i); }

void audio_PlayLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    int c = audio_Chan(channel);
    audio_PlayLoop(s_mix, c, audio_CheckRecord(record), pitch, pan, volume);
}

void audio_SetLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    int c = audio_Chan(channel);
    audio_SetLoop(s_mix, c, audio_CheckRecord(record), pitch, pan, volume);
}

void audio_ClearLoop(int channel) { audio_ClearLoop(s_mix, audio_Chan(channel)); }

void audio_ClearAllLoops() {
    for (int c = kChannels - 1; c >= 0; --c) audio_ClearLoop(c);
}

void audio_RestartChannel(int channel) { audio_RestartChannel(s_mix, audio_Chan(channel)); }

void audio_RestartAll() {
    for (int c = kChannels - 1; c >= 0; --c) audio_RestartChannel(c);
}

// Both steps are needed on each channel: clearing the loop alone lets the current record play on,
// and starting the silent record alone leaves the old loop sound to return.
void audio_StopAll() {
    for (int c = kChannels - 1; c >= 0; --c) {
        audio_ClearLoop(c);
        audio_PlayNow(c, audio_SilentRecord(), kSilentPitch, 0, 0);
    }
    sys_BumpTickCount(1);
    sys_PumpMessages();
}

// The pointer is compared as it stands, without audio_CheckRecord, so a sound number is not
// translated to its record here.
void audio_StopRecord(const void* record) { audio_StopRecord(s_mix, record); }

void audio_Adjust(int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    audio_Adjust(s_mix, audio_Chan(channel), pitch, pan, volume);
}

void audio_AdjustLoop(int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    audio_AdjustLoop(s_mix, audio_Chan(channel), pitch, pan, volume);
}

// The record is resolved first because the choice of channel depends on which address each one is
// playing.
bool audio_PlayOnceAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    const uint8_t* r = audio_CheckRecord(record);
    int c = audio_ChooseChannel(s_mix, r);
    if (c < 0) return false;
    audio_PlayNow(c, r, pitch, pan, volume);
    // Drops the loop sound left from the channel's earlier use, which would otherwise start when
    // this record ends.
    audio_ClearLoop(c);
    return true;
}

bool audio_PlayLoopAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    const uint8_t* r = audio_CheckRecord(record);
    int c = audio_ChooseChannel(s_mix, r);
    if (c < 0) return false;
    audio_PlayLoop(c, r, pitch, pan, volume);
    return true;
}

AudioChannelState audio_ChannelState(int channel) {
    const AudioChannel& c = s_mix.channels[audio_Chan(channel)];
    // The position is stored unsigned but means a signed value: with 100 bytes left it holds
    // 0xFFFF3800, which the cast turns into -51200, or -100 * 512.
    return {c.record, int32_t(c.position), c.step,     c.pitch,    c.pan,
            c.volume, c.leftGain,          c.rightGain, c.loop.record};
}

void audio_MixSums(int32_t* left, int32_t* right) {
    *left = s_mix.leftSum;
    *right = s_mix.rightSum;
}

// A plain AudioMixer{} would not do here, as its reverseSetting is null and the setup's flag would
// no longer be read.
void audio_MixerResetForTest() { s_mix = audio_FreshMixer(); }
