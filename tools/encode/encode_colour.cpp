// Colour forms of YUV pictures and their conversions to and from RGB.
#include "encode/encode_colour.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Converts 8-bit planar YUV pictures to and from interleaved 8-bit RGB, and matches layout tags to
// subsampling and siting. Both directions build a Grid, which gives each full-size position its
// two neighbouring chroma samples and a weight per axis. Upsampling reads the chroma through those
// weights and downsampling spreads values back through the same ones, so the two agree on where
// samples stand. Planes are packed without padding: luma, then two chroma planes unless mono.
// Nothing is kept between calls; the YuvForm passed in decides every choice.
constexpr int kRefinePasses = 4;   // rounds of refining subsampled chroma against its interpolation

struct Coefficients {
    // The green weight is derived as 1 - kr - kb, so the three sum to 1 and white has luma 1.
    double kr, kb;
};
constexpr Coefficients kBt601 = {0.299, 0.114};
constexpr Coefficients kBt709 = {0.2126, 0.0722};

struct Scale {
    // Luma 0 to 1 maps to offset up to offset + range, and chroma -0.5 to 0.5 is scaled by
    // chromaRange around 128. Limited form thus gives 16 to 235 and 16 to 240.
    double lumaOffset, lumaRange, chromaRange;
};
constexpr Scale kLimited = {16.0, 219.0, 224.0};
constexpr Scale kFull = {0.0, 255.0, 255.0};
constexpr double kChromaZero = 128.0;

struct Layout {
    const char* tag;
    uint32_t shiftX, shiftY;
    ChromaSiting siting;
    bool mono;
};
// the layouts a YUV4MPEG2 stream may name; the first of a layout and siting is the one written
constexpr Layout kLayouts[] = {
    {.tag = "420jpeg", .shiftX = 1, .shiftY = 1, .siting = ChromaSiting::Centre, .mono = false},
    {.tag = "420mpeg2", .shiftX = 1, .shiftY = 1, .siting = ChromaSiting::Left, .mono = false},
    {.tag = "420paldv", .shiftX = 1, .shiftY = 1, .siting = ChromaSiting::TopLeft, .mono = false},
    {.tag = "420", .shiftX = 1, .shiftY = 1, .siting = ChromaSiting::Centre, .mono = false},
    {.tag = "422", .shiftX = 1, .shiftY = 0, .siting = ChromaSiting::Left, .mono = false},
    {.tag = "444", .shiftX = 0, .shiftY = 0, .siting = ChromaSiting::Centre, .mono = false},
    {.tag = "mono", .shiftX = 0, .shiftY = 0, .siting = ChromaSiting::Centre, .mono = true},
};

const Coefficients& colour_Coefficients(const YuvForm& f) { return f.matrix == ColourMatrix::Bt709 ? kBt709 : kBt601; }
const Scale& colour_Scale(const YuvForm& f) { return f.fullRange ? kFull : kLimited; }

// for each full-size position along one side: the two chroma samples around it and the weight of
// the second
struct Axis {
    std::vector<uint32_t> first, second;
    std::vector<float> weight;
};

// With side 5, shift 1 and centred there are 3 samples and the offset is 0.5. Position 1 falls at
// 0.25, so samples 0 and 1 with weight 0.25; position 4 falls at 1.75, so samples 1 and 2 with
// weight 0.75. With shift 0 every weight is 0 and each position reads its own sample.
Axis colour_Axis(uint32_t side, uint32_t shift, bool centred) {
    Axis a;
    a.first.resize(side);
    a.second.resize(side);
    a.weight.resize(side);
    const uint32_t samples = colour_ChromaSide(side, shift);
    const double step = double(1u << shift);
    // a centred sample stands midway between the luma samples it covers
    const double offset = (shift && centred) ? (step - 1.0) / 2.0 : 0.0;
    for (uint32_t x = 0; x < side; ++x) {
        // Positions outside the first or last sample take that sample's value instead of
        // extrapolating; position 0 above would otherwise fall at -0.25.
        double at = std::clamp((x - offset) / step, 0.0, double(samples - 1));
        uint32_t i = uint32_t(std::floor(at));
        a.first[x] = i;
        // At the last sample both indexes are the same, which keeps the interpolation inside the
        // plane.
        a.second[x] = std::min(i + 1, samples - 1);
        a.weight[x] = float(at - i);
    }
    return a;
}

// cw and ch are the chroma plane's size; the full size is the length of the axis vectors.
struct Grid {
    Axis x, y;
    uint32_t cw, ch;
};

Grid colour_Grid(const YuvForm& f, uint32_t width, uint32_t height) {
    // Left siting is centred only vertically, and TopLeft in neither direction. Where a shift is 0
    // the flag has no effect.
    bool centredX = f.siting == ChromaSiting::Centre;
    bool centredY = f.siting != ChromaSiting::TopLeft;
    return {colour_Axis(width, f.shiftX, centredX), colour_Axis(height, f.shiftY, centredY),
            colour_ChromaSide(width, f.shiftX), colour_ChromaSide(height, f.shiftY)};
}

// the chroma plane interpolated up to full size
void colour_Upsample(const Grid& g, const float* plane, std::vector<float>& out) {
    const uint32_t w = uint32_t(g.x.first.size()), h = uint32_t(g.y.first.size());
    out.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const float* r0 = plane + size_t(g.y.first[y]) * g.cw;
        const float* r1 = plane + size_t(g.y.second[y]) * g.cw;
        const float wy = g.y.weight[y];
        float* o = out.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = g.x.first[x], b = g.x.second[x];
            const float wx = g.x.weight[x];
            float top = r0[a] + wx * (r0[b] - r0[a]);
            float bottom = r1[a] + wx * (r1[b] - r1[a]);
            o[x] = top + wy * (bottom - top);
        }
    }
}

// each chroma sample the mean of the full-size values, weighted as the interpolation spreads it
void colour_Downsample(const Grid& g, const float* full, std::vector<float>& plane, float empty) {
    const uint32_t w = uint32_t(g.x.first.size()), h = uint32_t(g.y.first.size());
    // The plane holds weighted sums until the final loop divides them by the weights.
    plane.assign(size_t(g.cw) * g.ch, 0.0f);
    std::vector<float> weights(plane.size(), 0.0f);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t rows[2] = {g.y.first[y], g.y.second[y]};
        const float wy[2] = {1.0f - g.y.weight[y], g.y.weight[y]};
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t cols[2] = {g.x.first[x], g.x.second[x]};
            const float wx[2] = {1.0f - g.x.weight[x], g.x.weight[x]};
            const float v = full[size_t(y) * w + x];
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    // The four products for one pixel sum to 1, so each pixel counts equally in
                    // total, however it is shared out.
                    float k = wy[j] * wx[i];
                    size_t at = size_t(rows[j]) * g.cw + cols[i];
                    plane[at] += k * v;
                    weights[at] += k;
                }
        }
    }
    // The fallback avoids dividing by zero: neutral chroma for a plane, 0 for a correction so that
    // the sample stays as it was.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = weights[i] > 0 ? plane[i] / weights[i] : empty;
}

// Clamping comes after rounding and before the narrowing, so out-of-range results saturate instead
// of wrapping.
uint8_t colour_Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }
}

// Odd sides round up for chroma: 5x3 in 4:2:0 takes 15 + 2 * 3 * 2 = 27 bytes. The products are
// widened to 64 bits first.
uint64_t colour_PictureBytes(const YuvForm& f, uint32_t width, uint32_t height) {
    uint64_t luma = uint64_t(width) * height;
    if (f.mono) return luma;
    return luma + 2 * uint64_t(colour_ChromaSide(width, f.shiftX)) * colour_ChromaSide(height, f.shiftY);
}

// Needs an exact match. Matrix and range are left alone, and on failure the whole form is.
bool colour_ParseChromaTag(const std::string& tag, YuvForm& f) {
    for (const Layout& l : kLayouts)
        if (tag == l.tag) {
            f.shiftX = l.shiftX;
            f.shiftY = l.shiftY;
            f.siting = l.siting;
            f.mono = l.mono;
            return true;
        }
    return false;
}

const char* colour_ChromaTag(const YuvForm& f) {
    // Siting is ignored without horizontal subsampling. Table order matters: a form read from
    // "420" is written as "420jpeg".
    for (const Layout& l : kLayouts)
        if (l.mono == f.mono && l.shiftX == f.shiftX && l.shiftY == f.shiftY && (l.siting == f.siting || l.shiftX == 0))
            return l.tag;
    return "444";
}

bool colour_ParseMatrix(const std::string& text, ColourMatrix& matrix) {
    if (text == "601") matrix = ColourMatrix::Bt601;
    else if (text == "709") matrix = ColourMatrix::Bt709;
    else return false;
    return true;
}

const char* colour_MatrixName(ColourMatrix matrix) { return matrix == ColourMatrix::Bt709 ? "BT.709" : "BT.601"; }

// planes must hold colour_PictureBytes bytes and rgb three bytes per pixel.
void colour_YuvToRgb(const YuvForm& f, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* rgb) {
    const Coefficients& k = colour_Coefficients(f);
    const Scale& s = colour_Scale(f);
    const size_t pixels = size_t(width) * height;
    std::vector<float> u, v;
    if (!f.mono) {
        Grid g = colour_Grid(f, width, height);
        const size_t chroma = size_t(g.cw) * g.ch;
        std::vector<float> plane(chroma);
        for (int c = 0; c < 2; ++c) {
            const uint8_t* p = planes + pixels + c * chroma;
            std::transform(p, p + chroma, plane.begin(), [](uint8_t b) { return float(b); });
            colour_Upsample(g, plane.data(), c == 0 ? u : v);
        }
    }
    const double kg = 1.0 - k.kr - k.kb;
    const double crToR = 2.0 * (1.0 - k.kr), cbToB = 2.0 * (1.0 - k.kb);
    for (size_t i = 0; i < pixels; ++i) {
        double y = (planes[i] - s.lumaOffset) / s.lumaRange;
        // u and v stay empty for mono, so they must not be indexed; zero chroma gives grey.
        double cb = f.mono ? 0.0 : (u[i] - kChromaZero) / s.chromaRange;
        double cr = f.mono ? 0.0 : (v[i] - kChromaZero) / s.chromaRange;
        double r = y + crToR * cr, b = y + cbToB * cb;
        // Green is solved from y = kr * r + kg * g + kb * b, using r and b before they are
        // clamped. BT.601 red has y 0.299 and cr 0.5, so r = 0.299 + 1.402 * 0.5 = 1.
        double g = (y - k.kr * r - k.kb * b) / kg;
        rgb[i * 3] = colour_Byte(r * 255.0);
        rgb[i * 3 + 1] = colour_Byte(g * 255.0);
        rgb[i * 3 + 2] = colour_Byte(b * 255.0);
    }
}

void colour_RgbToYuv(const YuvForm& f, uint32_t width, uint32_t height, const uint8_t* rgb, uint8_t* planes) {
    const Coefficients& k = colour_Coefficients(f);
    const Scale& s = colour_Scale(f);
    const size_t pixels = size_t(width) * height;
    const double kg = 1.0 - k.kr - k.kb;
    std::vector<float> u(f.mono ? 0 : pixels), v(f.mono ? 0 : pixels);
    for (size_t i = 0; i < pixels; ++i) {
        double r = rgb[i * 3] / 255.0, g = rgb[i * 3 + 1] / 255.0, b = rgb[i * 3 + 2] / 255.0;
        double y = k.kr * r + kg * g + k.kb * b;
        planes[i] = colour_Byte(s.lumaOffset + s.lumaRange * y);
        if (f.mono) continue;
        // b - y reaches at most 1 - kb, so the divisor brings it to 0.5. Pure blue in limited
        // range gives 128 + 224 * 0.5 = 240; in full range 255.5 is clamped to 255.
        u[i] = float(kChromaZero + s.chromaRange * (b - y) / (2.0 * (1.0 - k.kb)));
        v[i] = float(kChromaZero + s.chromaRange * (r - y) / (2.0 * (1.0 - k.kr)));
    }
    if (f.mono) return;
    Grid g = colour_Grid(f, width, height);
    const size_t chroma = size_t(g.cw) * g.ch;
    std::vector<float> plane, correction, back, residual(pixels);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& full = c == 0 ? u : v;
        if (f.shiftX || f.shiftY) {
            colour_Downsample(g, full.data(), plane, float(kChromaZero));
            // Each pass upsamples the current plane, measures what it misses at full size and adds
            // the averaged miss back. The plane stays in float throughout, so small corrections
            // are not lost to rounding before the bytes are written.
            for (int pass = 0; pass < kRefinePasses; ++pass) {
                colour_Upsample(g, plane.data(), back);
                for (size_t i = 0; i < pixels; ++i) residual[i] = full[i] - back[i];
                colour_Downsample(g, residual.data(), correction, 0.0f);
                for (size_t i = 0; i < chroma; ++i) plane[i] += correction[i];
            }
        } else {
            // Without subsampling the chroma plane has as many samples as the picture has pixels,
            // so it is taken over directly.
            plane = full;
        }
        uint8_t* out = planes + pixels + c * chroma;
        for (size_t i = 0; i < chroma; ++i) out[i] = colour_Byte(plane[i]);
    }
}
