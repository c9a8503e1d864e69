// The colour clusters of a block that the block coders share.
#include "encode/encode_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {
using Block = uint8_t[16][3];

// plain k-means from four random pixels, the best of many starts: close to the least error four
// colours can leave
uint64_t BestOfRestarts(const Block& px, std::mt19937& random, int restarts) {
    uint64_t best = ~uint64_t(0);
    for (int r = 0; r < restarts; ++r) {
        double c[4][3];
        for (auto& centre : c) {
            const int i = int(random() % 16);
            for (int a = 0; a < 3; ++a) centre[a] = px[i][a];
        }
        for (int pass = 0; pass < 12; ++pass) {
            double sum[4][4] = {};
            for (int i = 0; i < 16; ++i) {
                int owner = 0;
                double least = 1e30;
                for (int j = 0; j < 4; ++j) {
                    double d = 0;
                    for (int a = 0; a < 3; ++a) d += (px[i][a] - c[j][a]) * (px[i][a] - c[j][a]);
                    if (d < least) least = d, owner = j;
                }
                for (int a = 0; a < 3; ++a) sum[owner][a] += px[i][a];
                sum[owner][3] += 1;
            }
            for (int j = 0; j < 4; ++j)
                if (sum[j][3] > 0)
                    for (int a = 0; a < 3; ++a) c[j][a] = sum[j][a] / sum[j][3];
        }
        uint32_t packed[4];
        for (int j = 0; j < 4; ++j) {
            uint32_t v = 0;
            for (int a = 0; a < 3; ++a) v = v << 8 | uint32_t(std::clamp(int(c[j][a] + 0.5), 0, 255));
            packed[j] = v;
        }
        best = std::min(best, blocks_ClusterError(px, packed, 4));
    }
    return best;
}
}

// Four colours for blocks of a few colours are the colours themselves; for blocks of scattered
// colours (noise, as a camera or a test source gives it) they come near the best that many
// restarts of k-means find. Splitting along the main axis alone left about 40 % more error on
// such blocks, k-means from seed patterns without the single-pixel moves after it 2 % more.
TEST(EncodeBlocks, FourClustersOfScatteredColoursComeNearTheBest) {
    struct Case {
        const char* name;
        int spread;          // how far the pixels scatter in each channel
        bool quads;          // each 2x2 quad of one colour, its pixels brighter or darker (4:2:0 noise)
        double mostOverBest; // the error allowed, summed over the blocks, against the restarts' best
    } cases[] = {
        {"four exact colours", 0, false, 1.0},
        {"noise", 120, false, 1.01},
        {"noise over colours shared by quads", 120, true, 1.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        uint64_t ours = 0, best = 0;
        for (int n = 0; n < 200; ++n) {
            Block px;
            const uint8_t four[4][3] = {{200, 30, 40}, {20, 180, 60}, {40, 50, 220}, {230, 220, 10}};
            int quad[4][3];
            for (auto& q : quad)
                for (int& v : q) v = 128 - c.spread / 2 + int(random() % (c.spread + 1));
            for (int i = 0; i < 16; ++i) {
                const int bright = c.quads ? int(random() % (c.spread + 1)) - c.spread / 2 : 0;
                for (int a = 0; a < 3; ++a) {
                    const int v = c.quads ? quad[(i / 8) * 2 + (i % 4) / 2][a] + bright
                                          : 128 - c.spread / 2 + int(random() % (c.spread + 1));
                    px[i][a] = c.spread == 0 ? four[(i * 7 + n) % 4][a] : uint8_t(std::clamp(v, 0, 255));
                }
            }
            BlockClusters clusters;
            blocks_Cluster(px, clusters);
            ASSERT_GE(clusters.four, 3);
            ours += blocks_ClusterError(px, clusters.centre4, clusters.four);
            best += BestOfRestarts(px, random, 30);
        }
        EXPECT_LE(double(ours), c.mostOverBest * double(best)) << ours << " against " << best;
    }
}
