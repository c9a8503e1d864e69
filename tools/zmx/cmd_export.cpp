// zmx export FILE [--depth 8|15|16|24|32] [--frames-raw OUT] [--png-dir DIR]
//                 [--y4m OUT [--y4m-420] [--y4m-full] [--matrix 601|709]] [--wav OUT [--mono8] [--rate-shift N]]
// Decodes every frame of FILE with the engine's reader and writes the frame buffer after each one.
#include "encode/encode_colour.h"
#include "export_sound.h"
#include "zmx.h"
#include "zmx_decode.h"
#include "zmx_picture.h"
#include "zmx_progress.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// The form frames are decoded to when --depth is not given.
constexpr uint32_t kDefaultForm = 32;

struct ExportOptions {
    std::string file;
    uint32_t depth = kDefaultForm;
    std::string framesRaw, pngDir, y4m;
    bool y4m420 = false;
    YuvForm y4mForm;   // BT.601, limited range, 4:4:4 unless asked otherwise
    // Set by --matrix and --y4m-full, so that they can be refused when there is no Y4M output for
    // them to act on.
    bool y4mFormAsked = false;
    bool y4mChroma = false;   // a layout given by --y4m-chroma
    bool quiet = false;
    bool wav = false;
    ExportSoundOptions sound;
};

int export_Usage(const std::string& why) { return zmx_WrongUse("export", why); }

// Reads the whole text as a decimal number within low and high, both included. Base 10 makes "010"
// ten and not an octal eight, and a number too big for long is clamped by strtol to its limit,
// which the range then refuses. value is written even on failure.
bool export_ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// parses the arguments; 0, or the exit code of a usage error
int export_ParseOptions(int argc, char** argv, ExportOptions& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        long n = 0;
        // Options with a value are gathered here so that a missing value is tested once. A name
        // added to this list also needs its own branch below, since the last else takes whatever
        // is left for --rate-shift.
        if (a == "--depth" || a == "--frames-raw" || a == "--png-dir" || a == "--y4m" || a == "--wav" ||
            a == "--rate-shift" || a == "--matrix" || a == "--y4m-chroma") {
            if (!hasValue) return export_Usage((a + " needs a value").c_str());
            std::string v = argv[++i];
            if (a == "--depth") {
                // The range alone would let 9 pass, so the second test admits just 8 and the
                // true-colour forms.
                if (!export_ParseNumber(v.c_str(), 8, 32, n) || !(n == 8 || zmx_IsTrueColourForm(uint32_t(n))))
                    return export_Usage("--depth takes 8, 15, 16, 24 or 32");
                o.depth = uint32_t(n);
            } else if (a == "--frames-raw") {
                o.framesRaw = v;
            } else if (a == "--png-dir") {
                o.pngDir = v;
            } else if (a == "--y4m") {
                o.y4m = v;
            } else if (a == "--y4m-chroma") {
                if (!colour_ParseChromaTag(v, o.y4mForm))
                    return export_Usage("--y4m-chroma takes 420jpeg, 420mpeg2, 420paldv, 422, 444 or mono");
                o.y4mChroma = true;
            } else if (a == "--matrix") {
                if (!colour_ParseMatrix(v, o.y4mForm.matrix)) return export_Usage("--matrix takes 601 or 709");
                o.y4mFormAsked = true;
            } else if (a == "--wav") {
                o.wav = true;
                o.sound.wavPath = v;
            } else {
                if (!export_ParseNumber(v.c_str(), 0, 4, n)) return export_Usage("--rate-shift takes 0 to 4");
                o.sound.rateShift = int(n);
            }
        } else if (a == "--mono8") {
            o.sound.mono8 = true;
        } else if (a == "--y4m-420") {
            o.y4m420 = true;
        } else if (a == "--y4m-full") {
            o.y4mForm.fullRange = true;
            o.y4mFormAsked = true;
        } else if (a == "--quiet") {
            // A lone "-" is not treated as an unknown option below and is taken as FILE.
            o.quiet = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return export_Usage(("unknown option " + a).c_str());
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return export_Usage("more than one FILE");
        }
    }
    if (o.file.empty()) return export_Usage("no FILE");
    // A shift of 1 counts as not given, so an explicit --rate-shift 1 without --wav passes
    // unnoticed.
    if (!o.wav && (o.sound.mono8 || o.sound.rateShift != 1)) return export_Usage("--mono8 and --rate-shift need --wav");
    if ((o.y4m420 || o.y4mChroma || o.y4mFormAsked) && o.y4m.empty())
        return export_Usage("--y4m-420, --y4m-chroma, --y4m-full and --matrix need --y4m");
    if (o.y4m420 && o.y4mChroma) return export_Usage("--y4m-420 and --y4m-chroma cannot both be given");
    if (o.framesRaw.empty() && o.pngDir.empty() && o.y4m.empty() && !o.wav)
        return export_Usage("no output: give --frames-raw, --png-dir, --y4m or --wav");
    // The layout is settled after the loop, so it does not depend on the order of the options.
    // Shifts of 1 halve the chroma both ways: a 640x480 picture gets chroma planes of 320x240.
    if (o.y4m420) {
        o.y4mForm.shiftX = o.y4mForm.shiftY = 1;
        o.y4mForm.siting = ChromaSiting::Centre;
    } else if (!o.y4mChroma) {
        // With neither layout option, chroma stays at full size. A layout from --y4m-chroma is
        // left as it was parsed.
        o.y4mForm.shiftX = o.y4mForm.shiftY = 0;
    }
    return 0;
}

// rgb must be the picture of f already converted. fclose stands first in the result so that the
// file is closed even after a failed write, and its own result counts because buffered bytes may
// fail only then.
bool export_WritePng(const std::string& path, const DecodedFrame& f, const std::vector<uint8_t>& rgb) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = zmx_WritePngTo(out, f.width, f.height, rgb.data());
    return std::fclose(out) == 0 && ok;
}

// ---- Y4M ---------------------------------------------------------------------------------------

struct Y4mStream {
    // Null when no Y4M output was asked for.
    std::FILE* out = nullptr;
    // Set once the picture size changes; the caller then sends no more frames here.
    bool ended = false;
    uint32_t width = 0, height = 0;
    YuvForm form;
    // Kept between frames so that its memory is reused.
    std::vector<uint8_t> planes;
};

// the stream carries its colour form: the layout and siting in its C tag, the range in
// XCOLORRANGE; a reader takes an untagged matrix for BT.601, so that is the default
bool export_WriteY4mFrame(Y4mStream& s, const DecodedFrame& f, const std::vector<uint8_t>& rgb) {
    uint32_t w = f.width, h = f.height;
    if (!s.out) return true;
    // A size of zero marks that the stream header is still to be written; the first frame fixes
    // the size for the rest.
    if (s.width == 0 && s.height == 0) {
        s.width = w, s.height = h;
        // one rate for the whole stream: the first header's; an interval of 0 (unpaced) is written as 120 fps
        uint32_t interval = f.interval ? f.interval : 1;
        // The rate is the fraction 120 over the interval, which stays exact: interval 8 gives
        // F120:8, or 15 fps.
        std::fprintf(s.out, "YUV4MPEG2 W%u H%u F120:%u Ip A1:1 C%s XCOLORRANGE=%s\n", w, h, interval,
                     colour_ChromaTag(s.form), s.form.fullRange ? "FULL" : "LIMITED");
    }
    if (w != s.width || h != s.height) {
        std::fprintf(stderr, "zmx export: the picture changes from %ux%u to %ux%u at frame %u; the Y4M stream ends there\n",
                     s.width, s.height, w, h, f.index);
        // A Y4M header holds one size for the whole stream, so a frame of another size cannot
        // follow. This returns true because it is no write failure, and the other outputs go on.
        s.ended = true;
        return true;
    }
    s.planes.resize(colour_PictureBytes(s.form, w, h));
    colour_RgbToYuv(s.form, w, h, rgb.data(), s.planes.data());
    // The && keeps the order and stops early: the FRAME marker goes out first, and the planes
    // follow only if it was written.
    return std::fputs("FRAME\n", s.out) >= 0 && std::fwrite(s.planes.data(), 1, s.planes.size(), s.out) == s.planes.size();
}

std::FILE* export_OpenOutput(const std::string& path) {
    if (path == "-") return stdout;
    return std::fopen(path.c_str(), "wb");
}

// Standard output is flushed but left open, as it is not this command's to close. Null means the
// output was not asked for and counts as success.
bool export_CloseOutput(std::FILE* f) {
    if (!f) return true;
    if (f == stdout) return std::fflush(f) == 0;
    return std::fclose(f) == 0;
}
}

int zmx_CmdExport(int argc, char** argv) {
    ExportOptions o;
    if (int code = export_ParseOptions(argc, argv, o)) return code;
    if (!zmx_CanRead(o.file)) return kExitFailed;

    zmx_StartEngine();
    std::FILE* raw = nullptr;
    Y4mStream y4m;
    y4m.form = o.y4mForm;
    if (!o.framesRaw.empty() && !(raw = export_OpenOutput(o.framesRaw))) {
        std::fprintf(stderr, "zmx export: cannot write %s: %s\n", o.framesRaw.c_str(), zmx_Reason(errno).c_str());
        return kExitFailed;
    }
    if (!o.y4m.empty() && !(y4m.out = export_OpenOutput(o.y4m))) {
        std::fprintf(stderr, "zmx export: cannot write %s: %s\n", o.y4m.c_str(), zmx_Reason(errno).c_str());
        return kExitFailed;
    }
    std::error_code dirError;
    if (!o.pngDir.empty() && (std::filesystem::create_directories(o.pngDir, dirError), dirError)) {
        std::fprintf(stderr, "zmx export: cannot make the folder %s: %s\n", o.pngDir.c_str(),
                     zmx_Reason(dirError.value()).c_str());
        return kExitFailed;
    }
    // the sound is played even when no WAV is asked for: the file is refused as the player refuses it
    if (!exportSound_Begin(o.sound)) return kExitFailed;

    // the frame count for the progress line comes from the chunk envelopes, without decoding
    Progress progress;
    progress_Start(progress, "zmx export", "frames", progress_Wanted(o.quiet));
    const uint64_t total = progress.on ? zmx_CountFrames(o.file.c_str()) : 0;
    std::vector<uint8_t> rgb;
    std::string failed;
    auto onFrame = [&](const DecodedFrame& f) {
        // a picture of no pixels has no buffer to write from
        if (raw && f.size != 0 && std::fwrite(f.pixels, 1, f.size, raw) != f.size) failed = o.framesRaw;
        bool needRgb = !o.pngDir.empty() || (y4m.out && !y4m.ended);
        if (needRgb) zmx_FrameToRgb(f, rgb);
        if (!o.pngDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06u.png", f.index);
            if (!export_WritePng(o.pngDir + name, f, rgb)) failed = o.pngDir + name;
        }
        if (y4m.out && !y4m.ended && !export_WriteY4mFrame(y4m, f, rgb)) failed = o.y4m;
        // a sound record the player refuses stops the stream: its next frame says so
        exportSound_AfterFrame(*f.stream);
        progress_Update(progress, f.index + 1, total);
        if (!failed.empty()) {
            progress_End(progress);
            std::fprintf(stderr, "zmx export: cannot write %s\n", failed.c_str());
        }
        return failed.empty();
    };
    const DecodeOptions decode{.form24 = o.depth, .sound = StreamSound::Mix, .rateShift = o.sound.rateShift,
                               .stereo16 = !o.sound.mono8};
    int code = zmx_DecodeFile(o.file.c_str(), decode, onFrame);
    progress_End(progress);
    if (code == kDecodeRefused) {
        // the player's message is out; what was written of the frames stays, the sound does not
        export_CloseOutput(raw);
        export_CloseOutput(y4m.out);
        exportSound_Abandon();
        return kExitFailed;
    }

    // both outputs are closed, whichever fails
    const bool rawClosed = export_CloseOutput(raw);
    const bool y4mClosed = export_CloseOutput(y4m.out);
    const bool closed = rawClosed && y4mClosed;
    if (code == 0 && !closed) {
        std::fprintf(stderr, "zmx export: cannot finish writing the output\n");
        code = kExitFailed;
    }
    if (o.wav && !exportSound_End() && code == 0) code = kExitFailed;
    return code;
}
