// Picture sizes the player can hold, and scaling.
#include "encode/encode_scale.h"

#include "picture/picture.h"
#include "video/anim.h"

#include <algorithm>
#include <cmath>

namespace {
// Puts the player's own size rule to use: it finds the byte limit behind the rule, tests a size
// after rounding its sides up to whole 4x4 blocks, and finds how far a picture must shrink to
// pass.
constexpr uint32_t kBlock = 4;
}

uint64_t scale_FrameBufferLimit() {
    // the player's own rule, asked for the largest one-row picture of one byte a pixel
    uint64_t lo = 0, hi = uint64_t(UINT32_MAX) + 1;
    // lo stands for a size that fits and hi for one that does not. hi starts at 2^32, but mid
    // stays below it, so the cast to 32 bits loses nothing.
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
    // The area ratio is only a first guess, so the scale drops by 0.1% until the rounded sides
    // pass; 1000x500 at 0.5 gives 500x248.
    for (;; s *= 0.999) {
        fitWidth = std::max(kBlock, uint32_t(width * s) / kBlock * kBlock);
        fitHeight = std::max(kBlock, uint32_t(height * s) / kBlock * kBlock);
        if (scale_Fits(fitWidth, fitHeight, depth) || (fitWidth == kBlock && fitHeight == kBlock)) return;
    }
}

void scale_Picture(const Picture& in, uint32_t width, uint32_t height, Picture& out) {
    out.rgb = pic_Scale(in.rgb.data(), in.width, in.height, width, height);
    out.width = width;
    out.height = height;
}
