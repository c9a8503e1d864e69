// Sound records: the silent record, the sound table and the loader that turns sound files into
// records at the output rate.
#include "audio/sound.h"

#include "shell/system.h"

#include <cstring>

namespace {
struct Sound {
    const uint8_t* table[kSoundNumbers];   // filled by the module's clients
} s_sound;

constexpr uint8_t kTag[4] = {'S', 'A', 'M', 'P'};
constexpr const char* kInvalidPointer = "AUDIOMGR: Invalid Sound Pointer\r\n";
constexpr const char* kInvalidLength = "AUDIOMGR: Invalid Sound Length\r\n";

// 11 bytes of 128 at 2756 Hz
alignas(16) constexpr uint8_t kSilentRecord[kRecordHeader + 11] = {
    'S', 'A', 'M', 'P', 11, 0, 0, 0, 0x00, 0x00, 0x00, 0x02, 0, 0, 4, 0,
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};

uint32_t audio_Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

bool audio_IsRecord(const uint8_t* bytes) { return std::memcmp(bytes, kTag, 4) == 0; }

uint32_t audio_RecordLength(const uint8_t* record) { return audio_Read32(record + kRecordLengthAt); }

bool audio_PlayableLength(uint32_t length) { return length >= kMinRecordLength && length <= kMaxRecordLength; }

const uint8_t* audio_SilentRecord() { return kSilentRecord; }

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

void audio_SoundResetForTest() { s_sound = Sound{}; }
