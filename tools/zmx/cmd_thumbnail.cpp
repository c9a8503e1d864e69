// zmx thumbnail FILE OUT.png [--size N] [--time T]
// One representative picture of a video for file managers. The chunk envelopes are walked first
// (no payload read) to check the file and to learn each frame's time; then the engine decodes
// from the first frame, since frames only code what changed, and stops at the chosen one.
#include "zmx.h"
#include "zmx_decode.h"
#include "zmx_picture.h"

#include "format/bytes.h"
#include "video/zmx_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kDefaultSize = 256;
constexpr uint32_t kMaxSize = 4096;
constexpr uint32_t kDefaultShare = 10;       // per cent of the duration where the search starts
constexpr double kUniformDeviation = 8.0;    // luma standard deviation (of 255) below which a frame is nearly uniform
constexpr uint32_t kMeasureGrid = 64;        // the measure samples at most this many points per axis
constexpr uint32_t kForm24 = 24;             // 24-bit sections decoded as blue, green, red

struct ThumbOptions {
    std::string file, out;
    uint32_t size = kDefaultSize;
    bool timed = false;       // --time given: that frame, uniform or not
    bool percent = false;     // --time N%: a share of the duration
    double time = 0;          // seconds, or per cent with percent
};

// what the walk over the chunk envelopes found
struct FileScan {
    bool valid = false;
    std::vector<uint64_t> starts;   // each frame's start in playback-clock units
    uint64_t duration = 0;          // the frames' intervals added up
};

// a decoded frame kept past its callback
struct KeptFrame {
    DecodedFrame frame{};
    std::vector<uint8_t> pixels, palette;
    double deviation = -1;
};

int thumb_Usage(const std::string& why) { return zmx_WrongUse("thumbnail", why); }

bool thumb_ParseSize(const char* text, uint32_t& size) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end || text[0] == '-' || v < 1 || v > kMaxSize) return false;
    size = uint32_t(v);
    return true;
}

bool thumb_ParseTime(const char* text, ThumbOptions& o) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v < 0) return false;
    o.percent = *end == '%';
    if (o.percent) ++end;
    if (*end || (o.percent && v > 100)) return false;
    o.time = v;
    o.timed = true;
    return true;
}

// 0 to go on, else the exit code of wrong use (--help is answered before the command runs)
int thumb_ParseOptions(int argc, char** argv, ThumbOptions& o) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" || a == "-s" || a == "--time") {
            if (i + 1 >= argc) return thumb_Usage(a + " needs a value");
            const char* v = argv[++i];
            if (a == "--time" ? !thumb_ParseTime(v, o) : !thumb_ParseSize(v, o.size))
                return thumb_Usage((a == "--time" ? "bad time " : "bad size (1 to 4096) ") + std::string(v));
        } else if (a.size() > 1 && a[0] == '-') {
            return thumb_Usage("unknown option " + a);
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) return thumb_Usage("give FILE and OUT.png");
    o.file = names[0];
    o.out = names[1];
    return 0;
}

// ---- the walk over the chunk envelopes ---------------------------------------------------------

bool thumb_KnownToken(uint32_t t) {
    return t == kTokenHeader || t == kTokenPalette || t == kTokenMono || t == kTokenStereo || t == kTokenFrame8 ||
           t == kTokenFrame24;
}

// reads only the envelopes and the headers' fields; valid stays false at the first chunk that the
// reader would refuse
FileScan thumb_Scan(const char* name) {
    FileScan scan;
    std::FILE* in = std::fopen(name, "rb");
    if (!in) return scan;
    struct stat st{};
    if (fstat(fileno(in), &st) != 0) {
        std::fclose(in);
        return scan;
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    uint32_t interval = 0;
    bool ok = fileSize >= kEnvelopeSize;
    for (uint64_t at = 0; ok && at < fileSize;) {
        uint8_t head[kHeaderMinLength];
        ok = fileSize - at >= kEnvelopeSize && fseeko(in, off_t(at), SEEK_SET) == 0 &&
             std::fread(head, 1, kEnvelopeSize, in) == kEnvelopeSize;
        if (!ok) break;
        uint32_t token = bytes_Read32(head + kEnvelopeToken);
        uint32_t length = bytes_Read32(head + kEnvelopeLength);
        ok = head[kTokenMarkOffset] == kTokenMark && thumb_KnownToken(token) && length >= kEnvelopeSize &&
             length <= fileSize - at && (at > 0 || token == kTokenHeader);
        if (ok && token == kTokenHeader) {
            ok = length >= kHeaderMinLength &&
                 std::fread(head + kEnvelopeSize, 1, kHeaderMinLength - kEnvelopeSize, in) == kHeaderMinLength - kEnvelopeSize &&
                 (bytes_Read32(head + kHeaderVersion) & kVersionMask) == kZmxVersion;
            interval = bytes_Read32(head + kHeaderInterval);
        } else if (ok && (token == kTokenFrame8 || token == kTokenFrame24)) {
            scan.starts.push_back(scan.duration);
            scan.duration += interval;
        }
        at += length;
    }
    std::fclose(in);
    scan.valid = ok;
    return scan;
}

// the frame where the search starts: the first whose start is at or after the wanted time, or the
// last frame when the wanted time lies past them all
uint32_t thumb_FirstCandidate(const FileScan& scan, const ThumbOptions& o) {
    double wanted = !o.timed     ? double(scan.duration) * kDefaultShare / 100
                    : o.percent ? double(scan.duration) * o.time / 100
                                : o.time * kPlaybackRate;
    // a time in seconds that is a whole number of units may be computed a hair above it (2.075 s)
    constexpr double kTolerance = 1e-6;
    for (uint32_t i = 0; i < scan.starts.size(); ++i)
        if (double(scan.starts[i]) >= wanted - kTolerance) return i;
    return uint32_t(scan.starts.size() - 1);
}

// ---- choosing and scaling ----------------------------------------------------------------------

// standard deviation of the luma (BT.601 weights, 0 to 255) over a grid of sample points
double thumb_LumaDeviation(const DecodedFrame& f) {
    uint32_t stepX = std::max(1u, f.width / kMeasureGrid), stepY = std::max(1u, f.height / kMeasureGrid);
    double sum = 0, squares = 0;
    uint32_t count = 0;
    uint8_t shown[768];
    const PictureForm form = zmx_FrameForm(f, shown);
    for (uint32_t y = stepY / 2; y < f.height; y += stepY)
        for (uint32_t x = stepX / 2; x < f.width; x += stepX) {
            uint8_t rgb[3];
            pic_PixelRgb(form, f.pixels + (size_t(y) * f.width + x) * form.bytesPerPixel, rgb);
            double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            sum += luma;
            squares += luma * luma;
            ++count;
        }
    if (count == 0) return 0;
    double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

void thumb_Keep(const DecodedFrame& f, double deviation, KeptFrame& kept) {
    kept.pixels.assign(f.pixels, f.pixels + f.size);
    kept.palette.assign(f.palette, f.palette + kPaletteBytes);
    kept.frame = f;
    kept.frame.pixels = kept.pixels.data();
    kept.frame.palette = kept.palette.data();
    kept.deviation = deviation;
}

// the source pixels and weights that make one output pixel along one axis
struct Taps {
    uint32_t first = 0;
    std::vector<float> weights;
};

// a shrink averages the source pixels under each output pixel, weighted by how much of them it
// covers; a growth interpolates linearly between the two nearest source pixels
std::vector<Taps> thumb_AxisTaps(uint32_t from, uint32_t to) {
    std::vector<Taps> taps(to);
    const double scale = double(from) / to;
    for (uint32_t o = 0; o < to; ++o) {
        Taps& t = taps[o];
        if (to <= from) {
            double lo = o * scale, hi = (o + 1) * scale;
            t.first = uint32_t(lo);
            for (uint32_t i = t.first; i < from && i < hi; ++i)
                t.weights.push_back(float((std::min(hi, i + 1.0) - std::max(lo, double(i))) / scale));
        } else {
            double centre = std::clamp((o + 0.5) * scale - 0.5, 0.0, double(from - 1));
            t.first = std::min(uint32_t(centre), from - 2);
            float frac = float(centre - t.first);
            t.weights = {1 - frac, frac};
        }
    }
    return taps;
}

// RGB of width x height scaled to outW x outH, rows first, then columns
std::vector<uint8_t> thumb_Scale(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t outW,
                                 uint32_t outH) {
    // a one-pixel axis is grown by repeating it
    std::vector<Taps> across = width == 1 ? std::vector<Taps>(outW, Taps{0, {1.0f}}) : thumb_AxisTaps(width, outW);
    std::vector<Taps> down = height == 1 ? std::vector<Taps>(outH, Taps{0, {1.0f}}) : thumb_AxisTaps(height, outH);
    std::vector<float> rows(size_t(height) * outW * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < outW; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                float v = 0;
                for (size_t k = 0; k < across[x].weights.size(); ++k)
                    v += across[x].weights[k] * rgb[(size_t(y) * width + across[x].first + k) * 3 + c];
                rows[(size_t(y) * outW + x) * 3 + c] = v;
            }
    std::vector<uint8_t> out(size_t(outW) * outH * 3);
    for (uint32_t y = 0; y < outH; ++y)
        for (uint32_t x = 0; x < outW; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                float v = 0;
                for (size_t k = 0; k < down[y].weights.size(); ++k)
                    v += down[y].weights[k] * rows[((down[y].first + k) * outW + x) * 3 + c];
                out[(size_t(y) * outW + x) * 3 + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
    return out;
}
}  // namespace

int zmx_CmdThumbnail(int argc, char** argv) {
    ThumbOptions o;
    if (int code = thumb_ParseOptions(argc, argv, o)) return code;
    if (!zmx_CanRead(o.file)) return kExitFailed;
    // the picture goes to a file beside OUT, renamed over it once complete; OUT is never the input
    out_NoteInput(o.file);
    Output out;
    if (!out_Open(out, o.out)) {
        std::fprintf(stderr, "zmx thumbnail: %s\n", zmx_Quoted(out.message).c_str());
        return kExitFailed;
    }

    FileScan scan = thumb_Scan(o.file.c_str());
    zmx_StartEngine();
    if (!scan.valid) {
        // the engine's reader names the fault and ends the program with exit code 1
        if (access(o.file.c_str(), R_OK) == 0) zmx_DecodeFile(o.file.c_str(), kForm24, {});
        std::fprintf(stderr, "zmx thumbnail: cannot read %s as a ZMX file\n", zmx_Quoted(o.file).c_str());
        return kExitFailed;
    }
    if (scan.starts.empty()) {
        std::fprintf(stderr, "zmx thumbnail: %s has no frame\n", zmx_Quoted(o.file).c_str());
        return kExitFailed;
    }

    // from the first candidate on, the first frame that is not nearly uniform; when every one
    // is, the least uniform of them
    const uint32_t first = thumb_FirstCandidate(scan, o);
    KeptFrame chosen;
    bool found = false;
    int code = zmx_DecodeFile(o.file.c_str(), kForm24, [&](const DecodedFrame& f) {
        if (f.index < first) return true;
        double deviation = o.timed ? 0 : thumb_LumaDeviation(f);
        if (deviation > chosen.deviation) thumb_Keep(f, deviation, chosen);
        found = o.timed || deviation >= kUniformDeviation;
        return !found;
    });
    if ((code != 0 && !found) || chosen.deviation < 0) {
        std::fprintf(stderr, "zmx thumbnail: no frame decoded from %s\n", zmx_Quoted(o.file).c_str());
        return kExitFailed;
    }

    const DecodedFrame& f = chosen.frame;
    if (f.width == 0 || f.height == 0) {
        std::fprintf(stderr, "zmx thumbnail: the picture of %s is empty\n", zmx_Quoted(o.file).c_str());
        return kExitFailed;
    }
    std::vector<uint8_t> rgb;
    zmx_FrameToRgb(f, rgb);
    const uint32_t longer = std::max(f.width, f.height);
    const uint32_t outW = std::max(1u, uint32_t(std::lround(double(f.width) * o.size / longer)));
    const uint32_t outH = std::max(1u, uint32_t(std::lround(double(f.height) * o.size / longer)));
    if (!zmx_WritePng(out, outW, outH, thumb_Scale(rgb, f.width, f.height, outW, outH).data()) || !out_Finish(out)) {
        std::fprintf(stderr, "zmx thumbnail: %s\n", zmx_Quoted(out.message).c_str());
        out_Abandon(out);
        return kExitFailed;
    }
    return 0;
}
