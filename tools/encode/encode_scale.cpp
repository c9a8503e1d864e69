// Picture sizes the player can hold, and scaling.
#include "encode/encode_scale.h"

#include "video/anim.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint32_t kBlock = 4;

// the source pixels and weights that make one output pixel along one axis
struct Taps {
    uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> scale_AxisTaps(uint32_t from, uint32_t to) {
    std::vector<Taps> taps(to);
    const double step = double(from) / to;
    for (uint32_t o = 0; o < to; ++o) {
        Taps& t = taps[o];
        if (from == 1) {
            t.weights = {1.0f};
        } else if (to <= from) {
            const double lo = o * step, hi = (o + 1) * step;
            t.first = uint32_t(lo);
            for (uint32_t i = t.first; i < from && i < hi; ++i)
                t.weights.push_back(float((std::min(hi, i + 1.0) - std::max(lo, double(i))) / step));
        } else {
            const double centre = std::clamp((o + 0.5) * step - 0.5, 0.0, double(from - 1));
            t.first = std::min(uint32_t(centre), from - 2);
            const float frac = float(centre - t.first);
            t.weights = {1 - frac, frac};
        }
    }
    return taps;
}
}

uint64_t scale_FrameBufferLimit() {
    // the player's own rule, asked for the largest one-row picture of one byte a pixel
    uint64_t lo = 0, hi = uint64_t(UINT32_MAX) + 1;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (anim_PictureFits(uint32_t(mid), 1, 8) ? lo : hi) = mid;
    }
    return lo;
}

bool scale_Fits(uint32_t width, uint32_t height, int depth) {
    const uint32_t w = (width + kBlock - 1) / kBlock * kBlock, h = (height + kBlock - 1) / kBlock * kBlock;
    return anim_PictureFits(w, h, uint32_t(depth));
}

void scale_LargestFit(uint32_t width, uint32_t height, int depth, uint32_t& fitWidth, uint32_t& fitHeight) {
    const double pixels = double(scale_FrameBufferLimit()) / double(anim_LargestFrameBytes(1, 1, uint32_t(depth)));
    double s = std::min(1.0, std::sqrt(pixels / (double(width) * height)));
    for (;; s *= 0.999) {
        fitWidth = std::max(kBlock, uint32_t(width * s) / kBlock * kBlock);
        fitHeight = std::max(kBlock, uint32_t(height * s) / kBlock * kBlock);
        if (scale_Fits(fitWidth, fitHeight, depth) || (fitWidth == kBlock && fitHeight == kBlock)) return;
    }
}

void scale_Picture(const Picture& in, uint32_t width, uint32_t height, Picture& out) {
    const std::vector<Taps> across = scale_AxisTaps(in.width, width), down = scale_AxisTaps(in.height, height);
    std::vector<float> rows(size_t(in.height) * width * 3);
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* src = in.rgb.data() + size_t(y) * in.width * 3;
        float* dst = rows.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            const Taps& t = across[x];
            float v[3] = {0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 3; ++c) v[c] += t.weights[k] * src[(t.first + k) * 3 + c];
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = v[c];
        }
    }
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * height * 3);
    std::vector<float> line(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const Taps& t = down[y];
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float* src = rows.data() + size_t(t.first + k) * width * 3;
            for (size_t i = 0; i < line.size(); ++i) line[i] += t.weights[k] * src[i];
        }
        uint8_t* dst = out.rgb.data() + size_t(y) * width * 3;
        for (size_t i = 0; i < line.size(); ++i) dst[i] = uint8_t(std::clamp(std::lround(line[i]), 0L, 255L));
    }
}
