// The sound loader on any file (a record, a WAV file, a raw sound file or none of them), then
// the record it made played on the mixer. Input: the output rate shift setting (byte 0, taken
// modulo 5), then the file. A record that loads must be playable and lie inside its chunk.
#include "fuzz_support.h"

#include "audio/mixer.h"
#include "audio/sound.h"
#include "files/file.h"
#include "setup/settings.h"

#include <cstdint>
#include <string>

namespace {
constexpr size_t kMaxFile = 1 << 20;
constexpr uint32_t kMixFrames = 256;
MemPtr s_record;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxFile + 1) return 0;
    std::string path = fuzz_WriteFile(".WAV", data + 1, size - 1);
    if (path.empty()) return 0;
    fuzz_Run([&] {
        mem_ResetForTest();
        if (!mem_SetupArena()) return;
        file_ResetForTest();
        file_Init();
        file_SetErrorsFatal(1);
        g_setup = SetupSettings{};
        g_setup.rateShift = data[0] % 5;
        s_record = nullptr;
        audio_MixerResetForTest();
        audio_SoundResetForTest();
        hl_ResetForTest();
        audio_ResetMixer();
        audio_StopAll();   // every channel idle on the silent record, as the sound start-up leaves them
        audio_SetOutputWidth(data[0] & 0x80);
        audio_SetOutputLevel(2);

        audio_LoadSound(path.c_str(), &s_record);
        const uint8_t* r = static_cast<const uint8_t*>(s_record);
        uint32_t length = audio_RecordLength(r);
        if (!audio_IsRecord(r) || !audio_PlayableLength(length) || kRecordHeader + length > mem_GetSize(&s_record))
            __builtin_trap();
        audio_PlayNow(1, r, 0, data[0], 255);
        int16_t out[kMixFrames * 2];
        audio_Mix(out, sizeof out);
        audio_StopRecord(r);
        mem_Free(&s_record);
    });
    return 0;
}
