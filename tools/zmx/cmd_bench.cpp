// zmx bench FILE [--json] [--time SECONDS]
// Decode throughput per output form, mixer throughput, and the engine's cost per second of video
// (decode, sound feed and mix, blit into the headless screen), all without pacing.
#include "bench_run.h"
#include "zmx.h"
#include "zmx_progress.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// A time of 0 is allowed too: bench_Run makes at least one whole pass however small the minimum
// is.
constexpr double kDefaultSeconds = 1.0;
constexpr double kMaxSeconds = 3600.0;

struct BenchOptions {
    std::string file;
    bool json = false;
    bool quiet = false;
    double seconds = kDefaultSeconds;
};

// The result goes back through bench_ParseOptions as the exit code, so it has to be non-zero: 0
// there means carry on.
int bench_Usage(const std::string& why) { return zmx_WrongUse("bench", why); }

// Options and FILE may come in any order, and a repeated --time overrides the one before. The
// first mistake ends the parse with its exit code.
int bench_ParseOptions(int argc, char** argv, BenchOptions& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--time") {
            if (i + 1 >= argc) return bench_Usage("--time needs a value");
            char* end = nullptr;
            // The increment steps onto the value, so from here argv[i] is the number's text and
            // the loop won't take it for FILE.
            o.seconds = std::strtod(argv[++i], &end);
            // No digits leave end at the start, and "2s" leaves it on the s; both are refused. The
            // range test is negated so that NaN, which fails both comparisons, is refused as well.
            if (end == argv[i] || *end != '\0' || !(o.seconds >= 0 && o.seconds <= kMaxSeconds))
                return bench_Usage("--time takes 0 to 3600 seconds");
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" lands here too, so standard input can't be named that way.
            return bench_Usage("unknown option " + a);
        } else if (o.file.empty()) {
            // An empty argument leaves the name empty, so with no other name it ends as "no FILE
            // given".
            o.file = a;
        } else {
            return bench_Usage("only one FILE");
        }
    }
    return o.file.empty() ? bench_Usage("no FILE given") : 0;
}

// A count or time of zero gives 0 rather than inf or nan, which JSON has no way to write.
double bench_Per(double value, double count) { return count > 0 ? value / count : 0; }

// Both reports print these words, so changing one changes a value in the JSON as well.
const char* bench_Output(const BenchMix& m) { return m.stereo16 ? "16-bit stereo" : "8-bit mono"; }
const char* bench_Presentation(const BenchEngine& e) { return e.windowed ? "window" : "fullscreen"; }

void bench_PrintText(const BenchReport& r) {
    const BenchFileFacts& f = r.facts;
    std::printf("%s: %ux%u, %u-bit, %llu frames, %.3f s of video\n", zmx_Quoted(r.file).c_str(), f.width, f.height,
                f.depth, (unsigned long long)f.frames, f.videoSeconds);
    std::printf("decode (reader and decoder, every frame)\n");
    // Throughput is per wall second, cost per CPU second: 600 frames in 2 s of wall and 1.5 s of
    // CPU time print 300.0 frames/s and 2.500 ms.
    for (const BenchDecode& d : r.decode)
        std::printf("  form %-2u  %10.1f frames/s  %8.3f ms CPU per frame\n", d.form,
                    bench_Per(double(d.frames), d.time.wall), 1e3 * bench_Per(d.time.cpu, double(d.frames)));
    std::printf("mixer\n");
    // Both figures use CPU time. At 44100 Hz, 88200000 output frames are 2000 s of sound; mixed in
    // 4 s of CPU time they give 22.05 M output frames/s and 0.00200 s.
    for (const BenchMix& m : r.mix)
        std::printf("  %2u channels, %s at %u Hz  %8.2f M output frames/s  %8.5f s CPU per second of sound\n",
                    m.channels, bench_Output(m), m.rate, 1e-6 * bench_Per(double(m.outputFrames), m.time.cpu),
                    bench_Per(m.time.cpu, double(m.outputFrames) / m.rate));
    std::printf("engine (decode, feed, mix, blit into the headless screen; no pacing)\n");
    // The divisor is the video time this run presented, not the file's length, since the two can
    // differ.
    for (const BenchEngine& e : r.engine)
        std::printf("  %-10s %2u-bit  %8.1f frames/s  %8.3f ms CPU per frame  %7.4f s CPU per second of video\n",
                    bench_Presentation(e), e.depth, bench_Per(double(e.frames), e.time.wall),
                    1e3 * bench_Per(e.time.cpu, double(e.frames)), bench_Per(e.time.cpu, e.videoSeconds));
}

void bench_PrintJson(const BenchReport& r) {
    const BenchFileFacts& f = r.facts;
    // The format has no quotes round the file name, so zmx_JsonString must supply them.
    std::printf("{\n  \"file\": %s,\n  \"width\": %u,\n  \"height\": %u,\n  \"depth\": %u,\n  \"frames\": %llu,\n"
                "  \"video_seconds\": %.6f,\n",
                zmx_JsonString(r.file).c_str(), f.width, f.height, f.depth, (unsigned long long)f.frames,
                f.videoSeconds);
    std::printf("  \"decode\": [");
    for (size_t i = 0; i < r.decode.size(); ++i) {
        const BenchDecode& d = r.decode[i];
        // The comma goes before each entry but the first, so none trails the last and an empty
        // list still closes properly.
        std::printf("%s\n    {\"form\": %u, \"frames\": %llu, \"wall_seconds\": %.6f, \"cpu_seconds\": %.6f, "
                    "\"frames_per_second\": %.3f, \"cpu_ms_per_frame\": %.6f}",
                    i ? "," : "", d.form, (unsigned long long)d.frames, d.time.wall, d.time.cpu,
                    bench_Per(double(d.frames), d.time.wall), 1e3 * bench_Per(d.time.cpu, double(d.frames)));
    }
    std::printf("\n  ],\n  \"mixer\": [");
    for (size_t i = 0; i < r.mix.size(); ++i) {
        const BenchMix& m = r.mix[i];
        std::printf("%s\n    {\"channels\": %u, \"output\": \"%s\", \"rate\": %u, \"output_frames\": %llu, "
                    "\"wall_seconds\": %.6f, \"cpu_seconds\": %.6f, \"output_frames_per_cpu_second\": %.1f, "
                    "\"cpu_seconds_per_sound_second\": %.8f}",
                    i ? "," : "", m.channels, bench_Output(m), m.rate, (unsigned long long)m.outputFrames,
                    m.time.wall, m.time.cpu, bench_Per(double(m.outputFrames), m.time.cpu),
                    bench_Per(m.time.cpu, double(m.outputFrames) / m.rate));
    }
    std::printf("\n  ],\n  \"engine\": [");
    for (size_t i = 0; i < r.engine.size(); ++i) {
        const BenchEngine& e = r.engine[i];
        std::printf("%s\n    {\"presentation\": \"%s\", \"depth\": %u, \"frames\": %llu, \"video_seconds\": %.6f, "
                    "\"wall_seconds\": %.6f, \"cpu_seconds\": %.6f, \"frames_per_second\": %.3f, "
                    "\"cpu_ms_per_frame\": %.6f, \"cpu_seconds_per_video_second\": %.6f}",
                    i ? "," : "", bench_Presentation(e), e.depth, (unsigned long long)e.frames, e.videoSeconds,
                    e.time.wall, e.time.cpu, bench_Per(double(e.frames), e.time.wall),
                    1e3 * bench_Per(e.time.cpu, double(e.frames)), bench_Per(e.time.cpu, e.videoSeconds));
    }
    std::printf("\n  ]\n}\n");
}
}  // namespace

int zmx_CmdBench(int argc, char** argv) {
    BenchOptions o;
    if (int rc = bench_ParseOptions(argc, argv, o)) return rc;
    BenchReport report;
    if (!zmx_CanRead(o.file)) return kExitFailed;
    Progress progress;
    progress_Start(progress, "zmx bench", "measurements", progress_Wanted(o.quiet));
    bool ok = bench_Run(o.file, o.seconds, &report, [&](uint32_t done, uint32_t total) {
        progress_Update(progress, done, total);
    });
    // Ended before the result is looked at, so the progress display is closed on failure too and
    // before a report is printed.
    progress_End(progress);
    // bench_Run has already given the reason on stderr.
    if (!ok) return kExitFailed;
    if (o.json)
        bench_PrintJson(report);
    else
        bench_PrintText(report);
    return 0;
}
