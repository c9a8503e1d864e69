// RGB pictures at another size, for the encoder's pictures and the thumbnails.
#include "picture/picture.h"

#include <algorithm>
#include <cmath>

namespace {
// the source pixels and weights that make one output pixel along one axis
struct Taps {
    // Weight k belongs to source pixel first + k; the weights add up to 1 apart from rounding, so
    // brightness is kept.
    uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> pic_AxisTaps(uint32_t from, uint32_t to) {
    std::vector<Taps> taps(to);
    const double step = double(from) / to;
    for (uint32_t o = 0; o < to; ++o) {
        Taps& t = taps[o];
        // Handled first because the growth branch needs two pixels: from - 2 would wrap round.
        if (from == 1) {
            t.weights = {1.0f};
        } else if (to <= from) {
            // The output pixel covers lo to hi in source pixels. From 3 to 2 the step is 1.5:
            // output 0 weighs pixels 0 and 1 by 2/3 and 1/3, output 1 weighs pixels 1 and 2 by 1/3
            // and 2/3. Equal sizes give one weight of 1, a plain copy.
            const double lo = o * step, hi = (o + 1) * step;
            t.first = uint32_t(lo);
            for (uint32_t i = t.first; i < from && i < hi; ++i)
                t.weights.push_back(float((std::min(hi, i + 1.0) - std::max(lo, double(i))) / step));
        } else {
            // Pixel centres are lined up and clamped at the edges: from 2 to 4, output 1 lies at
            // 0.25 and gets weights 0.75 and 0.25.
            const double centre = std::clamp((o + 0.5) * step - 0.5, 0.0, double(from - 1));
            // Keeps first + 1 inside the source; at the last pixel frac becomes 1 instead.
            t.first = std::min(uint32_t(centre), from - 2);
            const float frac = float(centre - t.first);
            t.weights = {1 - frac, frac};
        }
    }
    return taps;
}
}  // namespace

std::vector<uint8_t> pic_Scale(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t outW, uint32_t outH) {
    const std::vector<Taps> across = pic_AxisTaps(width, outW), down = pic_AxisTaps(height, outH);
    // The first pass stays in floats, so rounding happens once, at the end.
    std::vector<float> rows(size_t(height) * outW * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = rgb + size_t(y) * width * 3;
        float* dst = rows.data() + size_t(y) * outW * 3;
        for (uint32_t x = 0; x < outW; ++x) {
            const Taps& t = across[x];
            float v[3] = {0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 3; ++c) v[c] += t.weights[k] * src[(t.first + k) * 3 + c];
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = v[c];
        }
    }
    std::vector<uint8_t> out(size_t(outW) * outH * 3);
    std::vector<float> line(size_t(outW) * 3);
    for (uint32_t y = 0; y < outH; ++y) {
        const Taps& t = down[y];
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float* src = rows.data() + size_t(t.first + k) * outW * 3;
            for (size_t i = 0; i < line.size(); ++i) line[i] += t.weights[k] * src[i];
        }
        uint8_t* dst = out.data() + size_t(y) * outW * 3;
        // The clamp catches sums that float error carries outside the byte range.
        for (size_t i = 0; i < line.size(); ++i) dst[i] = uint8_t(std::clamp(std::lround(line[i]), 0L, 255L));
    }
    return out;
}
