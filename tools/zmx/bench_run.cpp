// The measurements of zmx bench. Every figure comes from whole passes of the engine's own code:
// the reader and decoders through anim_Open and anim_NextFrame, the video's sound through
// anim_FeedAudio and audio_Mix, the picture through disp_Blit and disp_Flip on the headless
// display. Nothing is paced: each loop runs as fast as the processor lets it.
#include "bench_run.h"

#include "zmx_decode.h"

#include "audio/mixer.h"
#include "display/display.h"
#include "format/sound_record.h"
#include "setup/settings.h"
#include "shell/player.h"
#include "video/anim.h"
#include "video/audio_ring.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <ctime>

namespace {
constexpr uint32_t kClockRate = 120;          // playback-clock units per second
constexpr uint32_t kBaseRate = 44100;
constexpr uint8_t kStartLevel = 2;            // the level the sound device sets at start-up
constexpr uint32_t kTrueColourForms[] = {32, 24, 16};
constexpr uint32_t kMixChannels[] = {2, 16};
constexpr uint32_t kRecordLength = 65536;     // samples of each looping record
constexpr uint32_t kFramesPerFill = 3675;     // a sixth of a second at 22050 Hz, as one service fills
constexpr double kMinSoundSeconds = 1.0;      // the mixer mixes at least this much sound
constexpr uint64_t kSoundWindow = 4096;       // output frames the engine pass mixes at a time
constexpr uint64_t kMostSoundHeard = 441000;  // output frames of one frame's sound it mixes to be heard

BenchTime bench_Now() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {wall, double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9};
}

BenchTime bench_Since(const BenchTime& start) {
    BenchTime now = bench_Now();
    return {now.wall - start.wall, now.cpu - start.cpu};
}

// the mixer as the sound device leaves it after start-up, in the output the settings give
void bench_StartMixer() {
    audio_ResetMixer();
    audio_StopAll();
    audio_SetOutputWidth(g_setup.sampleWidth != 0);
    audio_SetOutputLevel(kStartLevel);
}

uint32_t bench_OutputRate() { return kBaseRate >> g_setup.rateShift; }

// a looping record of noise at the output rate
std::vector<uint8_t> bench_Record(uint32_t seed) {
    std::vector<uint8_t> r(kRecordHeader + kRecordLength, 0);
    record_WriteHeader(r.data(), kRecordLength, uint32_t(g_setup.rateShift));
    for (uint32_t i = 0; i < kRecordLength; ++i) {
        seed = seed * 1664525u + 1013904223u;
        r[kRecordHeader + i] = uint8_t(seed >> 24);
    }
    return r;
}

bool bench_Facts(const std::string& file, BenchFileFacts* facts) {
    *facts = BenchFileFacts{};
    uint64_t units = 0;
    zmx_DecodeFile(file.c_str(), DecodeOptions{}, [&](const DecodedFrame& f) {
        if (f.index == 0) {
            facts->width = f.width;
            facts->height = f.height;
            facts->depth = f.depth == 8 ? 8 : 24;
        }
        units += f.interval;
        ++facts->frames;
        return true;
    });
    facts->videoSeconds = double(units) / kClockRate;
    if (facts->frames != 0) return true;
    std::fprintf(stderr, "zmx bench: %s holds no frame\n", file.c_str());
    return false;
}

BenchDecode bench_Decode(const std::string& file, uint32_t form, double minSeconds) {
    BenchDecode d;
    d.form = form;
    BenchTime start = bench_Now();
    do {
        zmx_DecodeFile(file.c_str(), DecodeOptions{.form24 = form == 8 ? 32 : form}, [&](const DecodedFrame&) {
            ++d.frames;
            return true;
        });
        d.time = bench_Since(start);
    } while (d.time.wall < minSeconds);
    return d;
}

BenchMix bench_Mix(uint32_t channels, double minSeconds) {
    bench_StartMixer();
    BenchMix m;
    m.channels = channels;
    m.rate = bench_OutputRate();
    m.stereo16 = g_setup.sampleWidth != 0;
    std::vector<std::vector<uint8_t>> records;
    for (uint32_t c = 0; c < channels; ++c) records.push_back(bench_Record(c + 1));
    // pitches, pans and volumes vary, so that every path of the mixer is taken
    for (uint32_t c = 0; c < channels; ++c)
        audio_PlayLoop(int(c), records[c].data(), c % 3 == 0 ? 0 : 0x8000 + 0x1000 * c, c * 16, 200);
    std::vector<uint8_t> out(kFramesPerFill * audio_BlockSize());
    BenchTime start = bench_Now();
    do {
        audio_Mix(out.data(), uint32_t(out.size()));
        m.outputFrames += kFramesPerFill;
        m.time = bench_Since(start);
    } while (m.time.wall < minSeconds || double(m.outputFrames) < kMinSoundSeconds * m.rate);
    bench_StartMixer();
    return m;
}

// the main loop's display set-up: the presentation, a cleared frame buffer, the centring
void bench_SetUpDisplay(uint32_t depth, bool windowed, std::vector<uint8_t>& frame) {
    disp_SetMode(g_picture.width, g_picture.height, depth, uint32_t(g_setup.pageFlip), windowed ? 1 : 0);
    anim_SetOutputForm(player_DisplayForm());
    frame.assign(g_disp.frameSize, 0);
    disp_Centre(g_picture.width, g_picture.height);
}

// one pass of the player's work over the whole file, without the pacing wait
void bench_EnginePass(const std::string& file, bool windowed, BenchEngine* e, std::vector<uint8_t>& frame,
                      std::vector<uint8_t>& sound) {
    const uint32_t rate = bench_OutputRate(), block = audio_BlockSize();
    uint64_t units = 0, mixed = 0;
    // the reader tells the display of new pictures and palettes, as in the player; the frames
    // are shown below without the pacing wait
    anim_SetSink({.pictureChanged = disp_Centre, .paletteChanged = disp_SetPalette, .present = nullptr});
    anim_Open(file.c_str());
    // the player presents true colour at 32 bits
    bench_SetUpDisplay(anim_Depth() == 24 ? 32 : anim_Depth(), windowed, frame);
    e->depth = g_disp.depth;
    for (;;) {
        AnimResult r = anim_NextFrame(frame.data());
        if (r == AnimResult::EndOfFile) break;
        if (r == AnimResult::SizeChanged) {
            bench_SetUpDisplay(anim_Depth(), windowed, frame);
            continue;
        }
        anim_FeedAudio();
        units += anim_Interval();
        const uint64_t target = uint64_t((unsigned __int128)units * rate / kClockRate);
        // mixed a window at a time; past a frame's first seconds the mixer is moved on unheard, so
        // that a frame of any length takes a bounded time and no more memory than the window
        uint64_t due = target - mixed;
        sound.resize(kSoundWindow * block);
        for (uint64_t heard = 0; due != 0 && heard < kMostSoundHeard; heard += kSoundWindow) {
            const uint64_t n = std::min<uint64_t>(due, kSoundWindow);
            audio_Mix(sound.data(), uint32_t(n * block));
            due -= n;
        }
        audio_Skip(audio_DefaultMixer(), due);
        mixed = target;
        disp_Blit(frame.data());
        disp_Flip();
        ++e->frames;
    }
    anim_Close();
    e->videoSeconds += double(units) / kClockRate;
}

BenchEngine bench_Engine(const std::string& file, bool windowed, double minSeconds) {
    bench_StartMixer();
    BenchEngine e;
    e.windowed = windowed;
    std::vector<uint8_t> frame, sound;
    BenchTime start = bench_Now();
    do {
        bench_EnginePass(file, windowed, &e, frame, sound);
        e.time = bench_Since(start);
    } while (e.time.wall < minSeconds);
    disp_CloseSurfaces();
    return e;
}
}  // namespace

bool bench_Run(const std::string& file, double minSeconds, BenchReport* report,
               const std::function<void(uint32_t done, uint32_t total)>& onStep) {
    *report = BenchReport{};
    report->file = file;
    zmx_StartEngine();
    mis_ResetSettings();
    disp_Init();
    // the first pass also brings the file into the system's cache
    if (!bench_Facts(file, &report->facts)) return false;
    const uint32_t forms = report->facts.depth == 8 ? 1 : uint32_t(std::size(kTrueColourForms));
    const uint32_t steps = forms + uint32_t(std::size(kMixChannels)) + 2;
    uint32_t done = 0;
    auto step = [&] {
        if (onStep) onStep(++done, steps);
    };
    if (onStep) onStep(0, steps);
    if (report->facts.depth == 8) {
        report->decode.push_back(bench_Decode(file, 8, minSeconds));
        step();
    } else {
        for (uint32_t form : kTrueColourForms) {
            report->decode.push_back(bench_Decode(file, form, minSeconds));
            step();
        }
    }
    for (uint32_t channels : kMixChannels) {
        report->mix.push_back(bench_Mix(channels, minSeconds));
        step();
    }
    report->engine.push_back(bench_Engine(file, false, minSeconds));
    step();
    report->engine.push_back(bench_Engine(file, true, minSeconds));
    step();
    return true;
}
