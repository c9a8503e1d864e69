// zmx encode: PNG frames, a YUV4MPEG2 stream or the test pattern, with optional sound, into a ZMX file.
#include "encode/encode_run.h"
#include "zmx.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
constexpr const char* kUsage =
    "usage: zmx encode INPUT -o OUT.zmx [--depth 8|24] [--fps N | --interval N] [--wav FILE | --tone HZ]\n"
    "                  [--stereo] [--rate 44100|22050|11025] [--quality Q | --size BYTES | --bitrate BITS]\n"
    "                  [--palette scene|file] [--dither] [--append] [--json]\n"
    "INPUT: a folder of PNG frames, a .y4m file, - for YUV4MPEG2 on standard input, or pattern:WIDTHxHEIGHT:SECONDS\n";
constexpr double kPlaybackUnits = 120.0;
constexpr int kMaxFps = 120;
constexpr uint32_t kMaxInterval = 1200;
constexpr double kLeastFrameBytes = 16;   // below a code byte per four blocks of a tiny picture, no target is met

int encode_Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "zmx encode: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

bool encode_Number(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && value >= low && value <= high;
}

void encode_PrintJson(const EncodeOptions& o, const EncodeFigures& f) {
    double fps = kPlaybackUnits / f.interval;
    double psnr = encode_Psnr(f.squaredError, f.samples);
    auto number = [](double v) {
        if (!std::isfinite(v)) return std::string("null");
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::string(text);
    };
    std::printf("{\n");
    std::printf("  \"output\": \"");
    for (char c : o.output) {
        if (c == '"' || c == '\\') std::putchar('\\');
        if (uint8_t(c) >= 0x20) std::putchar(c);
    }
    std::printf("\",\n");
    std::printf("  \"width\": %u, \"height\": %u, \"source_width\": %u, \"source_height\": %u,\n", f.width, f.height,
                f.sourceWidth, f.sourceHeight);
    std::printf("  \"depth\": %d, \"interval\": %u, \"fps\": %s, \"frames\": %llu, \"palettes\": %u,\n", f.depth,
                f.interval, number(fps).c_str(), (unsigned long long)f.frames, f.palettes);
    std::printf("  \"sound_rate\": %u, \"sound_stereo\": %s,\n", f.soundRate, f.soundStereo ? "true" : "false");
    std::printf("  \"file_bytes\": %llu, \"section_bytes\": %llu, \"frame_bytes\": %llu, \"audio_bytes\": %llu,\n",
                (unsigned long long)f.fileBytes, (unsigned long long)f.sectionBytes, (unsigned long long)f.frameBytes,
                (unsigned long long)f.audioBytes);
    std::printf("  \"bytes_per_frame\": %s, \"raw_block_bytes\": %llu, \"compression_ratio\": %s,\n",
                number(double(f.frameBytes) / f.frames).c_str(), (unsigned long long)f.rawBlockBytes,
                number(double(f.rawBlockBytes) / double(f.frameBytes)).c_str());
    std::printf("  \"lossless\": %s, \"psnr_db\": %s, \"worst_frame_psnr_db\": %s, \"decoder_mismatched_frames\": %llu,\n",
                f.squaredError == 0 ? "true" : "false", number(psnr).c_str(), number(f.worstFramePsnr).c_str(),
                (unsigned long long)f.mismatchedFrames);
    std::printf("  \"seconds\": %s, \"encode_fps\": %s, \"realtime_factor\": %s,\n", number(f.seconds).c_str(),
                number(f.frames / f.seconds).c_str(), number(f.frames / f.seconds / fps).c_str());
    const BlockCounts& b = f.blocks;
    std::printf("  \"blocks\": {\"unchanged\": %llu, \"solid\": %llu, \"two_colour\": %llu, \"four_colour\": %llu, "
                "\"raw\": %llu, \"repeat\": %llu}\n",
                (unsigned long long)b.unchanged, (unsigned long long)b.solid, (unsigned long long)b.two,
                (unsigned long long)b.four, (unsigned long long)b.raw, (unsigned long long)b.repeat);
    std::printf("}\n");
}

void encode_PrintText(const EncodeOptions& o, const EncodeFigures& f) {
    double fps = kPlaybackUnits / f.interval;
    double psnr = encode_Psnr(f.squaredError, f.samples);
    std::printf("%s: %ux%u, %d-bit, %.4g frames/s (interval %u), %llu frames, %u palette%s\n", o.output.c_str(), f.width,
                f.height, f.depth, fps, f.interval, (unsigned long long)f.frames, f.palettes, f.palettes == 1 ? "" : "s");
    if (f.soundRate) std::printf("  sound    %u Hz %s\n", f.soundRate, f.soundStereo ? "stereo" : "mono");
    std::printf("  size     %llu bytes added (%.0f bytes a frame), %.1f times smaller than raw blocks\n",
                (unsigned long long)f.sectionBytes, double(f.frameBytes) / f.frames,
                double(f.rawBlockBytes) / double(f.frameBytes));
    if (std::isfinite(psnr))
        std::printf("  quality  PSNR %.2f dB, worst frame %.2f dB (decoded by the player's decoders)\n", psnr,
                    f.worstFramePsnr);
    else
        std::printf("  quality  lossless (decoded by the player's decoders)\n");
    if (f.mismatchedFrames)
        std::printf("  WARNING  %llu frames decode differently from what the encoder expected\n",
                    (unsigned long long)f.mismatchedFrames);
    const BlockCounts& b = f.blocks;
    std::printf("  blocks   unchanged %llu, solid %llu, two-colour %llu, four-colour %llu, raw %llu, repeat %llu\n",
                (unsigned long long)b.unchanged, (unsigned long long)b.solid, (unsigned long long)b.two,
                (unsigned long long)b.four, (unsigned long long)b.raw, (unsigned long long)b.repeat);
    std::printf("  speed    %.1f frames/s, %.1f times real time (%.2f s)\n", f.frames / f.seconds,
                f.frames / f.seconds / fps, f.seconds);
}
}

int zmx_CmdEncode(int argc, char** argv) {
    EncodeOptions o;
    bool json = false, haveFps = false, haveInterval = false, haveSize = false, haveBitrate = false;
    bool haveQuality = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        double n = 0;
        if (a == "-o" || a == "--output") {
            const char* v = value("-o");
            if (!v) return encode_Usage("-o needs a file name");
            o.output = v;
        } else if (a == "--depth") {
            const char* v = value("--depth");
            if (!v || (std::strcmp(v, "8") && std::strcmp(v, "24"))) return encode_Usage("--depth is 8 or 24");
            o.depth = std::atoi(v);
        } else if (a == "--fps") {
            const char* v = value("--fps");
            if (!v || !encode_Number(v, 0.1, kMaxFps, n)) return encode_Usage("--fps needs a rate from 0.1 to 120");
            o.interval = uint32_t(std::lround(kPlaybackUnits / n));
            if (std::fabs(o.interval * n - kPlaybackUnits) > 1e-6)
                std::fprintf(stderr, "zmx encode: %g frames/s is not a whole number of 1/120 s; interval %u gives %.4g\n",
                             n, o.interval, kPlaybackUnits / o.interval);
            haveFps = true;
        } else if (a == "--interval") {
            const char* v = value("--interval");
            if (!v || !encode_Number(v, 1, kMaxInterval, n) || n != std::floor(n))
                return encode_Usage("--interval needs a whole number of 1/120 s from 1 to 1200");
            o.interval = uint32_t(n);
            haveInterval = true;
        } else if (a == "--wav") {
            const char* v = value("--wav");
            if (!v) return encode_Usage("--wav needs a file name");
            o.wav = v;
        } else if (a == "--tone") {
            const char* v = value("--tone");
            if (!v || !encode_Number(v, 20, 10000, n)) return encode_Usage("--tone needs a frequency from 20 to 10000 Hz");
            o.toneHz = n;
        } else if (a == "--rate") {
            const char* v = value("--rate");
            if (!v || !encode_Number(v, 0, 44100, n) || (n != 44100 && n != 22050 && n != 11025))
                return encode_Usage("--rate is 44100, 22050 or 11025");
            o.rate = uint32_t(n);
        } else if (a == "--quality") {
            const char* v = value("--quality");
            if (!v || !encode_Number(v, 0, 100, n) || n != std::floor(n)) return encode_Usage("--quality is 0 to 100");
            o.quality = int(n);
            haveQuality = true;
        } else if (a == "--size" || a == "--bitrate") {
            const bool size = a == "--size";
            const char* v = value(size ? "--size" : "--bitrate");
            if (!v || !encode_Number(v, size ? kLeastFrameBytes : 8 * kLeastFrameBytes, 1e12, n))
                return encode_Usage(size ? "--size needs the bytes a frame should take, at least 16"
                                         : "--bitrate needs the bits per second of the pictures, at least 128");
            (size ? o.frameBytes : o.bitrate) = n;
            (size ? haveSize : haveBitrate) = true;
        } else if (a == "--palette") {
            const char* v = value("--palette");
            if (!v || (std::strcmp(v, "scene") && std::strcmp(v, "file")))
                return encode_Usage("--palette is scene or file");
            o.palette = std::strcmp(v, "file") == 0 ? PaletteMode::File : PaletteMode::Scene;
        } else if (a == "--stereo") {
            o.stereo = true;
        } else if (a == "--dither") {
            o.dither = true;
        } else if (a == "--append") {
            o.append = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return encode_Usage(("unknown option " + a).c_str());
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return encode_Usage(("more than one input: " + a).c_str());
        }
    }
    if (o.input.empty()) return encode_Usage("no input");
    if (o.output.empty()) return encode_Usage("no output (-o OUT.zmx)");
    if (haveFps && haveInterval) return encode_Usage("--fps and --interval cannot both be given");
    if (int(haveQuality) + int(haveSize) + int(haveBitrate) > 1)
        return encode_Usage("--quality, --size and --bitrate cannot be given together");
    if (!o.wav.empty() && o.toneHz > 0) return encode_Usage("--wav and --tone cannot both be given");
    if (o.toneHz > 0 && o.toneHz * 2 >= (o.rate ? o.rate : 22050))
        return encode_Usage("--tone must be below half the sound rate");
    o.progress = !json && isatty(fileno(stderr));

    EncodeFigures f;
    std::string error;
    if (!encode_Run(o, f, error)) {
        std::fprintf(stderr, "zmx encode: %s\n", error.c_str());
        return 1;
    }
    if (json) encode_PrintJson(o, f);
    else encode_PrintText(o, f);
    return 0;
}
