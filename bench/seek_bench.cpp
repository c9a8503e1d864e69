// Seeking in a 10-minute 640 x 480 true-colour video at 30 frames a second with sound: the time
// from a key to the frame buffer holding the exact picture of the target, with the snapshots the
// seek index keeps within its budget. The video is the encoder's test pattern (30 s, with a scene
// change) played twenty times over in one file, made once under the temporary folder.
#include "audio/mixer.h"
#include "files/file.h"
#include "format/bytes.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "video/anim.h"
#include "video/seek.h"
#include "video/chunks.h"
#include "video/zmx_format.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kRepeats = 20;            // 20 x 30 s
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 4;   // true colour is presented at 32 bits

std::string g_dir, g_video;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// the clip's chunks after its header (and palette) written kRepeats times after them
bool makeVideo() {
    char tmpl[] = "/tmp/zmx-seek-bench-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zmx-seek-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()) && !mkdtemp(tmpl)) return false;
    g_dir = name.data();
    const std::string clip = g_dir + "/clip.zmx";
    const std::string cmd = std::string(ZMX_BIN) + " encode pattern:640x480:30 -o " + clip +
                            " --depth 24 --fps 30 --tone 440 > /dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    const std::string bytes = readAll(clip);
    // the body starts after the header and a palette right after it
    size_t body = 0;
    for (int i = 0; i < 2 && body + kEnvelopeSize <= bytes.size(); ++i) {
        const ChunkEnvelope e = chunk_Envelope(reinterpret_cast<const uint8_t*>(bytes.data() + body));
        if (e.token != kTokenHeader && e.token != kTokenPalette) break;
        body += e.length;
    }
    g_video = g_dir + "/ten-minutes.zmx";
    std::ofstream out(g_video, std::ios::binary);
    out.write(bytes.data(), std::streamsize(body));
    for (uint32_t r = 0; r < kRepeats; ++r) out.write(bytes.data() + body, std::streamsize(bytes.size() - body));
    std::remove(clip.c_str());
    return bool(out);
}

void cleanUp() {
    if (!g_video.empty()) std::remove(g_video.c_str());
    if (!g_dir.empty()) rmdir(g_dir.c_str());
}

struct Engine {
    MemPtr frame = nullptr;
    uint32_t decoded = 0;
};
Engine g_engine;

// the engine as the player has it after opening the video: headless, the frame buffer at 32 bits
uint8_t* openVideo(bool indexWhole) {
    static bool ready = false;
    if (!ready) {
        plat_Select("headless");
        hl_SetQuiet(true);
        if (!mem_SetupArena()) std::abort();
        file_Init();
        file_SetErrorsFatal(1);
        audio_ResetMixer();
        if (!makeVideo()) {
            std::fprintf(stderr, "cannot make the video\n");
            std::abort();
        }
        std::atexit(cleanUp);
        ready = true;
    }
    anim_Close();
    mem_Free(&g_engine.frame);
    seek_Scan(g_video.c_str());
    mem_AllocChunk(&g_engine.frame, kFrameBytes, 4, mem_Tag("zmxb"), MEM_MUSTSUCCEED);
    mem_Lock(&g_engine.frame);
    anim_Open(g_video.c_str());
    anim_SetOutputForm({.depth = 32, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}});
    uint8_t* frame = static_cast<uint8_t*>(g_engine.frame);
    std::memset(frame, 0, kFrameBytes);
    g_engine.decoded = 0;
    seek_Note(0, frame, kFrameBytes);
    if (indexWhole)
        while (seek_IndexAhead(64)) {
        }
    return frame;
}

// the seeks: targets spread over the whole file by a fixed walk
std::vector<uint32_t> targets(uint32_t frames, size_t count) {
    std::vector<uint32_t> t;
    uint32_t v = 12345;
    for (size_t i = 0; i < count; ++i) {
        v = v * 1103515245u + 12345u;
        t.push_back((v >> 8) % frames);
    }
    return t;
}

double residentMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state) {
    state.counters["step_frames"] = double(seek_Step());
    state.counters["snapshot_MiB"] = double(seek_HeldBytes()) / (1 << 20);
    state.counters["peak_resident_MiB"] = residentMiB();
}

// a seek to anywhere, once the index has read the whole file
void BM_SeekAnywhere(benchmark::State& state) {
    uint8_t* frame = openVideo(true);
    const std::vector<uint32_t> t = targets(seek_Length().frames, 64);
    size_t i = 0;
    for (auto _ : state) {
        seek_DecodeTo(t[i++ % t.size()], frame, kFrameBytes, &g_engine.decoded);
        benchmark::DoNotOptimize(frame[0]);
    }
    report(state);
}

// the longest way: the frame just before each snapshot, reached from the one before it
void BM_SeekWorst(benchmark::State& state) {
    uint8_t* frame = openVideo(true);
    const uint32_t step = seek_Step(), frames = seek_Length().frames;
    uint32_t slot = 1;
    for (auto _ : state) {
        uint32_t target = slot * step - 2;   // step - 1 frames from the snapshot before it
        if (target >= frames) slot = 1, target = step - 2;
        // from far away (not timed), so that the snapshot is used and not the reader's own place
        state.PauseTiming();
        seek_DecodeTo(frames - 1, frame, kFrameBytes, &g_engine.decoded);
        state.ResumeTiming();
        seek_DecodeTo(target, frame, kFrameBytes, &g_engine.decoded);
        benchmark::DoNotOptimize(frame[0]);
        ++slot;
    }
    report(state);
}

// what the index costs: reading and decoding the whole file once, spread over the frames' waits
void BM_IndexWholeFile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        openVideo(false);
        state.ResumeTiming();
        while (seek_IndexAhead(64)) {
        }
    }
    report(state);
}

// before the index has got there: a seek from the start to the last minute decodes all the way
void BM_SeekBeforeTheIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        uint8_t* frame = openVideo(false);
        state.ResumeTiming();
        seek_DecodeTo(seek_Length().frames - 1, frame, kFrameBytes, &g_engine.decoded);
        benchmark::DoNotOptimize(frame[0]);
    }
    report(state);
}
}  // namespace

BENCHMARK(BM_SeekAnywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekWorst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeekBeforeTheIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
