// Presentation kernels: every kernel the processor has, for every pixel format and whole step,
// against a plain reference written here pixel by pixel; and the composition of margins and texts.
#include "platform/blit/blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
struct FormatCase {
    BlitFormat format;
    const char* name;
};
constexpr FormatCase kFormats[] = {{BlitFormat::Index8, "index8"},
                                   {BlitFormat::Rgb555, "rgb555"},
                                   {BlitFormat::Rgb565, "rgb565"},
                                   {BlitFormat::Bgr24, "bgr24"},
                                   {BlitFormat::Xrgb32, "xrgb32"}};
constexpr BlitKernel kKernels[] = {BlitKernel::Scalar, BlitKernel::Sse2, BlitKernel::Avx2};
const char* kernelName(BlitKernel k) { return k == BlitKernel::Scalar ? "scalar" : k == BlitKernel::Sse2 ? "sse2" : "avx2"; }

// what one source pixel must look like on screen, from the format's definition
uint32_t referencePixel(BlitFormat f, const uint8_t* row, int x, const uint32_t* palette) {
    auto widen = [](uint32_t v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
    switch (f) {
    case BlitFormat::Index8: return palette[row[x]] & 0xFFFFFF;
    case BlitFormat::Rgb555: {
        const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
        return widen((v >> 10) & 31, 5) << 16 | widen((v >> 5) & 31, 5) << 8 | widen(v & 31, 5);
    }
    case BlitFormat::Rgb565: {
        const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
        return widen(v >> 11, 5) << 16 | widen((v >> 5) & 63, 6) << 8 | widen(v & 31, 5);
    }
    case BlitFormat::Bgr24: return uint32_t(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
    case BlitFormat::Xrgb32: return uint32_t(row[4 * x + 2]) << 16 | row[4 * x + 1] << 8 | row[4 * x];
    }
    return 0;
}

struct Picture {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> palette;
    BlitPicture view;
};

// random pixels (every bit pattern, the unused byte and palette's top byte too), rows with a gap
Picture randomPicture(BlitFormat f, int width, int height, uint32_t seed) {
    Picture p;
    std::mt19937 rng(seed);
    const size_t pitch = size_t(width) * blit_BytesPerPixel(f) + 7;
    p.bytes.resize(pitch * height);
    for (auto& b : p.bytes) b = uint8_t(rng());
    p.palette.resize(256);
    for (auto& c : p.palette) c = uint32_t(rng());
    p.view = {p.bytes.data(), pitch, width, height, f, p.palette.data()};
    return p;
}

// the output the reference expects: guard words around it catch a write out of place
constexpr uint32_t kGuard = 0xDEADBEEF;

// how the output is laid out for a store form: streamed rows must be aligned to be streamed (else
// they are stored through the cache), so they get aligned rows; cached ones rows at odd places
struct StoresCase {
    BlitStores stores;
    const char* name;
    int left;        // guard words left of the picture
    int alignWords;  // rows a multiple of this many words, from an address aligned to it
};
constexpr StoresCase kStores[] = {{BlitStores::Cached, "cached", 2, 1}, {BlitStores::Streamed, "streamed", 8, 8}};

TEST(Blit, EveryKernelFormatAndStepMatchesThePlainReference) {
    for (BlitKernel kernel : kKernels) {
        if (!blit_Supported(kernel)) {
            std::printf("the processor lacks the %s kernel: not checked\n", kernelName(kernel));
            continue;
        }
        for (const StoresCase& sc : kStores)
            for (const FormatCase& fc : kFormats)
                for (int factor = 1; factor <= 10; ++factor)
                    for (int width : {1, 3, 4, 7, 8, 9, 13, 16, 17, 33, 64}) {
                        const int height = 3;
                        Picture pic = randomPicture(fc.format, width, height, uint32_t(width * 131 + factor));
                        const int a = sc.alignWords;
                        const int outW = (sc.left + width * factor + 3 + a - 1) / a * a, outH = height * factor + 2;
                        std::vector<uint32_t> buffer(size_t(outW) * outH + 8, kGuard);
                        uint32_t* out = buffer.data();
                        while (reinterpret_cast<uintptr_t>(out) % (4 * a) != 0) ++out;
                        BlitRowFn row = blit_RowFunction(kernel, fc.format, sc.stores);
                        ASSERT_NE(row, nullptr);
                        for (int y = 0; y < height; ++y)
                            EXPECT_TRUE(row(pic.view.pixels + y * pic.view.pitch, nullptr, nullptr, width, pic.palette.data(),
                                            out + size_t(y * factor + 1) * outW + sc.left, size_t(outW) * 4, factor));
                        int wrong = 0;
                        for (int oy = 0; oy < outH; ++oy)
                            for (int ox = 0; ox < outW; ++ox) {
                                uint32_t want = kGuard;
                                const int px = ox - sc.left, py = oy - 1;
                                if (px >= 0 && py >= 0 && px < width * factor && py < height * factor)
                                    want = referencePixel(fc.format, pic.view.pixels + (py / factor) * pic.view.pitch,
                                                          px / factor, pic.palette.data());
                                if (out[size_t(oy) * outW + ox] != want && wrong++ < 3)
                                    ADD_FAILURE() << kernelName(kernel) << " " << sc.name << " " << fc.name << " x"
                                                  << factor << " width " << width << " at " << ox << "," << oy << ": "
                                                  << std::hex << out[size_t(oy) * outW + ox] << " instead of " << want;
                            }
                        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + (out - buffer.data()), kGuard),
                                  out - buffer.data());
                        EXPECT_EQ(std::count(out + size_t(outW) * outH, buffer.data() + buffer.size(), kGuard),
                                  buffer.data() + buffer.size() - (out + size_t(outW) * outH));
                    }
    }
}

// with the row shown before, only the pixels that differ from it are written (the others keep
// whatever the output holds), each into every row and column of its step, wherever it lies
// among the vectors
TEST(Blit, WithThePreviousRowOnlyWhatChangedIsWritten) {
    for (BlitKernel kernel : kKernels) {
        if (!blit_Supported(kernel)) continue;
        for (const FormatCase& fc : kFormats)
            for (int factor : {1, 2, 3, 4, 5, 8, 9})
                for (int width : {5, 16, 37}) {
                    Picture pic = randomPicture(fc.format, width, 1, uint32_t(width + factor));
                    const std::vector<uint8_t> previous = pic.bytes;
                    const int outW = width * factor;
                    std::vector<uint32_t> out(size_t(outW) * factor, kGuard);
                    BlitRowFn row = blit_RowFunction(kernel, fc.format);
                    const size_t pitch = size_t(outW) * 4;
                    const std::string what = std::string(kernelName(kernel)) + " " + fc.name + " x" +
                                             std::to_string(factor) + " width " + std::to_string(width);
                    EXPECT_FALSE(row(pic.view.pixels, previous.data(), nullptr, width, pic.palette.data(), out.data(), pitch, factor))
                        << what;
                    EXPECT_EQ(std::count(out.begin(), out.end(), kGuard), std::ptrdiff_t(out.size())) << what;
                    const int bpp = blit_BytesPerPixel(fc.format);
                    for (int changed : {0, width / 2, width - 1}) pic.bytes[size_t(changed) * bpp] ^= 0x18;
                    EXPECT_TRUE(row(pic.view.pixels, previous.data(), nullptr, width, pic.palette.data(), out.data(), pitch, factor))
                        << what;
                    // a vector of pixels with a change in it is written whole; the unchanged ones
                    // in it get their own colour
                    for (int x = 0; x < width; ++x) {
                        const bool changed = x == 0 || x == width / 2 || x == width - 1;
                        const uint32_t want = referencePixel(fc.format, pic.view.pixels, x, pic.palette.data());
                        for (int r = 0; r < factor; ++r)
                            for (int k = 0; k < factor; ++k) {
                                const uint32_t got = out[size_t(r) * outW + x * factor + k];
                                if (changed)
                                    EXPECT_EQ(got, want) << what << " pixel " << x;
                                else
                                    EXPECT_TRUE(got == want || got == kGuard) << what << " pixel " << x;
                            }
                    }
                    // with 37 pixels, the ones from 8 to 15 share no vector with a change
                    if (width == 37) {
                        EXPECT_EQ(out[size_t(factor - 1) * outW + 12 * factor], kGuard) << what << " pixel 12";
                    }
                }
    }
}

// with a copy of what is shown (keep), the pixels written are copied into it: after a first row
// written whole it holds the row, after a change it holds the new row and only the change was
// written, and the same row again writes nothing
TEST(Blit, TheCopyOfWhatIsShownFollowsWhatIsWritten) {
    for (BlitKernel kernel : kKernels) {
        if (!blit_Supported(kernel)) continue;
        for (const FormatCase& fc : kFormats)
            for (int factor : {1, 2, 3, 9})
                for (int width : {5, 16, 37}) {
                    Picture pic = randomPicture(fc.format, width, 1, uint32_t(3 * width + factor));
                    const int bpp = blit_BytesPerPixel(fc.format);
                    const size_t rowBytes = size_t(width) * bpp;
                    std::vector<uint8_t> kept(rowBytes + 8, 0x5A);   // bytes past the row stay as they are
                    const int outW = width * factor;
                    std::vector<uint32_t> out(size_t(outW) * factor, kGuard);
                    BlitRowFn row = blit_RowFunction(kernel, fc.format);
                    const size_t pitch = size_t(outW) * 4;
                    const std::string what = std::string(kernelName(kernel)) + " " + fc.name + " x" +
                                             std::to_string(factor) + " width " + std::to_string(width);
                    EXPECT_TRUE(row(pic.view.pixels, nullptr, kept.data(), width, pic.palette.data(), out.data(), pitch, factor))
                        << what;
                    EXPECT_EQ(std::memcmp(kept.data(), pic.view.pixels, rowBytes), 0) << what;
                    EXPECT_EQ(std::count(kept.begin() + std::ptrdiff_t(rowBytes), kept.end(), 0x5A), 8) << what;
                    std::fill(out.begin(), out.end(), kGuard);
                    pic.bytes[size_t(width - 1) * bpp] ^= 0x18;
                    EXPECT_TRUE(row(pic.view.pixels, kept.data(), kept.data(), width, pic.palette.data(), out.data(), pitch,
                                    factor))
                        << what;
                    EXPECT_EQ(std::memcmp(kept.data(), pic.view.pixels, rowBytes), 0) << what;
                    EXPECT_EQ(out[size_t(factor - 1) * outW + size_t(width - 1) * factor],
                              referencePixel(fc.format, pic.view.pixels, width - 1, pic.palette.data()))
                        << what;
                    EXPECT_EQ(out[0], kGuard) << what << ": the unchanged first pixel was written";
                    EXPECT_FALSE(row(pic.view.pixels, kept.data(), kept.data(), width, pic.palette.data(), out.data(), pitch,
                                     factor))
                        << what;
                }
    }
}

// a presentation over the last one writes and reports only the steps of rows that changed
TEST(Blit, ComposeReportsTheRowsItWrote) {
    Picture pic = randomPicture(BlitFormat::Xrgb32, 16, 6, 7);
    const int W = 40, H = 20;
    std::vector<uint32_t> out(W * H, 0);
    BlitScene scene{};
    scene.picture = pic.view;
    scene.factor = 2;
    scene.dest = {4, 4, 32, 12};
    scene.view = {0, 0, W, H};
    scene.drawPicture = true;
    scene.paintMargins = true;
    const BlitOutput output{out.data(), W * 4, W, H};
    BlitRect all = blit_Compose(output, scene);
    EXPECT_EQ(all.y, 4);
    EXPECT_EQ(all.h, 12);
    scene.paintMargins = false;
    const std::vector<uint8_t> shown = pic.bytes;
    scene.previous = shown.data();
    EXPECT_EQ(blit_Compose(output, scene).h, 0);
    pic.bytes[3 * pic.view.pitch + 8] ^= 0xFF;   // row 3, pixel 2
    pic.bytes[4 * pic.view.pitch + 60] ^= 0xFF;  // row 4, pixel 15
    const BlitRect some = blit_Compose(output, scene);
    EXPECT_EQ(some.x, 4);
    EXPECT_EQ(some.y, 4 + 2 * 3);
    EXPECT_EQ(some.h, 4);
    EXPECT_EQ(out[size_t(4 + 6) * W + 4 + 4], referencePixel(BlitFormat::Xrgb32, pic.view.pixels + 3 * pic.view.pitch, 2, nullptr));
}

TEST(Blit, TheBestKernelIsOneTheProcessorHas) { EXPECT_TRUE(blit_Supported(blit_Best())); }

// a 2 x 2 picture at 3x in a 10 x 8 output: outer colour outside the view, the view's colour
// around the picture inside it, the picture itself; margins untouched when not asked for
TEST(Blit, ComposePaintsMarginsOnlyWhenAsked) {
    const uint8_t indexes[4] = {1, 2, 3, 4};
    uint32_t palette[256] = {};
    for (int i = 1; i <= 4; ++i) palette[i] = 0x010101u * uint32_t(i * 50);
    const int W = 10, H = 8;
    std::vector<uint32_t> out(W * H, kGuard);
    BlitScene scene{};
    scene.picture = {indexes, 2, 2, 2, BlitFormat::Index8, palette};
    scene.dest = {3, 1, 6, 6};
    scene.factor = 3;
    scene.drawPicture = true;
    scene.view = {2, 0, 8, 8};
    scene.viewColour = 0x808080;
    scene.outerColour = 0;
    scene.paintMargins = true;
    const BlitOutput output{out.data(), W * 4, W, H};
    blit_Compose(output, scene);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t want = x < 2 ? 0u : 0x808080u;
            if (x >= 3 && x < 9 && y >= 1 && y < 7) want = palette[indexes[((y - 1) / 3) * 2 + (x - 3) / 3]];
            EXPECT_EQ(out[y * W + x], want) << x << "," << y;
        }
    std::fill(out.begin(), out.end(), kGuard);
    scene.paintMargins = false;
    blit_Compose(output, scene);
    EXPECT_EQ(out[0], kGuard);
    EXPECT_EQ(out[1 * W + 3], palette[1]);
    EXPECT_EQ(out[7 * W + 9], kGuard);
}

// a text laid over picture and margin alike: the box halves what is under it, white by coverage
TEST(Blit, OverlaysBlendOverWhateverIsUnderThem) {
    const uint32_t colour = 0x00C86432;   // 200, 100, 50
    const uint32_t pixels[4] = {colour, colour, colour, colour};
    const uint8_t coverage[3] = {0, 255, 128};
    const int W = 6, H = 4;
    std::vector<uint32_t> out(W * H, kGuard);
    BlitOverlay text{coverage, {1, 2, 3, 1}};
    BlitScene scene{};
    scene.picture = {reinterpret_cast<const uint8_t*>(pixels), 8, 2, 2, BlitFormat::Xrgb32, nullptr};
    scene.dest = {2, 0, 4, 4};
    scene.factor = 2;
    scene.drawPicture = true;
    scene.view = {0, 0, W, H};
    scene.viewColour = 0x00202020;
    scene.paintMargins = true;
    scene.overlays = &text;
    scene.overlayCount = 1;
    blit_Compose({out.data(), W * 4, W, H}, scene);
    auto mix = [](uint32_t c, uint32_t a) {
        uint32_t r = 0;
        for (int s = 0; s < 24; s += 8) r |= ((((c >> s) & 255) / 2 * (255 - a) + 255 * a) / 255) << s;
        return r;
    };
    EXPECT_EQ(out[2 * W + 1], mix(0x202020, 0));   // over the margin, no coverage: only the box
    EXPECT_EQ(out[2 * W + 2], 0x00FFFFFFu);        // full coverage over the picture
    EXPECT_EQ(out[2 * W + 3], mix(colour, 128));
    EXPECT_EQ(out[2 * W + 4], colour);             // outside the text
    EXPECT_EQ(out[1 * W + 2], colour);
}
}
