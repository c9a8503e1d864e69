// zmx export FILE [--depth 8|15|16|24|32] [--frames-raw OUT] [--png-dir DIR] [--y4m OUT [--y4m-420]]
//                 [--wav OUT [--mono8] [--rate-shift N]]
// Decodes every frame of FILE with the engine's reader and writes the frame buffer after each one.
#include "export_sound.h"
#include "zmx.h"
#include "zmx_decode.h"
#include "zmx_picture.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kDefaultForm = 32;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr uint32_t kProgressStep = 16;   // frames between progress lines on a terminal

struct ExportOptions {
    std::string file;
    uint32_t depth = kDefaultForm;
    std::string framesRaw, pngDir, y4m;
    bool y4m420 = false;
    bool wav = false;
    ExportSoundOptions sound;
};

int export_Usage(const char* why) {
    std::fprintf(stderr,
                 "zmx export: %s\n"
                 "usage: zmx export FILE [--depth 8|15|16|24|32] [--frames-raw OUT] [--png-dir DIR]\n"
                 "                       [--y4m OUT [--y4m-420]] [--wav OUT [--mono8] [--rate-shift N]]\n",
                 why);
    return kExitUsage;
}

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
        if (a == "--depth" || a == "--frames-raw" || a == "--png-dir" || a == "--y4m" || a == "--wav" ||
            a == "--rate-shift") {
            if (!hasValue) return export_Usage((a + " needs a value").c_str());
            std::string v = argv[++i];
            if (a == "--depth") {
                if (!export_ParseNumber(v.c_str(), 8, 32, n) || !(n == 8 || zmx_IsTrueColourForm(uint32_t(n))))
                    return export_Usage("--depth takes 8, 15, 16, 24 or 32");
                o.depth = uint32_t(n);
            } else if (a == "--frames-raw") {
                o.framesRaw = v;
            } else if (a == "--png-dir") {
                o.pngDir = v;
            } else if (a == "--y4m") {
                o.y4m = v;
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
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return export_Usage(("unknown option " + a).c_str());
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return export_Usage("more than one FILE");
        }
    }
    if (o.file.empty()) return export_Usage("no FILE");
    if (!o.wav && (o.sound.mono8 || o.sound.rateShift != 1)) return export_Usage("--mono8 and --rate-shift need --wav");
    if (o.y4m420 && o.y4m.empty()) return export_Usage("--y4m-420 needs --y4m");
    return 0;
}

bool export_WritePng(const std::string& path, const DecodedFrame& f, const std::vector<uint8_t>& rgb) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = zmx_WritePngTo(out, f.width, f.height, rgb.data());
    return std::fclose(out) == 0 && ok;
}

// ---- Y4M ---------------------------------------------------------------------------------------

// BT.601 studio range, the usual form of YUV4MPEG2 streams
void export_RgbToYuv(const uint8_t* p, int& y, int& u, int& v) {
    int r = p[0], g = p[1], b = p[2];
    y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

struct Y4mStream {
    std::FILE* out = nullptr;
    bool ended = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> planes;
};

bool export_WriteY4mFrame(Y4mStream& s, const DecodedFrame& f, const std::vector<uint8_t>& rgb, bool c420) {
    uint32_t w = f.width, h = f.height;
    if (!s.out) return true;
    if (s.width == 0 && s.height == 0) {
        s.width = w, s.height = h;
        // one rate for the whole stream: the first header's; an interval of 0 (unpaced) is written as 120 fps
        uint32_t interval = f.interval ? f.interval : 1;
        std::fprintf(s.out, "YUV4MPEG2 W%u H%u F120:%u Ip A1:1 C%s\n", w, h, interval, c420 ? "420jpeg" : "444");
    }
    if (w != s.width || h != s.height) {
        std::fprintf(stderr, "zmx export: the picture changes from %ux%u to %ux%u at frame %u; the Y4M stream ends there\n",
                     s.width, s.height, w, h, f.index);
        s.ended = true;
        return true;
    }
    size_t n = size_t(w) * h;
    size_t chroma = c420 ? size_t(w / 2) * (h / 2) : n;
    s.planes.assign(n + 2 * chroma, 0);
    uint8_t* yp = s.planes.data();
    uint8_t* up = yp + n;
    uint8_t* vp = up + chroma;
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t col = 0; col < w; ++col) {
            int y, u, v;
            export_RgbToYuv(&rgb[(size_t(row) * w + col) * 3], y, u, v);
            yp[size_t(row) * w + col] = uint8_t(y);
            if (!c420) {
                up[size_t(row) * w + col] = uint8_t(u);
                vp[size_t(row) * w + col] = uint8_t(v);
            }
        }
    if (c420) {
        // chroma of each 2x2 square averaged (widths and heights are multiples of 4)
        for (uint32_t row = 0; row < h / 2; ++row)
            for (uint32_t col = 0; col < w / 2; ++col) {
                int su = 0, sv = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    int y, u, v;
                    export_RgbToYuv(&rgb[((size_t(2 * row + k / 2)) * w + 2 * col + k % 2) * 3], y, u, v);
                    su += u, sv += v;
                }
                up[size_t(row) * (w / 2) + col] = uint8_t((su + 2) / 4);
                vp[size_t(row) * (w / 2) + col] = uint8_t((sv + 2) / 4);
            }
    }
    return std::fputs("FRAME\n", s.out) >= 0 && std::fwrite(s.planes.data(), 1, s.planes.size(), s.out) == s.planes.size();
}

std::FILE* export_OpenOutput(const std::string& path) {
    if (path == "-") return stdout;
    return std::fopen(path.c_str(), "wb");
}

bool export_CloseOutput(std::FILE* f) {
    if (!f) return true;
    if (f == stdout) return std::fflush(f) == 0;
    return std::fclose(f) == 0;
}
}

int zmx_CmdExport(int argc, char** argv) {
    ExportOptions o;
    if (int code = export_ParseOptions(argc, argv, o)) return code;

    zmx_StartEngine();
    std::FILE* raw = nullptr;
    Y4mStream y4m;
    if (!o.framesRaw.empty() && !(raw = export_OpenOutput(o.framesRaw))) {
        std::fprintf(stderr, "zmx export: cannot write %s\n", o.framesRaw.c_str());
        return kExitFailed;
    }
    if (!o.y4m.empty() && !(y4m.out = export_OpenOutput(o.y4m))) {
        std::fprintf(stderr, "zmx export: cannot write %s\n", o.y4m.c_str());
        return kExitFailed;
    }
    std::error_code dirError;
    if (!o.pngDir.empty() && (std::filesystem::create_directories(o.pngDir, dirError), dirError)) {
        std::fprintf(stderr, "zmx export: cannot make the folder %s\n", o.pngDir.c_str());
        return kExitFailed;
    }
    // the sound is played even when no WAV is asked for: the file is refused as the player refuses it
    if (!exportSound_Begin(o.sound)) return kExitFailed;

    bool progress = isatty(STDERR_FILENO);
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
        if (y4m.out && !y4m.ended && !export_WriteY4mFrame(y4m, f, rgb, o.y4m420)) failed = o.y4m;
        exportSound_AfterFrame(f.interval);
        if (progress && f.index % kProgressStep == 0) std::fprintf(stderr, "\rzmx export: frame %u", f.index);
        if (!failed.empty()) std::fprintf(stderr, "%szmx export: cannot write %s\n", progress ? "\n" : "", failed.c_str());
        return failed.empty();
    };
    int code = zmx_DecodeFile(o.file.c_str(), o.depth, onFrame);
    if (progress) std::fprintf(stderr, "\n");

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
