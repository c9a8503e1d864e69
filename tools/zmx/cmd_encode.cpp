// zmx encode: PNG frames, a YUV4MPEG2 stream, the test pattern or the demo, with optional sound,
// into a ZMX file.
#include "encode/encode_demo.h"
#include "encode/encode_run.h"
#include "encode/encode_source.h"
#include "zmx.h"
#include "zmx_progress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
// Intervals count 1/120 s, so the frame rate is 120 divided by the interval: interval 5 plays at
// 24 frames/s, interval 4 at 30.
constexpr double kPlaybackUnits = 120.0;
constexpr double kMinFps = 0.1, kMaxFps = 1000;
// 1200 units are 10 s a frame, or 0.1 frames/s, the same floor as kMinFps. The usage text of
// --interval spells the limit out, so change both together.
constexpr uint32_t kMaxInterval = 1200;
constexpr uint32_t kRateScale = 1000;          // a decimal rate is kept to three places
constexpr double kNtscTolerance = 0.002;       // 29.97 is taken for 30000/1001
constexpr unsigned kMaxSide = 16384;
// --size takes this as its floor and --bitrate takes 8 times it, 128 bits. The usage messages hold
// 16 and 128 as plain text and have to follow a change here.
constexpr double kLeastFrameBytes = 16;   // below a code byte per four blocks of a tiny picture, no target is met
constexpr const char* kNoSoundInY4m =
    "a YUV4MPEG2 stream carries no sound, so the file has none: give the source's sound as --wav FILE "
    "(ffmpeg -i clip.mp4 clip.wav)";

int encode_Usage(const std::string& problem) { return zmx_WrongUse("encode", problem); }

// "25", "29.97", "30000/1001" or "30000:1001" as a fraction; 29.97, 23.976, 59.94 are taken
// for the rates of 1001ths that they stand for
bool encode_Rate(const char* text, uint32_t& num, uint32_t& den) {
    // The trailing %c catches leftovers: "30000/1001" converts two items and matches, while
    // "30000/1001x" converts three and is turned down. Text with no divisor falls through to the
    // decimal branch.
    unsigned long n = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text, "%lu/%lu%c", &n, &d, &tail) == 2 || std::sscanf(text, "%lu:%lu%c", &n, &d, &tail) == 2) {
        // The zero tests come first because the divisions after them need a non-zero d. The cap of
        // 1000000 on each part keeps the casts to uint32_t exact and also stops "-1", which %lu
        // wraps to a huge number. num and den stay untouched on failure.
        if (n == 0 || d == 0 || double(n) / d < kMinFps || double(n) / d > kMaxFps || n > 1000000 || d > 1000000)
            return false;
        // A fraction is kept as typed, without reduction: 50/2 stays 50 over 2, unlike the decimal
        // branch.
        num = uint32_t(n);
        den = uint32_t(d);
        return true;
    }
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // The range test is written as a negated "inside" so that NaN, which strtod accepts as text,
    // fails it too.
    if (end == text || *end || !(v >= kMinFps && v <= kMaxFps)) return false;
    // Multiplying by 1.001 finds the whole rate behind a rounded one: 29.97 gives 29.99997, so
    // whole is 30, and 30 / 1.001 = 29.97003 lies within the tolerance, giving 30000/1001. The
    // first half of the test keeps rates at or next to a whole number, such as 25, out of this
    // branch.
    double whole = std::round(v * 1.001);
    if (std::fabs(v - std::round(v)) > kNtscTolerance && std::fabs(v - whole / 1.001) < kNtscTolerance) {
        num = uint32_t(whole) * 1000;
        den = 1001;
    } else {
        num = uint32_t(std::lround(v * kRateScale));
        den = kRateScale;
        // Euclid's algorithm leaves the greatest common divisor in a. For 12.5 the fraction
        // 12500/1000 has divisor 500 and becomes 25/2. The least rate of 0.1 makes num at least
        // 100, so a is not zero when it divides.
        uint32_t a = num, b = den;
        while (b) a %= b, std::swap(a, b);
        num /= a;
        den /= a;
    }
    return true;
}

// Accepts text that is a number to its last character and lies within low and high, both included.
// value is written even when the result is false, so callers must test the result before using it;
// NaN fails the comparisons.
bool encode_Number(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && value >= low && value <= high;
}

// Writes one JSON object to standard output. Keys stay present when a figure has no value, with
// null in its place, so a reader can rely on the same set of names for each run.
void encode_PrintJson(const EncodeOptions& o, const EncodeFigures& f) {
    double fps = kPlaybackUnits / f.interval;
    double psnr = encode_Psnr(f.squaredError, f.samples);
    auto number = [](double v) {
        // JSON has no form for infinity or NaN, which arise here from the PSNR of a lossless
        // result or from a division by zero.
        if (!std::isfinite(v)) return std::string("null");
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::string(text);
    };
    std::printf("{\n");
    // The format has no quotes around the path, so zmx_JsonString has to supply them along with
    // the escaping.
    std::printf("  \"output\": %s,\n", zmx_JsonString(o.output).c_str());
    std::printf("  \"width\": %u, \"height\": %u, \"source_width\": %u, \"source_height\": %u,\n", f.width, f.height,
                f.sourceWidth, f.sourceHeight);
    std::printf("  \"depth\": %d, \"interval\": %u, \"fps\": %s, \"frames\": %llu, \"palettes\": %u,\n", f.depth,
                f.interval, number(fps).c_str(), (unsigned long long)f.frames, f.palettes);
    std::printf("  \"sound_rate\": %u, \"sound_stereo\": %s, \"sound_samples\": %llu, \"sections\": %d,\n", f.soundRate,
                f.soundStereo ? "true" : "false", (unsigned long long)f.soundSamples, f.sections);
    // A sourceRateNum of 0 means there is no source rate; testing it first keeps the division from
    // being made and prints null.
    std::printf("  \"source_fps\": %s, \"source_frames\": %llu, \"repeated_frames\": %llu, \"dropped_frames\": %llu,\n",
                f.sourceRateNum ? number(double(f.sourceRateNum) / f.sourceRateDen).c_str() : "null",
                (unsigned long long)f.sourceFrames, (unsigned long long)f.repeatedFrames,
                (unsigned long long)f.droppedFrames);
    std::printf("  \"file_bytes\": %llu, \"section_bytes\": %llu, \"frame_bytes\": %llu, \"audio_bytes\": %llu,\n",
                (unsigned long long)f.fileBytes, (unsigned long long)f.sectionBytes, (unsigned long long)f.frameBytes,
                (unsigned long long)f.audioBytes);
    std::printf("  \"bytes_per_frame\": %s, \"raw_block_bytes\": %llu, \"compression_ratio\": %s,\n",
                number(double(f.frameBytes) / f.frames).c_str(), (unsigned long long)f.rawBlockBytes,
                number(double(f.rawBlockBytes) / double(f.frameBytes)).c_str());
    std::printf("  \"lossless\": %s, \"psnr_db\": %s, \"worst_frame_psnr_db\": %s, \"decoder_mismatched_frames\": %llu,\n",
                f.squaredError == 0 ? "true" : "false", number(psnr).c_str(), number(f.worstFramePsnr).c_str(),
                (unsigned long long)f.mismatchedFrames);
    // The real-time factor is encoding speed over playback speed: 48 frames encoded in 1 s at
    // interval 5 (24 frames/s) give 2.000.
    std::printf("  \"seconds\": %s, \"encode_fps\": %s, \"realtime_factor\": %s,\n", number(f.seconds).c_str(),
                number(f.frames / f.seconds).c_str(), number(f.frames / f.seconds / fps).c_str());
    const BlockCounts& b = f.blocks;
    // The last member of the object, so it ends without a comma; new members go above it.
    std::printf("  \"blocks\": {\"unchanged\": %llu, \"solid\": %llu, \"two_colour\": %llu, \"four_colour\": %llu, "
                "\"raw\": %llu, \"repeat\": %llu}\n",
                (unsigned long long)b.unchanged, (unsigned long long)b.solid, (unsigned long long)b.two,
                (unsigned long long)b.four, (unsigned long long)b.raw, (unsigned long long)b.repeat);
    std::printf("}\n");
}

void encode_PrintText(const EncodeOptions& o, const EncodeFigures& f) {
    double fps = kPlaybackUnits / f.interval;
    double psnr = encode_Psnr(f.squaredError, f.samples);
    // The section count is looked at before the depth, because with more than one section a single
    // depth would not describe the file.
    std::printf("%s: %ux%u, %s, %.4g frames/s (interval %u), %llu frame%s, %u palette%s\n", zmx_Quoted(o.output).c_str(), f.width,
                f.height, f.sections > 1 ? "8-bit and 24-bit sections" : f.depth == 24 ? "24-bit" : "8-bit", fps,
                f.interval, (unsigned long long)f.frames, f.frames == 1 ? "" : "s", f.palettes, f.palettes == 1 ? "" : "s");
    if (f.repeatedFrames || f.droppedFrames)
        std::printf("  timing   %llu pictures of the source, %llu shown twice, %llu left out\n",
                    (unsigned long long)f.sourceFrames, (unsigned long long)f.repeatedFrames,
                    (unsigned long long)f.droppedFrames);
    if (f.soundRate) std::printf("  sound    %u Hz %s\n", f.soundRate, f.soundStereo ? "stereo" : "mono");
    std::printf("  size     %llu bytes added (%.0f bytes a frame), %.1f times smaller than raw blocks\n",
                (unsigned long long)f.sectionBytes, double(f.frameBytes) / f.frames,
                double(f.rawBlockBytes) / double(f.frameBytes));
    // PSNR is not finite when there is no error to measure, and that case is reported as lossless
    // instead of as a number.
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

// Parses every option first, then checks the combinations, then the input files, and runs the
// encoder last, so wrong use is reported before any encoding. Returns 0, kExitFailed or the code
// from encode_Usage.
int zmx_CmdEncode(int argc, char** argv) {
    EncodeOptions o;
    bool json = false, quiet = false, haveFps = false, haveInterval = false, haveSize = false, haveBitrate = false;
    bool haveQuality = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Fetches the argument after an option and moves i onto it, so the loop does not read it
        // again as an option or input. It must be called once per option. It gives nullptr at the
        // end of the list, which callers test before using the text.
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
            if (!v || !encode_Rate(v, o.rateNum, o.rateDen))
                return encode_Usage("--fps needs a rate from 0.1 to 1000 (25, 29.97, 30000/1001)");
            haveFps = true;
        } else if (a == "--interval") {
            const char* v = value("--interval");
            // Whole numbers are parsed as doubles, so the comparison with floor is what refuses
            // 2.5. The range check before it makes the later cast to uint32_t exact.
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
            // The three rates are exact as doubles, so comparing with != is reliable. 0 passes the
            // range but not the list, which leaves o.rate == 0 free to mean that no rate was
            // given.
            if (!v || !encode_Number(v, 0, 44100, n) || (n != 44100 && n != 22050 && n != 11025))
                return encode_Usage("--rate is 44100, 22050 or 11025");
            o.rate = uint32_t(n);
        } else if (a == "--quality") {
            const char* v = value("--quality");
            if (!v || !encode_Number(v, 0, 100, n) || n != std::floor(n)) return encode_Usage("--quality is 0 to 100");
            o.quality = int(n);
            haveQuality = true;
        } else if (a == "--size" || a == "--bitrate") {
            // Both options share this branch; the flag picks the floor, the message, the field and
            // the "given" mark, and these four must agree.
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
        } else if (a == "--scale") {
            const char* v = value("--scale");
            unsigned w = 0, h = 0;
            char tail = 0;
            // The %c again refuses trailing text, as in "640x480p". A negative side wraps to a
            // large unsigned value and fails the kMaxSide test.
            if (!v || std::sscanf(v, "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
                return encode_Usage("--scale needs WIDTHxHEIGHT, each 1 to 16384");
            o.scaleWidth = w;
            o.scaleHeight = h;
        } else if (a == "--fit") {
            o.fit = true;
        } else if (a == "--stereo") {
            o.stereo = true;
        } else if (a == "--dither") {
            o.dither = true;
        } else if (a == "--append") {
            o.append = true;
        } else if (a == "--matrix") {
            const char* v = value("--matrix");
            if (!v || !colour_ParseMatrix(v, o.matrix)) return encode_Usage("--matrix is 601 or 709");
            o.haveMatrix = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return encode_Usage(("unknown option " + a).c_str());
        } else if (o.input.empty()) {
            // A lone "-" also arrives here, since the option test above needs more than one
            // character; it stands for standard input.
            o.input = a;
        } else {
            return encode_Usage(("more than one input: " + a).c_str());
        }
    }
    if (o.input.empty()) return encode_Usage("no input");
    // Checks made after the loop do not depend on the order in which the options were typed.
    if (std::string why; !source_GeneratedFormIsRight(o.input, why)) return encode_Usage(why);
    if (o.output.empty()) return encode_Usage("no output (-o OUT.zmx)");
    if (haveFps && haveInterval) return encode_Usage("--fps and --interval cannot both be given");
    // The marks are summed as integers, so two or three of them together exceed 1 and are refused.
    if (int(haveQuality) + int(haveSize) + int(haveBitrate) > 1)
        return encode_Usage("--quality, --size and --bitrate cannot be given together");
    if (!o.wav.empty() && o.toneHz > 0) return encode_Usage("--wav and --tone cannot both be given");
    // A tone needs a sound rate of more than twice its frequency. Without --rate, 22050 is
    // assumed: 10000 Hz passes (20000 < 22050), but 6000 Hz with --rate 11025 is refused (12000 >=
    // 11025).
    if (o.toneHz > 0 && o.toneHz * 2 >= (o.rate ? o.rate : 22050))
        return encode_Usage("--tone must be below half the sound rate");
    std::error_code ec;
    // True for a path that is not standard input, the demo, a pattern or a folder. rfind with
    // position 0 is a prefix test. With ec, a path that does not exist makes is_directory return
    // false instead of throwing, so it goes on to zmx_CanRead below.
    const bool file = o.input != "-" && !demo_IsDemo(o.input) && o.input.rfind("pattern:", 0) != 0 &&
                      !std::filesystem::is_directory(o.input, ec);
    if (file && !zmx_CanRead(o.input)) return kExitFailed;
    if (!o.wav.empty() && !zmx_CanRead(o.wav)) return kExitFailed;
    // In a build that uses the helper, a video hands over the unchanged argv, so zmx-av receives
    // the same options that were just checked.
    const bool video = file && source_IsVideoFile(o.input);
#if defined(ZMX_AV_HELPER) && !defined(ZMX_HAVE_LIBAV)
    // a video file is read by zmx-av
    if (video) return zmx_RunAvHelper(argc, argv);
#endif

    // a YUV4MPEG2 stream (a file, or standard input) has pictures only: its sound, if the source
    // had any, is not in it; a video file's sound is read with its pictures
    const bool y4m = o.input == "-" || (file && !video);
    if (y4m && o.wav.empty() && o.toneHz <= 0)
        std::fprintf(stderr, "zmx encode: %s\n", kNoSoundInY4m);

    Progress progress;
    progress_Start(progress, "zmx encode", "frames", progress_Wanted(quiet));
    // The callbacks hold progress by reference, so it must outlive encode_Run.
    o.onProgress = [&](uint64_t done, uint64_t total) { progress_Update(progress, done, total); };
    o.onNote = [&](const std::string& note) {
        // The progress line is ended before the note is printed, so the two do not run together on
        // the terminal.
        progress_End(progress);
        std::fprintf(stderr, "zmx encode: %s\n", zmx_Quoted(note).c_str());
    };
    EncodeFigures f;
    std::string error;
    bool ok = encode_Run(o, f, error);
    // Ended before either outcome is printed, for the same reason as in onNote.
    progress_End(progress);
    if (!ok) {
        std::fprintf(stderr, "zmx encode: %s\n", zmx_Quoted(error).c_str());
        return kExitFailed;
    }
    // --quiet reaches the progress line alone; the figures are still printed, to standard output,
    // while errors and notes go to standard error.
    if (json) encode_PrintJson(o, f);
    else encode_PrintText(o, f);
    return 0;
}
