// Sound records: the sound table and the loader that turns sound files into
// records at the output rate.
#include "audio/sound.h"

#include "files/file.h"
#include "setup/settings.h"
#include "sys/system.h"

#include <cstring>

namespace {
struct Sound {
    const uint8_t* table[kSoundNumbers];   // filled by the module's clients
} s_sound;

constexpr const char* kInvalidPointer = "AUDIOMGR: Invalid Sound Pointer\r\n";
constexpr const char* kInvalidLength = "AUDIOMGR: Invalid Sound Length\r\n";
constexpr const char* kUnknownFile = "AUDIOMGR: Unknown Sound File ";
constexpr uint32_t kShownName = 12;             // the name is cut to the placeholder "xxxxxxxx.xxx"
constexpr uint32_t kWavChunks = 5;              // "data" must be one of the first five chunks
constexpr uint32_t kWavFirstChunk = 12;
constexpr uint32_t kFmtChannels = 10;           // offsets in the "fmt " chunk, its header counted
constexpr uint32_t kFmtRate = 12;
constexpr uint32_t kFmtBits = 22;
constexpr uint32_t kRawHeader = 4;              // word W, rate code C, then 8-bit data
constexpr uint32_t kRawGrowth = kRecordHeader - kRawHeader;
constexpr uint32_t kRawLengthBias = 3;          // L = W - 3
constexpr uint32_t kRawShiftBase = 18;          // rate shift = 18 - floor(log2(C + 1))
constexpr uint32_t kScaleBase = 0x7F000000;     // 16-bit samples are scaled so the peak is +-127
constexpr int64_t kScaleRound = 0x800000;

uint32_t audio_Log2(uint32_t v) {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

struct Loading {
    char message[64];   // "AUDIOMGR: Unknown Sound File " and the name cut to 12
    MemPtr* chunk;
    uint32_t size;      // bytes loaded
};

[[noreturn]] void audio_Unknown(const Loading& l) { sys_FatalError(l.message); }

uint8_t* audio_Bytes(const Loading& l) { return static_cast<uint8_t*>(*l.chunk); }

// WAV data converted in place to one channel of 8-bit samples
void audio_ConvertWav(Loading& l) {
    const uint8_t* b = audio_Bytes(l);
    if (l.size < kWavFirstChunk || std::memcmp(b + 8, "WAVE", 4) != 0) audio_Unknown(l);
    uint64_t at = kWavFirstChunk;
    uint64_t fmt = 0, data = 0;
    for (uint32_t n = 0; n < kWavChunks; ++n) {
        if (at + 8 > l.size) audio_Unknown(l);
        if (std::memcmp(b + at, "data", 4) == 0) {
            if (fmt == 0) audio_Unknown(l);
            data = at;
            break;
        }
        if (n == kWavChunks - 1) audio_Unknown(l);
        if (std::memcmp(b + at, "fmt ", 4) == 0) fmt = at;
        at += 8 + uint64_t(bytes_Read32(b + at + 4));
    }
    // the fields read from "fmt " must lie in the bytes loaded
    if (fmt + kFmtBits + 1 > l.size) audio_Unknown(l);
    bool twoChannels = b[fmt + kFmtChannels] != 1;
    uint32_t rate = bytes_Read32(b + fmt + kFmtRate);
    bool eightBit = b[fmt + kFmtBits] == 8;
    uint32_t start = uint32_t(data + 8);
    uint32_t size = bytes_Read32(b + data + 4);
    if (size > l.size - start) size = l.size - start;

    // a rate of 0, or one so high that its ratio to 44100 Hz is 0, has no rate shift
    uint32_t ratio = rate == 0 ? 0 : eightBit ? (rate / 2 + kRecordBaseRate) / rate : kRecordBaseRate / rate;
    if (ratio == 0) audio_Unknown(l);
    uint32_t rateShift = audio_Log2(ratio);

    uint8_t* r = audio_Bytes(l);
    uint32_t length;
    if (eightBit) {
        length = twoChannels ? size / 2 : size;
        uint32_t stride = twoChannels ? 2 : 1;
        // the data lie above offset 16, so an ascending copy never overwrites what it still reads
        for (uint32_t i = 0; i < length; ++i) r[kRecordHeader + i] = r[start + i * stride];
    } else {
        uint32_t channels = twoChannels ? 2 : 1;
        length = size / (2 * channels);
        uint32_t peak = 0;
        for (uint32_t i = 0; i < length * channels; ++i) {
            int32_t v = int16_t(bytes_Read16(r + start + 2 * i));
            uint32_t magnitude = uint32_t(v < 0 ? -v : v);
            if (magnitude > peak) peak = magnitude;
        }
        if (peak == 0) {
            std::memset(r + kRecordHeader, 128, length);
        } else {
            int64_t scale = kScaleBase / peak;
            for (uint32_t i = 0; i < length; ++i) {
                int64_t v = int16_t(bytes_Read16(r + start + 2 * i * channels));
                r[kRecordHeader + i] = uint8_t(((v * scale + kScaleRound) >> 24) + 128);
            }
        }
    }
    record_WriteHeader(r, length, rateShift);
    mem_Resize(l.chunk, kRecordHeader + length);
}

// a raw sound file: the data move up behind a record header
void audio_ConvertRaw(Loading& l) {
    uint8_t* b = audio_Bytes(l);
    uint32_t word = bytes_Read16(b);
    uint32_t code = bytes_Read16(b + 2);
    uint32_t present = l.size - kRawHeader;
    mem_Resize(l.chunk, l.size + kRawGrowth);
    b = audio_Bytes(l);
    std::memmove(b + kRecordHeader, b + kRawHeader, present);
    uint32_t length = word < kRawLengthBias ? 0 : word - kRawLengthBias;
    if (length > present) length = present;
    record_WriteHeader(b, length, kRawShiftBase - audio_Log2(code + 1));
    mem_Resize(l.chunk, kRecordHeader + length);
}

// halves the record until its rate is at or below the output rate
void audio_MatchRate(Loading& l) {
    uint8_t* r = audio_Bytes(l);
    uint32_t length = audio_RecordLength(r);
    uint32_t rateShift = r[kRecordRateShiftAt];
    uint32_t outputShift = uint32_t(g_setup.rateShift);
    while (rateShift < outputShift && length / 2 != 0) {
        ++rateShift;
        length /= 2;
        uint8_t* d = r + kRecordHeader;
        for (uint32_t i = 0; i < length; ++i) d[i] = uint8_t((d[2 * i] + d[2 * i + 1]) / 2);
        bytes_Write32(r + kRecordLengthAt, length);
        r[kRecordRateShiftAt] = uint8_t(rateShift);
        mem_Resize(l.chunk, kRecordHeader + length);
    }
    bytes_Write32(r + kRecordRateFieldAt, record_RateField(rateShift));
    r[kRecordAttenuationAt + 1] = 0;
    r[kRecordWidthAt] = 0;
}
}  // namespace

bool audio_IsRecord(const uint8_t* bytes) { return record_HasTag(bytes); }

uint32_t audio_RecordLength(const uint8_t* record) { return record_Length(record); }

void audio_SetSound(uint32_t number, const void* record) {
    if (number < kSoundNumbers) s_sound.table[number] = static_cast<const uint8_t*>(record);
}

const uint8_t* audio_CheckRecord(const void* record) {
    uintptr_t value = reinterpret_cast<uintptr_t>(record);
    const uint8_t* r = value < kSoundNumbers ? s_sound.table[value] : static_cast<const uint8_t*>(record);
    if (r == nullptr || !audio_IsRecord(r)) sys_FatalError(kInvalidPointer);
    // a record of 0 or 1 bytes would be read past its end or hold its channel for ever
    if (!audio_PlayableLength(audio_RecordLength(r))) sys_FatalError(kInvalidLength);
    return r;
}

void audio_LoadSound(const char* name, MemPtr* mp) {
    Loading l{};
    size_t prefix = std::strlen(kUnknownFile);
    std::memcpy(l.message, kUnknownFile, prefix);
    std::strncpy(l.message + prefix, name, kShownName);
    l.chunk = mp;
    l.size = file_Load(mp, name, 0);
    // the mixer reads the record in place: the chunk never moves, and a resize keeps it where it is
    mem_Lock(mp);
    const uint8_t* b = audio_Bytes(l);
    if (l.size >= 4 && audio_IsRecord(b)) {
        if (l.size < kRecordHeader) audio_Unknown(l);
        // a record file holding fewer sample bytes than it states plays only those
        uint32_t present = l.size - kRecordHeader;
        if (audio_RecordLength(b) > present) bytes_Write32(audio_Bytes(l) + kRecordLengthAt, present);
    } else if (l.size >= 4 && std::memcmp(b, "RIFF", 4) == 0) {
        audio_ConvertWav(l);
    } else if (l.size >= kRawHeader &&
               (bytes_Read16(b + 2) == 0x4000 || bytes_Read16(b + 2) == 0x8000 || bytes_Read16(b + 2) == 0xFFFF)) {
        audio_ConvertRaw(l);
    } else {
        audio_Unknown(l);
    }
    audio_MatchRate(l);
    // a record the mixer could not play (0 or 1 bytes, or beyond its position's range) is refused
    if (!audio_PlayableLength(audio_RecordLength(audio_Bytes(l)))) audio_Unknown(l);
}

void audio_SoundResetForTest() { s_sound = Sound{}; }
