// Channel mixer. Everything a sample needs (step, signed multipliers, end of the data) is worked
// out when a record starts or is adjusted; the mix itself is an add, a carry test, a byte fetch and
// two multiply-adds per busy channel and frame.
#include "audio/mixer.h"

#include "audio/sound.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "sys/pump.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace {
struct Entry {
    const uint8_t* record;
    uint32_t pitch;
    uint8_t pan;
    uint8_t volume;
};

struct Channel {
    const uint8_t* record;    // current record; the silent record when idle
    const uint8_t* dataEnd;   // first byte after its data: the position counts up towards it
    uint32_t position;        // signed, 9 fraction bits, negative while playing
    uint32_t step;
    uint32_t pitch;
    uint8_t pan;
    uint8_t volume;
    int32_t leftGain, rightGain;   // -127 to 127
    int32_t leftMul, rightMul;     // the gains' multipliers, with their signs
    Entry loop;
    Entry queue[kQueueEntries];
    uint32_t readIndex, writeIndex;
};

struct Mixer {
    Channel channels[kChannels];
    int32_t leftSum, rightSum;
    uint8_t level = kLevelUnset;
    int32_t clamp = 32767;    // of each accumulator in 16-bit output
    int32_t shift16 = 0;      // left shift of the 16-bit sample written
    int32_t shift8 = 10;      // right shift of (left + right) in 8-bit output
    bool stereo16 = true;
    uint8_t panMask = 255;
    uint32_t rateShift = 1;   // output rate 44100 >> it
    uint32_t effectMode;
    int32_t effect[8192];     // line A: entries 0 to 4095, line B: 4096 to 8191
    int32_t indexA, indexB;
    int32_t echoLengthB;      // line B runs from this index down to 0
    int32_t echoMaskA;
    int32_t lowWindowMask;    // window of mode 3 minus 1
    int32_t lowSum;
};
Mixer s_mix;

constexpr uint32_t kFractionBits = 9;
constexpr uint32_t kOneByte = 1u << kFractionBits;
constexpr uint32_t kDefaultPitch = 0x10000;   // what a pitch of 0 stands for
constexpr int32_t kLineB = 4096;
constexpr uint32_t kEchoB = 7168;             // line B length at 44100 Hz
constexpr uint32_t kEchoA = 8190;             // line A mask at 44100 Hz
constexpr uint32_t kMaxLowShift = 8;          // mode 3 divides by 2^(8 - rate shift)
// a record that ends in the very frame it starts (only with a step near 2^32) is left for the frame
// after this many ends, so that such a loop sound cannot hold the mix for ever
constexpr int kMaxEndsPerFrame = int(kQueueEntries) + 1;
constexpr const char* kInvalidChannel = "AUDIOMGR: Invalid Sound Channel\r\n";

struct LevelStage {
    int32_t clamp, shift16, shift8;
};
constexpr LevelStage kLevels[4] = {{32767, 0, 10}, {32767, 0, 10}, {16383, 1, 9}, {8191, 2, 8}};

struct PanGains {
    int8_t left, right;
};

// left and right gain at pan 0 to 64, front centre to full left
constexpr uint8_t kPanA[65] = {76,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  85,  86,
                               87,  88,  89,  90,  91,  91,  92,  93,  94,  95,  95,  96,  97,
                               98,  99,  99,  100, 101, 102, 103, 103, 104, 105, 106, 107, 107,
                               108, 109, 110, 110, 111, 112, 113, 113, 114, 115, 116, 116, 117,
                               118, 119, 119, 120, 121, 122, 122, 123, 124, 125, 125, 126, 127};
constexpr uint8_t kPanB[65] = {76, 75, 74, 73, 72, 71, 70, 69, 68, 67, 66, 65, 64, 63, 62, 61, 60,
                               59, 58, 57, 56, 55, 54, 53, 51, 50, 49, 48, 47, 46, 45, 44, 43, 41,
                               40, 39, 38, 37, 35, 34, 33, 32, 31, 29, 28, 27, 25, 24, 23, 22, 20,
                               19, 17, 16, 15, 13, 12, 10, 9,  8,  6,  5,  3,  2,  0};

// positions behind the listener (65 to 191) play one side in opposite phase
constexpr std::array<PanGains, 256> MakePanTable() {
    std::array<PanGains, 256> t{};
    for (int p = 0; p < 256; ++p) {
        int l, r;
        if (p <= 64) l = kPanA[p], r = kPanB[p];
        else if (p <= 128) l = kPanA[128 - p], r = -kPanB[128 - p];
        else if (p <= 192) l = -kPanB[p - 128], r = kPanA[p - 128];
        else l = kPanB[256 - p], r = kPanA[256 - p];
        t[p] = {int8_t(l), int8_t(r)};
    }
    return t;
}
constexpr std::array<PanGains, 256> kPanTable = MakePanTable();

struct Substitute {
    uint8_t gain, multiplier;
};
constexpr Substitute kMultiplierExceptions[] = {
    {34, 33},   {51, 50},   {58, 57},   {59, 60},   {62, 61},   {66, 65},   {67, 65},
    {68, 65},   {69, 71},   {70, 71},   {78, 77},   {84, 83},   {85, 83},   {86, 88},
    {87, 88},   {92, 91},   {93, 91},   {94, 95},   {98, 97},   {102, 101}, {103, 104},
    {106, 105}, {107, 108}, {110, 109}, {113, 112}, {114, 112}, {115, 117}, {116, 117},
    {118, 117}, {119, 120}, {122, 121}, {124, 123}, {126, 125}};

// a gain magnitude multiplies a sample by its own value except at the listed magnitudes
constexpr std::array<uint8_t, 128> MakeMultipliers() {
    std::array<uint8_t, 128> m{};
    for (int k = 0; k < 128; ++k) m[k] = uint8_t(k);
    for (const Substitute& s : kMultiplierExceptions) m[s.gain] = s.multiplier;
    return m;
}
constexpr std::array<uint8_t, 128> kMultipliers = MakeMultipliers();

static_assert(kPanTable[0].left == 76 && kPanTable[0].right == 76);
static_assert(kPanTable[64].left == 127 && kPanTable[64].right == 0);
static_assert(kPanTable[128].left == 76 && kPanTable[128].right == -76);
static_assert(kPanTable[192].left == 0 && kPanTable[192].right == 127);

// a logical shift right that gives 0 for counts of 32 or more and no shift for negative counts
constexpr uint32_t ShiftRight(uint32_t v, int count) {
    if (count <= 0) return v;
    return count >= 32 ? 0 : v >> count;
}

Channel& audio_Chan(int channel) {
    if (channel < 0 || channel >= kChannels) sys_FatalError(kInvalidChannel);
    return s_mix.channels[channel];
}

int32_t audio_Multiplier(int32_t gain) { return gain < 0 ? -kMultipliers[-gain] : kMultipliers[gain]; }

// pan, volume and the record's attenuation give the gains; pitch and rate shifts the step
void audio_SetParameters(Channel& c, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    c.pitch = pitch == 0 ? kDefaultPitch : pitch;
    c.pan = uint8_t(pan) & s_mix.panMask;
    c.volume = uint8_t(volume);
    uint32_t attenuation = record[kRecordAttenuationAt];
    int32_t v = attenuation + 1 >= 8 ? 0 : c.volume >> (attenuation + 1);
    PanGains t = kPanTable[c.pan];
    if (g_setup.reverseStereo) t = {t.right, t.left};
    c.leftGain = (t.left * v + 127) >> 7;
    c.rightGain = (t.right * v + 127) >> 7;
    c.leftMul = audio_Multiplier(c.leftGain);
    c.rightMul = audio_Multiplier(c.rightGain);
    c.step = ShiftRight(c.pitch, 7 - int(s_mix.rateShift) + record[kRecordRateShiftAt]);
}

// the first frame advances to -(L - 1) x 512 and reads data byte 1
void audio_StartRecord(Channel& c, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    uint32_t length = audio_RecordLength(record);
    c.record = record;
    c.dataEnd = record + kRecordHeader + length;
    audio_SetParameters(c, record, pitch, pan, volume);
    c.position = 0u - (length - 1) * kOneByte - c.step;
}

// the next queued record follows at once, else the loop sound
void audio_EndRecord(Channel& c) {
    if (c.readIndex != c.writeIndex) {
        const Entry& e = c.queue[c.readIndex];
        c.readIndex = (c.readIndex + 1) % kQueueEntries;
        audio_StartRecord(c, e.record, e.pitch, e.pan, e.volume);
    } else {
        audio_StartRecord(c, c.loop.record, c.loop.pitch, c.loop.pan, c.loop.volume);
    }
}

void audio_SetEffectLengths() {
    uint32_t s = s_mix.rateShift;
    s_mix.echoLengthB = int32_t(ShiftRight(kEchoB, int(s)));
    s_mix.echoMaskA = int32_t(ShiftRight(kEchoA, int(s)));
    if (s_mix.effectMode == 2) {
        s_mix.echoLengthB >>= 1;
        s_mix.echoMaskA >>= 1;
    }
    s_mix.lowWindowMask = int32_t(ShiftRight(kEchoA, int(s)) >> 7);
}

bool audio_EffectFits(uint32_t mode, uint32_t rateShift) {
    if (mode >= kEffectModes) return false;
    // line B's length must stay inside line B: not at 44100 Hz, nor at a rate shift below 0
    if (mode == 1 && ShiftRight(kEchoB, int(rateShift)) >= uint32_t(kLineB)) return false;
    if (mode == 3 && rateShift > kMaxLowShift) return false;
    return true;
}

void audio_ApplyEffect(int32_t& left, int32_t& right) {
    int32_t* a = s_mix.effect;
    int32_t* b = s_mix.effect + kLineB;
    if (s_mix.effectMode == 3) {
        int32_t both = left + right;
        int32_t& k = s_mix.indexA;
        s_mix.lowSum += both - a[k];
        a[k] = both;
        k = (k + 1) & s_mix.lowWindowMask;
        int32_t v = s_mix.lowSum >> (kMaxLowShift - s_mix.rateShift);
        left += v;
        right += v;
        return;
    }
    int32_t& i = s_mix.indexA;
    int32_t& j = s_mix.indexB;
    left += b[j];
    b[j] = (b[j] + right) >> 2;
    right += a[i];
    a[i] = (a[i] + left) >> 2;
    if (--j < 0) j = s_mix.echoLengthB;
    i = (i - 1) & s_mix.echoMaskA;
}
}  // namespace

void audio_ResetMixer() {
    s_mix.leftSum = s_mix.rightSum = 0;
    s_mix.indexA = s_mix.indexB = 0;
    s_mix.lowSum = 0;
    s_mix.rateShift = uint32_t(g_setup.rateShift);
    if (!audio_EffectFits(s_mix.effectMode, s_mix.rateShift)) s_mix.effectMode = 0;
    audio_SetEffectLengths();
}

void audio_SetOutputWidth(bool stereo16) {
    s_mix.stereo16 = stereo16;
    s_mix.panMask = stereo16 ? 255 : 0;
}

uint32_t audio_BlockSize() { return s_mix.stereo16 ? 4 : 1; }

void audio_SetOutputLevel(uint8_t level) {
    if (level > 3) level = 3;
    s_mix.level = level;
    if (level == 0) return;
    const LevelStage& stage = kLevels[level];
    s_mix.clamp = stage.clamp;
    s_mix.shift16 = stage.shift16;
    s_mix.shift8 = stage.shift8;
}

uint8_t audio_OutputLevel() { return s_mix.level; }

bool audio_SetEffect(uint32_t mode) {
    if (!audio_EffectFits(mode, s_mix.rateShift)) return false;
    std::memset(s_mix.effect, 0, sizeof s_mix.effect);
    s_mix.indexA = s_mix.indexB = 0;
    s_mix.lowSum = 0;
    s_mix.effectMode = mode;
    audio_SetEffectLengths();
    return true;
}

void audio_Mix(void* dest, uint32_t count) {
    // a channel at volume 0 now stays still for the whole call, whatever starts on it meanwhile
    Channel* busy[kChannels];
    int busyCount = 0;
    for (Channel& c : s_mix.channels)
        if (c.volume != 0) busy[busyCount++] = &c;
    if (dest == nullptr || count == 0) return;

    uint8_t* out = static_cast<uint8_t*>(dest);
    uint32_t frames = count / audio_BlockSize();
    int32_t left = s_mix.leftSum, right = s_mix.rightSum;
    const int32_t clamp = s_mix.clamp;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int n = 0; n < busyCount; ++n) {
            Channel& c = *busy[n];
            uint32_t next = c.position + c.step;
            // the carry of the advance is the end of the record
            int ends = 0;
            while (next < c.position && ends <= kMaxEndsPerFrame) {
                audio_EndRecord(c);
                ++ends;
                next = c.position + c.step;
            }
            if (next < c.position) continue;
            c.position = next;
            int32_t s = int32_t(c.dataEnd[int32_t(next) >> kFractionBits]) - 128;
            left += c.leftMul * s;
            right += c.rightMul * s;
        }
        if (s_mix.effectMode != 0) audio_ApplyEffect(left, right);
        // half of each frame carries into the next: a gentle low-pass with a gain of 1
        left >>= 1;
        right >>= 1;
        if (s_mix.stereo16) {
            right = right > clamp ? clamp : right < -clamp ? -clamp : right;
            left = left > clamp ? clamp : left < -clamp ? -clamp : left;
            int16_t l = int16_t(left * (1 << s_mix.shift16));
            int16_t r = int16_t(right * (1 << s_mix.shift16));
            std::memcpy(out, &l, 2);
            std::memcpy(out + 2, &r, 2);
            out += 4;
        } else {
            int32_t v = ((left + right) >> s_mix.shift8) + 128;
            *out++ = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    s_mix.leftSum = left;
    s_mix.rightSum = right;
}

void audio_PlayNow(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    const uint8_t* r = audio_CheckRecord(record);
    c.readIndex = c.writeIndex;
    audio_StartRecord(c, r, pitch, pan, volume);
}

bool audio_Queue(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    const uint8_t* r = audio_CheckRecord(record);
    if (c.record == audio_SilentRecord()) {
        c.readIndex = c.writeIndex;
        audio_StartRecord(c, r, pitch, pan, volume);
        return true;
    }
    if (audio_QueueCount(channel) >= kQueueFull) return false;
    c.queue[c.writeIndex] = {r, pitch, uint8_t(pan), uint8_t(volume)};
    c.writeIndex = (c.writeIndex + 1) % kQueueEntries;
    return true;
}

uint32_t audio_QueueCount(int channel) {
    const Channel& c = audio_Chan(channel);
    return (c.writeIndex - c.readIndex) % kQueueEntries;
}

bool audio_PlaysFrom(int channel, const void* from, uint32_t size) {
    const uint8_t* r = audio_Chan(channel).record;
    return r >= static_cast<const uint8_t*>(from) && r < static_cast<const uint8_t*>(from) + size;
}

const uint8_t* audio_QueuedRecord(int channel, uint32_t i) {
    const Channel& c = audio_Chan(channel);
    return c.queue[(c.readIndex + i) % kQueueEntries].record;
}

void audio_PlayLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    const uint8_t* r = audio_CheckRecord(record);
    c.loop = {r, pitch, uint8_t(pan), uint8_t(volume)};
    audio_StartRecord(c, r, pitch, pan, volume);
}

void audio_SetLoop(int channel, const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    const uint8_t* r = audio_CheckRecord(record);
    c.loop = {r, pitch, uint8_t(pan), uint8_t(volume)};
    if (c.volume == 0) audio_StartRecord(c, r, pitch, pan, volume);
}

void audio_ClearLoop(int channel) { audio_Chan(channel).loop = {audio_SilentRecord(), kSilentPitch, 0, 0}; }

void audio_ClearAllLoops() {
    for (int c = kChannels - 1; c >= 0; --c) audio_ClearLoop(c);
}

void audio_RestartChannel(int channel) {
    Channel& c = audio_Chan(channel);
    c.readIndex = c.writeIndex;
    audio_StartRecord(c, c.loop.record, c.loop.pitch, c.loop.pan, c.loop.volume);
}

void audio_RestartAll() {
    for (int c = kChannels - 1; c >= 0; --c) audio_RestartChannel(c);
}

void audio_StopAll() {
    for (int c = kChannels - 1; c >= 0; --c) {
        audio_ClearLoop(c);
        audio_PlayNow(c, audio_SilentRecord(), kSilentPitch, 0, 0);
    }
    sys_BumpTickCount(1);
    sys_PumpMessages();
}

void audio_StopRecord(const void* record) {
    for (int c = 0; c < kChannels; ++c)
        if (s_mix.channels[c].record == record) audio_RestartChannel(c);
}

void audio_Adjust(int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    audio_SetParameters(c, c.record, pitch, pan, volume);
}

void audio_AdjustLoop(int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    Channel& c = audio_Chan(channel);
    c.loop.pitch = pitch;
    c.loop.pan = uint8_t(pan);
    c.loop.volume = uint8_t(volume);
    if (c.record == c.loop.record) audio_SetParameters(c, c.record, pitch, pan, volume);
}

namespace {
// the quietest channel, the highest-numbered among equals unless a lower one already plays the record
int audio_ChooseChannel(const uint8_t* record) {
    int best = -1;
    uint32_t limit = 255;
    for (int c = kChannels - 1; c >= 0; --c) {
        const Channel& ch = s_mix.channels[c];
        if (ch.volume < limit || (ch.volume == limit && ch.record == record)) {
            best = c;
            limit = ch.volume;
        }
    }
    return best;
}
}  // namespace

bool audio_PlayOnceAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    const uint8_t* r = audio_CheckRecord(record);
    int c = audio_ChooseChannel(r);
    if (c < 0) return false;
    audio_PlayNow(c, r, pitch, pan, volume);
    audio_ClearLoop(c);
    return true;
}

bool audio_PlayLoopAny(const void* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    const uint8_t* r = audio_CheckRecord(record);
    int c = audio_ChooseChannel(r);
    if (c < 0) return false;
    audio_PlayLoop(c, r, pitch, pan, volume);
    return true;
}

AudioChannelState audio_ChannelState(int channel) {
    const Channel& c = audio_Chan(channel);
    return {c.record, int32_t(c.position), c.step,     c.pitch,    c.pan,
            c.volume, c.leftGain,          c.rightGain, c.loop.record};
}

void audio_MixSums(int32_t* left, int32_t* right) {
    *left = s_mix.leftSum;
    *right = s_mix.rightSum;
}

static_assert(std::is_trivially_copyable_v<Mixer>, "the mixer state is saved and loaded by copying bytes");
uint32_t audio_MixerStateSize() { return sizeof s_mix; }
void audio_SaveMixer(void* state) { std::memcpy(state, &s_mix, sizeof s_mix); }
void audio_LoadMixer(const void* state) { std::memcpy(&s_mix, state, sizeof s_mix); }

void audio_MixerResetForTest() { s_mix = Mixer{}; }
