// The encoder's inner loops in every form the processor has (SSE2 and AVX2 on x86) against the
// plain C++ form: the same streams, frame by frame, under qualities and size targets.
#include "encode/encode_frame24.h"
#include "encode/encode_frame8.h"
#include "encode/encode_kernel.h"
#include "encode/encode_palette.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
constexpr uint32_t kW = 64, kH = 48, kFrames = 10;

// a picture that moves: a gradient, a rectangle that walks across it, noise that grows with the
// frame (scattered blocks reach the encoder's further cluster searches)
std::vector<uint8_t> picture(uint32_t frame) {
    std::mt19937 random(7 + frame);
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
            const bool inRect = x >= 4 * frame && x < 4 * frame + 20 && y >= 8 && y < 28;
            const uint32_t noise = x > 40 ? random() % (8 + 24 * frame) : 0;
            p[0] = uint8_t(inRect ? 200 : 4 * x + noise);
            p[1] = uint8_t(inRect ? 40 + frame : 5 * y + noise / 2);
            p[2] = uint8_t(inRect ? 90 : (x * y + noise) & 255);
        }
    return rgb;
}

// the tolerances: qualities, and size targets' lambdas
std::vector<BlockTolerance> tolerances(uint32_t floor) {
    return {blocks_Tolerance(100, floor), blocks_Tolerance(60, floor), blocks_Tolerance(0, floor),
            blocks_RateTolerance(30), blocks_RateTolerance(400), blocks_RateTolerance(5000)};
}

std::vector<std::vector<uint8_t>> encode24(const BlockTolerance& t) {
    Frame24Coder coder;
    frame24_Start(coder, kW, kH);
    std::vector<std::vector<uint8_t>> streams(kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) frame24_Encode(coder, picture(f).data(), t, streams[f]);
    return streams;
}

std::vector<std::vector<uint8_t>> encode8(const Palette8& palette, const BlockTolerance& t) {
    Frame8Coder coder;
    frame8_Start(coder, kW, kH);
    Quantiser q;
    palette_ResetQuantiser(q);
    std::vector<uint8_t> indexes(size_t(kW) * kH);
    std::vector<std::vector<uint8_t>> streams(kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
        palette_Map(palette, q, picture(f).data(), kW, kH, f % 2 == 1, indexes.data());
        frame8_Encode(coder, indexes.data(), palette, t, streams[f]);
    }
    return streams;
}

// runs check once for every form but the plain one that the processor has; false when none
template <typename Check>
bool forEveryVectorForm(Check&& check) {
    const EncodeKernel inUse = encode_Kernel();
    bool any = false;
    for (EncodeKernel k : {EncodeKernel::Sse2, EncodeKernel::Avx2}) {
        if (!encode_HasKernel(k)) continue;
        any = true;
        check(k);
    }
    encode_UseKernelForTest(inUse);
    return any;
}

// the streams of one encoding in the plain form and in form k
template <typename Encode>
void expectSameAsPlain(EncodeKernel k, Encode&& encode) {
    ASSERT_TRUE(encode_UseKernelForTest(EncodeKernel::Plain));
    const auto plain = encode();
    ASSERT_TRUE(encode_UseKernelForTest(k));
    const auto other = encode();
    ASSERT_EQ(other.size(), plain.size());
    for (size_t f = 0; f < plain.size(); ++f) {
        EXPECT_FALSE(plain[f].empty());
        EXPECT_EQ(other[f], plain[f]) << "form " << int(k) << " frame " << f;
    }
}
}  // namespace

TEST(EncodeKernel, EveryFormCodes24BitFramesAsThePlainOne) {
    const bool any = forEveryVectorForm([](EncodeKernel k) {
        for (const BlockTolerance& t : tolerances(kLiteralPixelError)) {
            SCOPED_TRACE(testing::Message() << "block " << t.block << " lambda " << t.lambda);
            expectSameAsPlain(k, [&] { return encode24(t); });
        }
    });
    if (!any) GTEST_SKIP() << "only the plain form on this processor";
}

TEST(EncodeKernel, EveryFormCodes8BitFramesAsThePlainOne) {
    ColourHistogram h;
    palette_ClearHistogram(h);
    for (uint32_t f = 0; f < kFrames; ++f) palette_AddPicture(h, picture(f).data(), kW * kH);
    Palette8 palette;
    palette_Build(h, palette);
    const bool any = forEveryVectorForm([&](EncodeKernel k) {
        for (const BlockTolerance& t : tolerances(0)) {
            SCOPED_TRACE(testing::Message() << "block " << t.block << " lambda " << t.lambda);
            expectSameAsPlain(k, [&] { return encode8(palette, t); });
        }
    });
    if (!any) GTEST_SKIP() << "only the plain form on this processor";
}

// the clusters of scattered blocks, with every further search (seeds spread over the pixels and
// fixed patterns of them), which run on the wider registers in the AVX2 form
TEST(EncodeKernel, EveryFormClustersAsThePlainOne) {
    const bool any = forEveryVectorForm([](EncodeKernel k) {
        std::mt19937 random(3);
        for (int block = 0; block < 200; ++block) {
            uint8_t px[16][3];
            const uint32_t spread = 1 + uint32_t(block) % 256;
            for (auto& p : px)
                for (uint8_t& v : p) v = uint8_t(128 + random() % spread - spread / 2);
            BlockClusters plain, other;
            ASSERT_TRUE(encode_UseKernelForTest(EncodeKernel::Plain));
            blocks_Cluster(px, plain);
            ASSERT_TRUE(encode_UseKernelForTest(k));
            blocks_Cluster(px, other);
            ASSERT_EQ(other.two, plain.two) << "block " << block;
            ASSERT_EQ(other.four, plain.four) << "block " << block;
            for (int j = 0; j < plain.two; ++j) EXPECT_EQ(other.centre2[j], plain.centre2[j]) << "block " << block;
            for (int j = 0; j < plain.four; ++j) EXPECT_EQ(other.centre4[j], plain.centre4[j]) << "block " << block;
        }
    });
    if (!any) GTEST_SKIP() << "only the plain form on this processor";
}
