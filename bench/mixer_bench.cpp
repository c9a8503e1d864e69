// Mixer throughput: 16 busy channels and the video's 2, in 16-bit stereo and 8-bit mono output,
// as output frames per second and as the fraction of real time spent mixing at 22050 Hz.
#include "audio/mixer.h"
#include "format/sound_record.h"
#include "platform/platform.h"
#include "setup/settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
constexpr uint32_t kRecordLength = 65536;
constexpr uint32_t kOutputRate = 22050;
constexpr uint32_t kFramesPerCall = 3675;   // a sixth of a second, as one service fills it

std::vector<uint8_t> BenchRecord(uint32_t seed) {
    std::vector<uint8_t> r(kRecordHeader + kRecordLength, 0);
    record_WriteHeader(r.data(), kRecordLength, 1);   // 22050 Hz
    for (uint32_t i = 0; i < kRecordLength; ++i) {
        seed = seed * 1664525u + 1013904223u;
        r[kRecordHeader + i] = uint8_t(seed >> 24);
    }
    return r;
}

void MixChannels(benchmark::State& state, int channels, bool stereo16) {
    plat_Select("headless");
    g_setup = SetupSettings{};
    audio_MixerResetForTest();
    audio_ResetMixer();
    audio_StopAll();
    audio_SetOutputWidth(stereo16);
    audio_SetOutputLevel(2);
    std::vector<std::vector<uint8_t>> records;
    for (int c = 0; c < channels; ++c) records.push_back(BenchRecord(uint32_t(c + 1)));
    for (int c = 0; c < channels; ++c)
        audio_PlayLoop(c, records[c].data(), c % 3 == 0 ? 0 : 0x8000 + 0x1000 * c, uint32_t(c * 16), 200);
    std::vector<uint8_t> out(kFramesPerCall * audio_BlockSize());
    for (auto _ : state) {
        audio_Mix(out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    double frames = double(state.iterations()) * kFramesPerCall;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // seconds spent per second of sound at 22050 Hz
    state.counters["realtime_fraction"] =
        benchmark::Counter(frames / kOutputRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mix16Channels(benchmark::State& s) { MixChannels(s, 16, true); }
void BM_Mix2Channels(benchmark::State& s) { MixChannels(s, 2, true); }
void BM_Mix16ChannelsMono8(benchmark::State& s) { MixChannels(s, 16, false); }
void BM_Mix2ChannelsMono8(benchmark::State& s) { MixChannels(s, 2, false); }
}  // namespace

BENCHMARK(BM_Mix16Channels);
BENCHMARK(BM_Mix2Channels);
BENCHMARK(BM_Mix16ChannelsMono8);
BENCHMARK(BM_Mix2ChannelsMono8);
