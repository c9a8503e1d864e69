// The time-stretch libraries side by side on the player's sound: the device's output form
// (22050 Hz, stereo) of a file's 440 Hz tone, fed in the fills the sound device makes (256-frame
// chunks), at 0.5x and 2x. Each run gives the processor time per second of sound and, as
// counters, how many times real time that is and the pitch heard in the output (zero crossings),
// which must stay 440 Hz. SoundTouch (WSOLA) is what the player links; Rubber Band's two
// engines (R2 "faster", R3 "finer") are measured beside it.
#include <benchmark/benchmark.h>

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr int kRate = 22050;
constexpr int kChannels = 2;
constexpr int kSeconds = 4;
constexpr int kChunk = 256;
constexpr double kTone = 440.0;

// the tone as the mixer gives it: 8-bit samples of the file, widened to the device's 16 bits
std::vector<float> tone() {
    std::vector<float> out(size_t(kRate) * kSeconds * kChannels);
    for (size_t i = 0; i < out.size() / kChannels; ++i) {
        const float v = std::round(float(std::sin(2 * M_PI * kTone * double(i) / kRate)) * 100.0f) / 128.0f;
        out[i * kChannels] = out[i * kChannels + 1] = v;
    }
    return out;
}

// the pitch of the first channel, from its rising zero crossings (the first half second left out)
double pitchOf(const std::vector<float>& s) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = size_t(kRate / 2) * kChannels; i + kChannels < s.size(); i += kChannels)
        if (s[i] < 0 && s[i + kChannels] >= 0) {
            if (count++ == 0) first = i / kChannels;
            last = i / kChannels;
        }
    return count > 1 ? double(count - 1) * kRate / double(last - first) : 0;
}

void report(benchmark::State& state, const std::vector<float>& out, double speed) {
    state.counters["pitch_hz"] = pitchOf(out);
    state.counters["x_real_time"] =
        benchmark::Counter(double(kSeconds) / speed, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SoundTouch(benchmark::State& state) {
    const double speed = double(state.range(0)) / 100;
    const std::vector<float> in = tone();
    std::vector<float> out;
    for (auto _ : state) {
        soundtouch::SoundTouch st;
        st.setSampleRate(kRate);
        st.setChannels(kChannels);
        st.setTempo(speed);
        out.clear();
        std::vector<float> got(size_t(kChunk) * kChannels * 8);
        for (size_t at = 0; at + size_t(kChunk) * kChannels <= in.size(); at += size_t(kChunk) * kChannels) {
            st.putSamples(in.data() + at, kChunk);
            while (const unsigned n = st.receiveSamples(got.data(), unsigned(got.size() / kChannels)))
                out.insert(out.end(), got.begin(), got.begin() + long(n) * kChannels);
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out, speed);
}

void rubberBand(benchmark::State& state, RubberBand::RubberBandStretcher::Options engine) {
    const double speed = double(state.range(0)) / 100;
    const std::vector<float> in = tone();
    std::vector<float> out;
    for (auto _ : state) {
        RubberBand::RubberBandStretcher rb(kRate, kChannels,
                                           RubberBand::RubberBandStretcher::OptionProcessRealTime |
                                               RubberBand::RubberBandStretcher::OptionThreadingNever | engine,
                                           1.0 / speed);
        out.clear();
        std::vector<float> left(kChunk * 8), right(kChunk * 8), inL(kChunk), inR(kChunk);
        for (size_t at = 0; at + size_t(kChunk) * kChannels <= in.size(); at += size_t(kChunk) * kChannels) {
            for (int i = 0; i < kChunk; ++i) {
                inL[size_t(i)] = in[at + size_t(i) * kChannels];
                inR[size_t(i)] = in[at + size_t(i) * kChannels + 1];
            }
            const float* input[2] = {inL.data(), inR.data()};
            rb.process(input, kChunk, false);
            for (int avail; (avail = rb.available()) > 0;) {
                float* output[2] = {left.data(), right.data()};
                const size_t n = rb.retrieve(output, std::min<size_t>(size_t(avail), left.size()));
                for (size_t i = 0; i < n; ++i) {
                    out.push_back(left[i]);
                    out.push_back(right[i]);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out, speed);
}

void BM_RubberBandR2(benchmark::State& state) { rubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFaster); }
void BM_RubberBandR3(benchmark::State& state) { rubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFiner); }
}  // namespace

BENCHMARK(BM_SoundTouch)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RubberBandR2)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RubberBandR3)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
