// Cost of one sound service: a fill of the ring after 33 ms of play (one timer tick), mixing
// the channels that play, on the headless device.
#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/sound_device.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "shell/window.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {
constexpr uint64_t kTickMs = 33;

std::vector<uint8_t> bench_Record(uint32_t length) {
    std::vector<uint8_t> r(kRecordHeader + length);
    record_WriteHeader(r.data(), length, 1);
    for (uint32_t i = 0; i < length; ++i) r[kRecordHeader + i] = uint8_t(128 + (i * 29 % 180) - 90);
    return r;
}

void bench_ServiceAfterATick(benchmark::State& state) {
    plat_Select("headless");
    hl_ResetForTest("");
    hl_SoundResetForTest();
    sys_ResetForTest();
    sys_WindowResetForTest();
    audio_DeviceResetForTest();
    audio_MixerResetForTest();
    g_setup = SetupSettings{};
    g_setup.sampleWidth = int32_t(state.range(1));
    std::vector<uint8_t> record = bench_Record(22050);
    audio_Init();
    for (int c = 0; c < state.range(0); ++c) audio_PlayLoop(c, record.data(), 0, uint32_t(c * 16), 200);
    audio_Fill();
    uint64_t bytes = 0;
    for (auto _ : state) {
        hl_AdvanceMs(kTickMs);
        uint32_t before = audio_DeviceState().writeOffset;
        audio_Service();
        bytes += (audio_DeviceState().writeOffset + kRingBytes - before) % kRingBytes;
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["bytes_per_service"] = benchmark::Counter(double(bytes) / double(state.iterations()));
    hl_SoundResetForTest();
}
}

// channels playing, sample-width flag (1: 16-bit stereo, 0: 8-bit mono)
BENCHMARK(bench_ServiceAfterATick)->Args({0, 1})->Args({2, 1})->Args({16, 1})->Args({2, 0});
