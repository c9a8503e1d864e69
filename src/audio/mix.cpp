// The channel mixer as a type. Everything a sample needs (step, signed multipliers, end of the
// data) is worked out when a record starts or is adjusted; the mix itself is an add, a carry test,
// a byte fetch and two multiply-adds per busy channel and frame.
#include "audio/mix.h"

#include "format/sound_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace {
constexpr uint32_t kMinRecordLength = 2;        // a record of 1 byte ends in the frame it starts in
constexpr uint32_t kMaxRecordLength = 4194304;  // a longer one overflows the position

// 11 bytes of 128 at 2756 Hz
alignas(16) constexpr uint8_t kSilentRecord[kRecordHeader + 11] = {
    'S', 'A', 'M', 'P', 11, 0, 0, 0, 0x00, 0x00, 0x00, 0x02, 0, 0, 4, 0,
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};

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
// a skip takes a stretch of unchanging samples at once only when it is at least this long
constexpr uint64_t kSteadyStretch = 64;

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
static_assert(std::is_trivially_copyable_v<AudioMixer>, "a copy of the mixer is a snapshot of it");

// a logical shift right that gives 0 for counts of 32 or more and no shift for negative counts
constexpr uint32_t ShiftRight(uint32_t v, int count) {
    if (count <= 0) return v;
    return count >= 32 ? 0 : v >> count;
}

int32_t audio_Multiplier(int32_t gain) { return gain < 0 ? -kMultipliers[-gain] : kMultipliers[gain]; }

bool audio_Reversed(const AudioMixer& m) { return m.reverseSetting ? *m.reverseSetting != 0 : m.reverseStereo; }

// pan, volume and the record's attenuation give the gains; pitch and rate shifts the step
void audio_SetParameters(AudioMixer& m, AudioChannel& c, const uint8_t* record, uint32_t pitch, uint32_t pan,
                         uint32_t volume) {
    c.pitch = pitch == 0 ? kDefaultPitch : pitch;
    c.pan = uint8_t(pan) & m.panMask;
    c.volume = uint8_t(volume);
    uint32_t attenuation = record[kRecordAttenuationAt];
    int32_t v = attenuation + 1 >= 8 ? 0 : c.volume >> (attenuation + 1);
    PanGains t = kPanTable[c.pan];
    if (audio_Reversed(m)) t = {t.right, t.left};
    c.leftGain = (t.left * v + 127) >> 7;
    c.rightGain = (t.right * v + 127) >> 7;
    c.leftMul = audio_Multiplier(c.leftGain);
    c.rightMul = audio_Multiplier(c.rightGain);
    c.step = ShiftRight(c.pitch, 7 - int(m.rateShift) + record[kRecordRateShiftAt]);
}

// the first frame advances to -(L - 1) x 512 and reads data byte 1
void audio_StartRecord(AudioMixer& m, AudioChannel& c, const uint8_t* record, uint32_t pitch, uint32_t pan,
                       uint32_t volume) {
    uint32_t length = record_Length(record);
    c.record = record;
    c.dataEnd = record + kRecordHeader + length;
    audio_SetParameters(m, c, record, pitch, pan, volume);
    c.position = 0u - (length - 1) * kOneByte - c.step;
}

// the next queued record follows at once, else the loop sound
void audio_EndRecord(AudioMixer& m, AudioChannel& c) {
    if (c.readIndex != c.writeIndex) {
        const AudioEntry& e = c.queue[c.readIndex];
        c.readIndex = (c.readIndex + 1) % kQueueEntries;
        audio_StartRecord(m, c, e.record, e.pitch, e.pan, e.volume);
    } else {
        audio_StartRecord(m, c, c.loop.record, c.loop.pitch, c.loop.pan, c.loop.volume);
    }
}

void audio_SetEffectLengths(AudioMixer& m) {
    uint32_t s = m.rateShift;
    m.echoLengthB = int32_t(ShiftRight(kEchoB, int(s)));
    m.echoMaskA = int32_t(ShiftRight(kEchoA, int(s)));
    if (m.effectMode == 2) {
        m.echoLengthB >>= 1;
        m.echoMaskA >>= 1;
    }
    m.lowWindowMask = int32_t(ShiftRight(kEchoA, int(s)) >> 7);
}

bool audio_EffectFits(uint32_t mode, uint32_t rateShift) {
    if (mode >= kEffectModes) return false;
    // line B's length must stay inside line B: not at 44100 Hz, nor at a rate shift below 0
    if (mode == 1 && ShiftRight(kEchoB, int(rateShift)) >= uint32_t(kLineB)) return false;
    if (mode == 3 && rateShift > kMaxLowShift) return false;
    return true;
}

void audio_ApplyEffect(AudioMixer& m, int32_t& left, int32_t& right) {
    int32_t* a = m.effect;
    int32_t* b = m.effect + kLineB;
    if (m.effectMode == 3) {
        int32_t both = left + right;
        int32_t& k = m.indexA;
        m.lowSum += both - a[k];
        a[k] = both;
        k = (k + 1) & m.lowWindowMask;
        int32_t v = m.lowSum >> (kMaxLowShift - m.rateShift);
        left += v;
        right += v;
        return;
    }
    int32_t& i = m.indexA;
    int32_t& j = m.indexB;
    left += b[j];
    b[j] = (b[j] + right) >> 2;
    right += a[i];
    a[i] = (a[i] + left) >> 2;
    if (--j < 0) j = m.echoLengthB;
    i = (i - 1) & m.echoMaskA;
}

// one frame of the busy channels: each advances by its step and adds its sample to the sums; the
// carry of the advance is the end of the record
inline void audio_AddFrame(AudioMixer& m, AudioChannel* const* busy, int busyCount, int32_t& left, int32_t& right) {
    for (int n = 0; n < busyCount; ++n) {
        AudioChannel& c = *busy[n];
        uint32_t next = c.position + c.step;
        int ends = 0;
        while (next < c.position && ends <= kMaxEndsPerFrame) {
            audio_EndRecord(m, c);
            ++ends;
            next = c.position + c.step;
        }
        if (next < c.position) continue;
        c.position = next;
        int32_t s = int32_t(c.dataEnd[int32_t(next) >> kFractionBits]) - 128;
        left += c.leftMul * s;
        right += c.rightMul * s;
    }
}

// the output stage of one frame: the effect, the halving and (16-bit) the clamps; a caller that
// goes through many frames holds the mixer's settings apart from the channels that change
inline void audio_FinishFrame(AudioMixer& m, bool effect, bool stereo16, int32_t clamp, int32_t& left,
                              int32_t& right) {
    if (effect) audio_ApplyEffect(m, left, right);
    // half of each frame carries into the next: a gentle low-pass with a gain of 1
    left >>= 1;
    right >>= 1;
    if (stereo16) {
        right = right > clamp ? clamp : right < -clamp ? -clamp : right;
        left = left > clamp ? clamp : left < -clamp ? -clamp : left;
    }
}

// the frames from now in which the channel neither ends nor reads another byte than the next
// one: each of them adds the same sample (no limit for a channel that does not move)
uint64_t audio_SteadyFrames(const AudioChannel& c) {
    if (c.step == 0) return UINT64_MAX;
    const uint64_t p = c.position, s = c.step;
    if (p + s > UINT32_MAX) return 0;   // it ends in the next frame
    const uint64_t carryFree = (UINT32_MAX - p) / s;
    // the byte read is the position's multiple of 512 (also across the sign, 2^31 being one)
    const uint64_t nextByte = ((p + s) / kOneByte + 1) * kOneByte;
    return std::min(carryFree, (nextByte - 1 - p) / s);
}

// frames of the mix, as audio_Mix takes them, without their output
void audio_SkipFrames(AudioMixer& m, AudioChannel* const* busy, int busyCount, int32_t& left, int32_t& right,
                      uint64_t frames) {
    const int32_t clamp = m.clamp;
    const bool stereo16 = m.stereo16, effect = m.effectMode != 0;
    for (uint64_t f = 0; f < frames; ++f) {
        audio_AddFrame(m, busy, busyCount, left, right);
        audio_FinishFrame(m, effect, stereo16, clamp, left, right);
    }
}
}  // namespace

const uint8_t* audio_SilentRecord() { return kSilentRecord; }

bool audio_PlayableLength(uint32_t length) { return length >= kMinRecordLength && length <= kMaxRecordLength; }

void audio_ResetMixer(AudioMixer& m, uint32_t rateShift) {
    m.leftSum = m.rightSum = 0;
    m.indexA = m.indexB = 0;
    m.lowSum = 0;
    m.rateShift = rateShift;
    if (!audio_EffectFits(m.effectMode, m.rateShift)) m.effectMode = 0;
    audio_SetEffectLengths(m);
}

void audio_StartMixer(AudioMixer& m, bool stereo16, uint8_t level) {
    for (int c = kChannels - 1; c >= 0; --c) {
        audio_ClearLoop(m, c);
        audio_PlayNow(m, c, audio_SilentRecord(), kSilentPitch, 0, 0);
    }
    audio_SetOutputWidth(m, stereo16);
    audio_SetOutputLevel(m, level);
}

void audio_SetOutputWidth(AudioMixer& m, bool stereo16) {
    m.stereo16 = stereo16;
    m.panMask = stereo16 ? 255 : 0;
}

uint32_t audio_BlockSize(const AudioMixer& m) { return m.stereo16 ? 4 : 1; }

void audio_SetOutputLevel(AudioMixer& m, uint8_t level) {
    if (level > 3) level = 3;
    m.level = level;
    if (level == 0) return;
    const LevelStage& stage = kLevels[level];
    m.clamp = stage.clamp;
    m.shift16 = stage.shift16;
    m.shift8 = stage.shift8;
}

bool audio_SetEffect(AudioMixer& m, uint32_t mode) {
    if (!audio_EffectFits(mode, m.rateShift)) return false;
    std::memset(m.effect, 0, sizeof m.effect);
    m.indexA = m.indexB = 0;
    m.lowSum = 0;
    m.effectMode = mode;
    audio_SetEffectLengths(m);
    return true;
}

void audio_Mix(AudioMixer& m, void* dest, uint32_t count) {
    // a channel at volume 0 now stays still for the whole call, whatever starts on it meanwhile
    AudioChannel* busy[kChannels];
    int busyCount = 0;
    for (AudioChannel& c : m.channels)
        if (c.volume != 0) busy[busyCount++] = &c;
    if (dest == nullptr || count == 0) return;

    uint8_t* out = static_cast<uint8_t*>(dest);
    uint32_t frames = count / audio_BlockSize(m);
    int32_t left = m.leftSum, right = m.rightSum;
    // what stays the same through the call, held apart from the channels that change
    const int32_t clamp = m.clamp, shift16 = m.shift16, shift8 = m.shift8;
    const bool stereo16 = m.stereo16, effect = m.effectMode != 0;
    for (uint32_t f = 0; f < frames; ++f) {
        audio_AddFrame(m, busy, busyCount, left, right);
        if (effect) audio_ApplyEffect(m, left, right);
        // half of each frame carries into the next: a gentle low-pass with a gain of 1
        left >>= 1;
        right >>= 1;
        if (stereo16) {
            right = right > clamp ? clamp : right < -clamp ? -clamp : right;
            left = left > clamp ? clamp : left < -clamp ? -clamp : left;
            int16_t l = int16_t(left * (1 << shift16));
            int16_t r = int16_t(right * (1 << shift16));
            std::memcpy(out, &l, 2);
            std::memcpy(out + 2, &r, 2);
            out += 4;
        } else {
            int32_t v = ((left + right) >> shift8) + 128;
            *out++ = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    m.leftSum = left;
    m.rightSum = right;
}

void audio_Skip(AudioMixer& m, uint64_t frames) {
    AudioChannel* busy[kChannels];
    int busyCount = 0;
    for (AudioChannel& c : m.channels)
        if (c.volume != 0) busy[busyCount++] = &c;
    int32_t left = m.leftSum, right = m.rightSum;
    while (frames != 0) {
        uint64_t steady = m.effectMode == 0 ? frames : 0;
        for (int n = 0; n < busyCount && steady >= kSteadyStretch; ++n) steady = std::min(steady, audio_SteadyFrames(*busy[n]));
        if (steady < kSteadyStretch) {
            // samples that change: a run of frames as the mix takes them before the next look
            const uint64_t run = std::min(frames, kSteadyStretch);
            audio_SkipFrames(m, busy, busyCount, left, right, run);
            frames -= run;
            continue;
        }
        // every frame of the stretch adds the same samples: once the sums stand still, the rest
        // of it changes nothing
        int32_t addLeft = 0, addRight = 0;
        for (int n = 0; n < busyCount; ++n) {
            const AudioChannel& c = *busy[n];
            int32_t s = int32_t(c.dataEnd[int32_t(c.position + c.step) >> kFractionBits]) - 128;
            addLeft += c.leftMul * s;
            addRight += c.rightMul * s;
        }
        for (uint64_t f = 0; f < steady; ++f) {
            int32_t l = left + addLeft, r = right + addRight;
            audio_FinishFrame(m, m.effectMode != 0, m.stereo16, m.clamp, l, r);
            const bool still = l == left && r == right;
            left = l, right = r;
            if (still) break;
        }
        for (int n = 0; n < busyCount; ++n) busy[n]->position += uint32_t(steady * busy[n]->step);
        frames -= steady;
    }
    m.leftSum = left;
    m.rightSum = right;
}

void audio_PlayNow(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    c.readIndex = c.writeIndex;
    audio_StartRecord(m, c, record, pitch, pan, volume);
}

bool audio_Queue(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    if (c.record == audio_SilentRecord()) {
        c.readIndex = c.writeIndex;
        audio_StartRecord(m, c, record, pitch, pan, volume);
        return true;
    }
    if (audio_QueueCount(m, channel) >= kQueueFull) return false;
    c.queue[c.writeIndex] = {record, pitch, uint8_t(pan), uint8_t(volume)};
    c.writeIndex = (c.writeIndex + 1) % kQueueEntries;
    return true;
}

uint32_t audio_QueueCount(const AudioMixer& m, int channel) {
    const AudioChannel& c = m.channels[channel];
    return (c.writeIndex - c.readIndex) % kQueueEntries;
}

bool audio_PlaysFrom(const AudioMixer& m, int channel, const void* from, uint32_t size) {
    const uint8_t* r = m.channels[channel].record;
    return r >= static_cast<const uint8_t*>(from) && r < static_cast<const uint8_t*>(from) + size;
}

const uint8_t* audio_QueuedRecord(const AudioMixer& m, int channel, uint32_t i) {
    const AudioChannel& c = m.channels[channel];
    return c.queue[(c.readIndex + i) % kQueueEntries].record;
}

void audio_PlayLoop(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    c.loop = {record, pitch, uint8_t(pan), uint8_t(volume)};
    audio_StartRecord(m, c, record, pitch, pan, volume);
}

void audio_SetLoop(AudioMixer& m, int channel, const uint8_t* record, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    c.loop = {record, pitch, uint8_t(pan), uint8_t(volume)};
    if (c.volume == 0) audio_StartRecord(m, c, record, pitch, pan, volume);
}

void audio_ClearLoop(AudioMixer& m, int channel) { m.channels[channel].loop = {audio_SilentRecord(), kSilentPitch, 0, 0}; }

void audio_RestartChannel(AudioMixer& m, int channel) {
    AudioChannel& c = m.channels[channel];
    c.readIndex = c.writeIndex;
    audio_StartRecord(m, c, c.loop.record, c.loop.pitch, c.loop.pan, c.loop.volume);
}

void audio_StopRecord(AudioMixer& m, const void* record) {
    for (int c = 0; c < kChannels; ++c)
        if (m.channels[c].record == record) audio_RestartChannel(m, c);
}

void audio_Adjust(AudioMixer& m, int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    audio_SetParameters(m, c, c.record, pitch, pan, volume);
}

void audio_AdjustLoop(AudioMixer& m, int channel, uint32_t pitch, uint32_t pan, uint32_t volume) {
    AudioChannel& c = m.channels[channel];
    c.loop.pitch = pitch;
    c.loop.pan = uint8_t(pan);
    c.loop.volume = uint8_t(volume);
    if (c.record == c.loop.record) audio_SetParameters(m, c, c.record, pitch, pan, volume);
}

int audio_ChooseChannel(const AudioMixer& m, const uint8_t* record) {
    int best = -1;
    uint32_t limit = 255;
    for (int c = kChannels - 1; c >= 0; --c) {
        const AudioChannel& ch = m.channels[c];
        if (ch.volume < limit || (ch.volume == limit && ch.record == record)) {
            best = c;
            limit = ch.volume;
        }
    }
    return best;
}
