// The colour forms of YUV pictures: the matrices and ranges at known colours, the chroma siting
// of 4:2:0 and 4:2:2, and the round trip RGB -> YUV -> RGB of a smooth picture in every layout.
#include "encode/encode_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
YuvForm Form(const char* tag, ColourMatrix matrix = ColourMatrix::Bt601, bool full = false) {
    YuvForm f;
    EXPECT_TRUE(colour_ParseChromaTag(tag, f)) << tag;
    f.matrix = matrix;
    f.fullRange = full;
    return f;
}

// one 4:4:4 pixel converted to RGB
std::vector<int> ToRgb(const YuvForm& f, int y, int u, int v) {
    uint8_t planes[3] = {uint8_t(y), uint8_t(u), uint8_t(v)};
    uint8_t rgb[3];
    colour_YuvToRgb(f, 1, 1, planes, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(EncodeColourTest, MatricesAndRangesAtKnownColours) {
    struct Case {
        const char* name;
        ColourMatrix matrix;
        bool full;
        int y, u, v;
        std::vector<int> rgb;
    } cases[] = {
        {"limited white", ColourMatrix::Bt601, false, 235, 128, 128, {255, 255, 255}},
        {"limited black", ColourMatrix::Bt601, false, 16, 128, 128, {0, 0, 0}},
        {"full white", ColourMatrix::Bt601, true, 255, 128, 128, {255, 255, 255}},
        {"full mid grey", ColourMatrix::Bt709, true, 128, 128, 128, {128, 128, 128}},
        {"BT.601 red", ColourMatrix::Bt601, false, 81, 90, 240, {255, 0, 0}},
        {"BT.709 red", ColourMatrix::Bt709, false, 63, 102, 240, {255, 0, 0}},
        {"BT.601 full red", ColourMatrix::Bt601, true, 76, 85, 255, {254, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> rgb = ToRgb(Form("444", c.matrix, c.full), c.y, c.u, c.v);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(rgb[a], c.rgb[a], 1) << "channel " << a;
    }
    // what an untagged stream means: BT.601, limited range, 4:2:0 centred
    YuvForm plain;
    EXPECT_EQ(plain.matrix, ColourMatrix::Bt601);
    EXPECT_FALSE(plain.fullRange);
    EXPECT_STREQ(colour_ChromaTag(plain), "420jpeg");
}

TEST(EncodeColourTest, LayoutsByTagAndBack) {
    struct Case {
        const char* tag;
        const char* written;
        uint64_t bytes;   // of a 6x4 picture
    } cases[] = {
        {"420jpeg", "420jpeg", 24 + 2 * 6}, {"420", "420jpeg", 24 + 2 * 6},     {"420mpeg2", "420mpeg2", 24 + 2 * 6},
        {"420paldv", "420paldv", 24 + 2 * 6}, {"422", "422", 24 + 2 * 12},      {"444", "444", 72},
        {"mono", "mono", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        YuvForm f = Form(c.tag);
        EXPECT_STREQ(colour_ChromaTag(f), c.written);
        EXPECT_EQ(colour_PictureBytes(f, 6, 4), c.bytes);
    }
    YuvForm f;
    EXPECT_FALSE(colour_ParseChromaTag("420p10", f));
    EXPECT_FALSE(colour_ParseChromaTag("411", f));
}

// a chroma step between two chroma samples: centred samples stand between the luma columns
// (at x = 0.5 and 2.5), left-sited ones on the even columns (x = 0 and 2); each luma column takes
// the interpolation at its place
TEST(EncodeColourTest, ChromaIsInterpolatedFromWhereItsSamplesStand) {
    const uint32_t w = 4, h = 2;
    std::vector<uint8_t> planes(w * h + 2 * 2 * 1);
    std::fill(planes.begin(), planes.begin() + w * h, 126);
    uint8_t* u = planes.data() + w * h;
    uint8_t* v = u + 2;
    u[0] = u[1] = 128;
    v[0] = 128, v[1] = 168;   // grey, then redder
    const double grey = ToRgb(Form("444"), 126, 128, 128)[0], red = ToRgb(Form("444"), 126, 128, 168)[0];
    auto redAt = [&](const char* tag) {
        std::vector<uint8_t> rgb(w * h * 3);
        colour_YuvToRgb(Form(tag), w, h, planes.data(), rgb.data());
        std::vector<int> r;
        for (uint32_t x = 0; x < w; ++x) r.push_back(rgb[x * 3]);
        return r;
    };
    struct Case {
        const char* tag;
        double share[4];   // how far each column stands from the first sample to the second
    } cases[] = {
        {"420jpeg", {0, 0.25, 0.75, 1}},
        {"420mpeg2", {0, 0.5, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<int> r = redAt(c.tag);
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(r[x], grey + c.share[x] * (red - grey), 1.0) << "column " << x;
    }
}

// a smooth picture survives RGB -> YUV -> RGB within a few steps in every layout; subsampled
// chroma is refined against its interpolation, so the round trip is closer than plain averaging
TEST(EncodeColourTest, SmoothPicturesRoundTripInEveryLayout) {
    const uint32_t w = 64, h = 48;
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(y * w + x) * 3];
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.15 + y * 0.05));
            p[1] = uint8_t(128 + 90 * std::cos(y * 0.12));
            p[2] = uint8_t(128 + 110 * std::sin((x + y) * 0.08 + 1));
        }
    for (const char* tag : {"420jpeg", "420mpeg2", "420paldv", "422", "444"})
        for (ColourMatrix m : {ColourMatrix::Bt601, ColourMatrix::Bt709})
            for (bool full : {false, true}) {
                SCOPED_TRACE(std::string(tag) + (m == ColourMatrix::Bt709 ? " 709" : " 601") + (full ? " full" : ""));
                YuvForm f = Form(tag, m, full);
                std::vector<uint8_t> planes(colour_PictureBytes(f, w, h)), back(rgb.size());
                colour_RgbToYuv(f, w, h, rgb.data(), planes.data());
                colour_YuvToRgb(f, w, h, planes.data(), back.data());
                double error = 0;
                int worst = 0;
                for (size_t i = 0; i < rgb.size(); ++i) {
                    int d = int(back[i]) - rgb[i];
                    error += d * d;
                    worst = std::max(worst, std::abs(d));
                }
                double psnr = 10 * std::log10(255.0 * 255.0 * rgb.size() / std::max(error, 1e-9));
                EXPECT_GE(psnr, std::string(tag) == "444" ? 48.0 : 40.0);
                EXPECT_LE(worst, std::string(tag) == "444" ? 2 : 16);
            }
}
}
