// What the 8-bit and 24-bit block coders share.
#include "encode/encode_blocks.h"

#include "encode/encode_kernel.h"

#include <algorithm>
#include <cmath>

#if ENCODE_X86
#include <emmintrin.h>
#endif

namespace {
// per-channel RMS error allowed at quality 0; quality 100 allows none beyond the floor
constexpr double kWorstChannelError = 16.0;
constexpr double kChannels = 3.0;
constexpr double kPixelShare = 4.0;   // one pixel may carry this many pixels' worth of error
}

BlockTolerance blocks_Tolerance(int quality, uint32_t pixelFloor) {
    double e = kWorstChannelError * (100 - std::clamp(quality, 0, 100)) / 100.0;
    double pixel = kChannels * e * e;
    BlockTolerance t;
    t.block = uint32_t(std::lround(16 * pixel)) + 16 * pixelFloor;
    t.pixel = uint32_t(std::lround(kPixelShare * pixel)) + pixelFloor;
    return t;
}

void blocks_Begin(BlockStream& s, std::vector<uint8_t>& out) {
    out.clear();
    s.out = &out;
    s.blocks = 0;
    s.codeAt = 0;
}

void blocks_Code(BlockStream& s, uint32_t code) {
    uint32_t shift = (s.blocks & 3) * 2;
    if (shift == 0) {
        s.codeAt = s.out->size();
        s.out->push_back(0);
    }
    (*s.out)[s.codeAt] |= uint8_t(code << shift);
    ++s.blocks;
}

int blocks_AddRow(BlockRows& rows, uint32_t value) {
#if ENCODE_X86
    if (encode_Kernel() != EncodeKernel::Plain) {
        // four values at a time (rows hold different values: the first match is the only one)
        static_assert(kMaxRows % 4 == 0);
        const __m128i v = _mm_set1_epi32(int32_t(value));
        for (int r = 0; r < rows.count; r += 4) {
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.value + r));
            uint32_t same = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(at, v))));
            if (rows.count - r < 4) same &= (1u << (rows.count - r)) - 1;   // values past the rows are not compared
            if (same) return r + __builtin_ctz(same);
        }
    } else
#endif
    {
        for (int r = 0; r < rows.count; ++r)
            if (rows.value[r] == value) return r;
    }
    if (rows.count == kMaxRows) return -1;
    rows.value[rows.count] = value;
    return rows.count++;
}

namespace {
// each pixel's least cost among the picked rows (the first row of the least keeps it), one pixel
// at a time; every cost is at most kNoCost (below 2^30)
void blocks_EvaluatePlain(const BlockRows& rows, BlockPick& pick) {
    const uint32_t* first = rows.cost[pick.rows[0]];
    uint64_t sum = 0;
    uint32_t most = 0;
    for (int p = 0; p < 16; ++p) {
        uint32_t best = first[p];
        uint8_t slot = 0;
        for (int i = 1; i < pick.count; ++i) {
            const uint32_t c = rows.cost[pick.rows[i]][p];
            if (c < best) best = c, slot = uint8_t(i);
        }
        sum += best;
        most = std::max(most, best);
        pick.slot[p] = slot;
    }
    pick.sum = sum;
    pick.max = most;
}

// the sum over the pixels of the lesser of two costs each
uint64_t blocks_SumOfLeastPlain(const uint32_t* a, const uint32_t* b) {
    uint64_t sum = 0;
    for (int p = 0; p < 16; ++p) sum += std::min(a[p], b[p]);
    return sum;
}

#if ENCODE_X86
// Four pixels a lane group: every cost is at most kNoCost (below 2^30), so signed compares order
// them and four of them add up without overflow in a 32-bit lane.
__m128i blocks_Load(const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
__m128i blocks_Select(__m128i take, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b)); }
uint64_t blocks_LaneSum(__m128i v) {
    alignas(16) uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return uint64_t(lane[0]) + lane[1] + lane[2] + lane[3];
}

void blocks_EvaluateSse2(const BlockRows& rows, BlockPick& pick) {
    const uint32_t* first = rows.cost[pick.rows[0]];
    __m128i best[4], slot[4];
    for (int q = 0; q < 4; ++q) best[q] = blocks_Load(first + 4 * q), slot[q] = _mm_setzero_si128();
    for (int i = 1; i < pick.count; ++i) {
        const uint32_t* cost = rows.cost[pick.rows[i]];
        const __m128i at = _mm_set1_epi32(i);
        for (int q = 0; q < 4; ++q) {
            const __m128i c = blocks_Load(cost + 4 * q);
            const __m128i closer = _mm_cmplt_epi32(c, best[q]);   // the first row of the least error keeps it
            best[q] = blocks_Select(closer, c, best[q]);
            slot[q] = blocks_Select(closer, at, slot[q]);
        }
    }
    const __m128i total = _mm_add_epi32(_mm_add_epi32(best[0], best[1]), _mm_add_epi32(best[2], best[3]));
    __m128i most = best[0];
    for (int q = 1; q < 4; ++q) most = blocks_Select(_mm_cmpgt_epi32(best[q], most), best[q], most);
    alignas(16) uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), most);
    pick.sum = blocks_LaneSum(total);
    pick.max = std::max({lane[0], lane[1], lane[2], lane[3]});
    const __m128i slots = _mm_packus_epi16(_mm_packs_epi32(slot[0], slot[1]), _mm_packs_epi32(slot[2], slot[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pick.slot), slots);
}

uint64_t blocks_SumOfLeastSse2(const uint32_t* a, const uint32_t* b) {
    __m128i total = _mm_setzero_si128();
    for (int q = 0; q < 4; ++q) {
        const __m128i c = blocks_Load(a + 4 * q), now = blocks_Load(b + 4 * q);
        total = _mm_add_epi32(total, blocks_Select(_mm_cmplt_epi32(c, now), c, now));
    }
    return blocks_LaneSum(total);
}
#endif

uint64_t blocks_SumOfLeast(const uint32_t* a, const uint32_t* b) {
#if ENCODE_X86
    if (encode_Kernel() != EncodeKernel::Plain) return blocks_SumOfLeastSse2(a, b);
#endif
    return blocks_SumOfLeastPlain(a, b);
}
}  // namespace

void blocks_Evaluate(const BlockRows& rows, BlockPick& pick) {
#if ENCODE_X86
    if (encode_Kernel() != EncodeKernel::Plain) return blocks_EvaluateSse2(rows, pick);
#endif
    blocks_EvaluatePlain(rows, pick);
}

void blocks_Greedy(const BlockRows& rows, BlockPick best[3]) {
    int all[kMaxRows];
    for (int r = 0; r < rows.count; ++r) all[r] = r;
    blocks_GreedyAmong(rows, all, rows.count, best);
}

bool blocks_GreedyAmong(const BlockRows& rows, const int* among, int n, BlockPick best[3]) {
    if (n == 0) return false;
    uint32_t current[16];
    std::fill(current, current + 16, kNoCost);
    BlockPick pick;
    bool used[kMaxRows] = {};
    for (int step = 0; step < 4 && step < n; ++step) {
        uint64_t bestSum = ~uint64_t(0);
        int bestRow = -1;
        for (int k = 0; k < n; ++k) {
            const int r = among[k];
            if (used[r]) continue;
            const uint64_t sum = blocks_SumOfLeast(rows.cost[r], current);
            if (sum < bestSum) {
                bestSum = sum;
                bestRow = r;
            }
        }
        used[bestRow] = true;
        pick.rows[pick.count++] = bestRow;
        for (int p = 0; p < 16; ++p) current[p] = std::min(current[p], rows.cost[bestRow][p]);
        if (step == 0) best[0] = pick;
        if (step <= 1) best[1] = pick;
        best[2] = pick;
    }
    for (int i = 0; i < 3; ++i) blocks_Evaluate(rows, best[i]);
    return true;
}

bool blocks_ExactSet(const BlockRows& rows, int keepRow, uint32_t exact, int limit, BlockPick& pick) {
    pick.count = 0;
    if (keepRow >= 0) pick.rows[pick.count++] = keepRow;
    for (int p = 0; p < 16; ++p) {
        if (keepRow >= 0 && rows.cost[keepRow][p] <= exact) continue;
        int row = rows.own[p];
        bool have = false;
        for (int i = 0; i < pick.count; ++i) have |= pick.rows[i] == row;
        if (have) continue;
        if (pick.count == limit) return false;
        pick.rows[pick.count++] = row;
    }
    blocks_Evaluate(rows, pick);
    return true;
}

BlockTolerance blocks_RateTolerance(double lambda) {
    BlockTolerance t;
    t.lambda = lambda;
    return t;
}

bool blocks_RawWins(const BlockChoice& best, uint32_t rawBytes, const BlockTolerance& t) {
    if (best.bytes == kNoBytes) return true;
    if (t.lambda > 0) return t.lambda * rawBytes < best.cost;
    return best.bytes >= rawBytes;
}

void blocks_Reprice(BlockChoice& best, uint32_t bytes, uint32_t code, const BlockTolerance& t) {
    best.bytes = bytes;
    best.code = code;
    best.cost = double(best.pick.sum) + t.lambda * bytes;
}

void blocks_Consider(BlockChoice& best, uint32_t bytes, uint32_t code, const BlockPick& pick, const BlockTolerance& t) {
    if (t.lambda > 0) {
        const double cost = double(pick.sum) + t.lambda * bytes;
        if (best.bytes == kNoBytes || cost < best.cost || (cost == best.cost && bytes < best.bytes)) {
            best.bytes = bytes;
            best.code = code;
            best.pick = pick;
            best.cost = cost;
        }
        return;
    }
    if (!blocks_Meets(pick, t)) return;
    if (bytes < best.bytes || (bytes == best.bytes && pick.sum < best.pick.sum)) {
        best.bytes = bytes;
        best.code = code;
        best.pick = pick;
    }
}

// The k-means passes run on the wider vector registers where the processor has them (the same
// operations in the same order, so the same results): each is written once, always inlined into
// its plain caller and, on x86, into a twin compiled for AVX2, which its caller picks.
#define BLOCKS_WIDE [[gnu::always_inline]] inline

namespace {
constexpr int kRefinePasses = 2;
constexpr int kAxisPasses = 3;
constexpr int kSeedPasses = 6;   // k-means passes from the farthest-point seeds
constexpr int kMovePasses = 4;
constexpr int kSeedSets = 5;     // the farthest-point seeds and four fixed patterns   // passes of single-pixel moves after them
// the error of four clusters (squared 8-bit RGB steps over 16 pixels) above which a block's
// colours count as scattered and other seeds are tried: 6 steps a channel on average
constexpr uint64_t kScattered = 16 * 3 * 6 * 6;
constexpr uint64_t kVeryScattered = 16 * 3 * 8 * 8;   // 8 steps a channel

// the pixels of members (a bit per pixel) split in two along the axis where they spread most
// (the covariance's main axis, by power iteration), at the mean
uint32_t blocks_SplitAlongAxis(const uint8_t (&px)[16][3], uint32_t members) {
    // the sums are of whole numbers below 2^24, exact in any order
    int sum[3] = {};
    for (uint32_t m = members; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        for (int a = 0; a < 3; ++a) sum[a] += px[i][a];
    }
    const float n = float(__builtin_popcount(members));
    if (n < 2) return members;
    const float mean[3] = {float(sum[0]) / n, float(sum[1]) / n, float(sum[2]) / n};
    // the covariance is symmetric: the products below the diagonal are the ones above it
    float cov[3][3] = {};
    for (uint32_t m = members; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const float d[3] = {px[i][0] - mean[0], px[i][1] - mean[1], px[i][2] - mean[2]};
        cov[0][0] += d[0] * d[0], cov[0][1] += d[0] * d[1], cov[0][2] += d[0] * d[2];
        cov[1][1] += d[1] * d[1], cov[1][2] += d[1] * d[2], cov[2][2] += d[2] * d[2];
    }
    cov[1][0] = cov[0][1], cov[2][0] = cov[0][2], cov[2][1] = cov[1][2];
    float axis[3] = {1, 1, 1};
    for (int pass = 0; pass < kAxisPasses; ++pass) {
        float next[3] = {};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) next[a] += cov[a][b] * axis[b];
        const float len = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2])});
        if (len == 0) break;
        for (int a = 0; a < 3; ++a) axis[a] = next[a] / len;
    }
    uint32_t high = 0;
    for (uint32_t m = members; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        float along = 0;
        for (int a = 0; a < 3; ++a) along += (px[i][a] - mean[a]) * axis[a];
        if (along > 0) high |= 1u << i;
    }
    return high;
}

// k-means passes from the parts given; the centres of the parts, packed and rounded
BLOCKS_WIDE void blocks_RefineWith(const uint8_t (&px)[16][3], uint32_t (&part)[4], int parts, uint32_t (&centre)[4]) {
    float c[4][3] = {};
    auto centres = [&] {
        for (int j = 0; j < parts; ++j) {
            int sum[3] = {};   // whole numbers, exact
            for (uint32_t m = part[j]; m; m &= m - 1) {
                const int i = __builtin_ctz(m);
                for (int a = 0; a < 3; ++a) sum[a] += px[i][a];
            }
            const float n = float(__builtin_popcount(part[j]));
            if (n > 0)
                for (int a = 0; a < 3; ++a) c[j][a] = float(sum[a]) / n;
        }
    };
    centres();
    for (int pass = 0; pass < kRefinePasses && parts > 1; ++pass) {
        uint32_t next[4] = {};
        for (int i = 0; i < 16; ++i) {
            int bestJ = 0;
            float bestD = 1e30f;
            for (int j = 0; j < parts; ++j) {
                float d = 0;
                for (int a = 0; a < 3; ++a) d += (px[i][a] - c[j][a]) * (px[i][a] - c[j][a]);
                if (d < bestD) bestD = d, bestJ = j;
            }
            next[bestJ] |= 1u << i;
        }
        bool same = true, empty = false;
        for (int j = 0; j < parts; ++j) same &= next[j] == part[j], empty |= next[j] == 0;
        if (same || empty) break;
        std::copy(next, next + 4, part);
        centres();
    }
    for (int j = 0; j < parts; ++j) {
        uint32_t v = 0;
        for (int a = 0; a < 3; ++a) v = v << 8 | uint32_t(std::clamp(int(c[j][a] + 0.5f), 0, 255));
        centre[j] = v;
    }
}
}  // namespace

uint64_t blocks_ClusterError(const uint8_t (&px)[16][3], const uint32_t (&centre)[4], int k) {
    uint64_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = ~0u;
        for (int j = 0; j < k; ++j) {
            const int dr = int(centre[j] >> 16) - px[i][0], dg = int((centre[j] >> 8) & 255) - px[i][1],
                      db = int(centre[j] & 255) - px[i][2];
            best = std::min(best, uint32_t(dr * dr + dg * dg + db * db));
        }
        sum += best;
    }
    return sum;
}

namespace {
// k-means passes over the pixels from k seed pixels (seeds[j] a pixel's number, or -1 for the
// pixel farthest from the seeds before it; the first, if -1, is the one farthest from the mean);
// the centres packed and rounded. false when the block has fewer than k different colours.
// The axis splits find the main direction of a block's colours; seeds spread over the pixels do
// better where the colours are scattered (noise).
BLOCKS_WIDE bool blocks_SeededMeansWith(const uint8_t (&px)[16][3], int k, const int* seeds, uint32_t (&centre)[4]) {
    // the channels apart, so that the passes over the 16 pixels go into vector registers
    float r[16], g[16], b[16];
    float mean[3] = {};
    for (int i = 0; i < 16; ++i) {
        r[i] = px[i][0], g[i] = px[i][1], b[i] = px[i][2];
        mean[0] += r[i], mean[1] += g[i], mean[2] += b[i];
    }
    float c[4][3] = {{mean[0] / 16, mean[1] / 16, mean[2] / 16}};
    float nearest[16], d[16];
    auto distances = [&](const float* at, float* out) {
        for (int i = 0; i < 16; ++i) {
            const float dr = r[i] - at[0], dg = g[i] - at[1], db = b[i] - at[2];
            out[i] = dr * dr + dg * dg + db * db;
        }
    };
    distances(c[0], nearest);
    for (int j = 0; j < k; ++j) {
        int pick = seeds[j];
        if (pick < 0) {
            pick = 0;
            for (int i = 1; i < 16; ++i)
                if (nearest[i] > nearest[pick]) pick = i;
        }
        if (j > 0 && nearest[pick] <= 0) return false;   // a colour already seeded
        c[j][0] = r[pick], c[j][1] = g[pick], c[j][2] = b[pick];
        distances(c[j], d);
        for (int i = 0; i < 16; ++i) nearest[i] = j == 0 ? d[i] : std::min(nearest[i], d[i]);
    }
    int owner[16] = {};
    for (int pass = 0; pass < kSeedPasses; ++pass) {
        int next[16];
        distances(c[0], nearest);
        for (int i = 0; i < 16; ++i) next[i] = 0;
        for (int j = 1; j < k; ++j) {
            distances(c[j], d);
            for (int i = 0; i < 16; ++i) {
                const bool closer = d[i] < nearest[i];
                nearest[i] = closer ? d[i] : nearest[i];
                next[i] = closer ? j : next[i];
            }
        }
        bool moved = pass == 0;
        for (int i = 0; i < 16; ++i) moved |= next[i] != owner[i];
        if (!moved) break;
        float sum[4][4] = {};
        for (int i = 0; i < 16; ++i) {
            owner[i] = next[i];
            float* t = sum[next[i]];
            t[0] += r[i], t[1] += g[i], t[2] += b[i], t[3] += 1;
        }
        for (int j = 0; j < k; ++j)
            if (sum[j][3] > 0)
                for (int a = 0; a < 3; ++a) c[j][a] = sum[j][a] / sum[j][3];
    }
    for (int j = 0; j < k; ++j) {
        uint32_t v = 0;
        for (int a = 0; a < 3; ++a) v = v << 8 | uint32_t(std::clamp(int(c[j][a] + 0.5f), 0, 255));
        centre[j] = v;
    }
    return true;
}

// Single pixels moved to another cluster wherever that lowers the clusters' total error, the
// two centres following at once (Hartigan's way: k-means moves all pixels, then the centres, and
// stops in states that single moves still get out of); the centres packed and rounded.
BLOCKS_WIDE void blocks_MovePixelsWith(const uint8_t (&px)[16][3], int k, uint32_t (&centre)[4]) {
    float c[4][3] = {};
    int count[4] = {}, owner[16];
    // each pixel to the nearest packed centre, then the clusters' exact means
    int sum[4][3] = {};
    for (int i = 0; i < 16; ++i) {
        uint32_t best = ~0u;
        owner[i] = 0;
        for (int j = 0; j < k; ++j) {
            const int dr = int(centre[j] >> 16) - px[i][0], dg = int((centre[j] >> 8) & 255) - px[i][1],
                      db = int(centre[j] & 255) - px[i][2];
            const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            if (d < best) best = d, owner[i] = j;
        }
        ++count[owner[i]];
        for (int a = 0; a < 3; ++a) sum[owner[i]][a] += px[i][a];
    }
    for (int j = 0; j < k; ++j)
        if (count[j])
            for (int a = 0; a < 3; ++a) c[j][a] = float(sum[j][a]) / float(count[j]);
    // a cluster of n pixels: leaving it saves n / (n - 1) of the pixel's distance to its centre,
    // joining it costs n / (n + 1) of it
    struct Shares {
        float leave[17], join[17];
        Shares() {
            for (int n = 0; n <= 16; ++n) {
                leave[n] = n > 1 ? float(n) / float(n - 1) : 0;
                join[n] = float(n) / float(n + 1);
            }
        }
    };
    static const Shares kShares;
    // every pixel's distance to every centre, the channels apart (vector registers); a centre's
    // row again when it moves
    float r[16], g[16], b[16], d[4][16];
    for (int i = 0; i < 16; ++i) r[i] = px[i][0], g[i] = px[i][1], b[i] = px[i][2];
    auto distances = [&](int j) {
        for (int i = 0; i < 16; ++i) {
            const float dr = r[i] - c[j][0], dg = g[i] - c[j][1], db = b[i] - c[j][2];
            d[j][i] = dr * dr + dg * dg + db * db;
        }
    };
    for (int j = 0; j < k; ++j) distances(j);
    for (int pass = 0; pass < kMovePasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < 16; ++i) {
            const int from = owner[i];
            if (count[from] < 2) continue;
            const float leave = d[from][i] * kShares.leave[count[from]];
            int to = -1;
            float gain = 0;
            for (int j = 0; j < k; ++j) {
                if (j == from) continue;
                const float gj = leave - d[j][i] * kShares.join[count[j]];
                if (gj > gain) gain = gj, to = j;
            }
            if (to < 0) continue;
            for (int a = 0; a < 3; ++a) {
                c[from][a] = (c[from][a] * float(count[from]) - px[i][a]) / float(count[from] - 1);
                c[to][a] = (c[to][a] * float(count[to]) + px[i][a]) / float(count[to] + 1);
            }
            --count[from], ++count[to], owner[i] = to, moved = true;
            distances(from), distances(to);
        }
        if (!moved) break;
    }
    for (int j = 0; j < k; ++j) {
        uint32_t v = 0;
        for (int a = 0; a < 3; ++a) v = v << 8 | uint32_t(std::clamp(int(c[j][a] + 0.5f), 0, 255));
        centre[j] = v;
    }
}
#if ENCODE_X86
ENCODE_AVX2 void blocks_RefineAvx2(const uint8_t (&px)[16][3], uint32_t (&part)[4], int parts, uint32_t (&centre)[4]) {
    blocks_RefineWith(px, part, parts, centre);
}
ENCODE_AVX2 bool blocks_SeededMeansAvx2(const uint8_t (&px)[16][3], int k, const int* seeds, uint32_t (&centre)[4]) {
    return blocks_SeededMeansWith(px, k, seeds, centre);
}
ENCODE_AVX2 void blocks_MovePixelsAvx2(const uint8_t (&px)[16][3], int k, uint32_t (&centre)[4]) {
    blocks_MovePixelsWith(px, k, centre);
}
#endif

void blocks_Refine(const uint8_t (&px)[16][3], uint32_t (&part)[4], int parts, uint32_t (&centre)[4]) {
#if ENCODE_X86
    if (encode_Kernel() == EncodeKernel::Avx2) return blocks_RefineAvx2(px, part, parts, centre);
#endif
    blocks_RefineWith(px, part, parts, centre);
}
bool blocks_SeededMeans(const uint8_t (&px)[16][3], int k, const int* seeds, uint32_t (&centre)[4]) {
#if ENCODE_X86
    if (encode_Kernel() == EncodeKernel::Avx2) return blocks_SeededMeansAvx2(px, k, seeds, centre);
#endif
    return blocks_SeededMeansWith(px, k, seeds, centre);
}
void blocks_MovePixels(const uint8_t (&px)[16][3], int k, uint32_t (&centre)[4]) {
#if ENCODE_X86
    if (encode_Kernel() == EncodeKernel::Avx2) return blocks_MovePixelsAvx2(px, k, centre);
#endif
    blocks_MovePixelsWith(px, k, centre);
}
}  // namespace

void blocks_Cluster(const uint8_t (&px)[16][3], BlockClusters& out, uint64_t searchAbove) {
    out.two = out.four = 0;
    const uint32_t high = blocks_SplitAlongAxis(px, 0xFFFF);
    if (high == 0 || high == 0xFFFF) return;   // one colour
    uint32_t halves[4] = {0xFFFF & ~high, high, 0, 0};
    uint32_t part[4] = {halves[0], halves[1], 0, 0};
    blocks_Refine(px, part, 2, out.centre2);
    out.two = 2;
    // each half split again for four
    int parts = 2;
    for (int j = 0; j < 2; ++j) {
        const uint32_t up = blocks_SplitAlongAxis(px, halves[j]);
        if (up == 0 || up == halves[j]) continue;
        halves[parts++] = up;
        halves[j] &= ~up;
    }
    if (parts >= 3) {
        blocks_Refine(px, halves, parts, out.centre4);
        out.four = parts;
    }
    // for a block whose colours are scattered, the four from seeds spread over its pixels too
    uint64_t error = out.four ? blocks_ClusterError(px, out.centre4, out.four) : ~uint64_t(0);
    if (error < kScattered) return;
    uint32_t seeded[4];
    // seeds often meet in the same four: those are not moved and measured again
    uint32_t met[kSeedSets][4];
    int sets = 0;
    auto consider = [&](const int* seeds) {
        if (!blocks_SeededMeans(px, 4, seeds, seeded)) return;
        for (int q = 0; q < sets; ++q)
            if (std::equal(seeded, seeded + 4, met[q])) return;
        std::copy(seeded, seeded + 4, met[sets++]);
        blocks_MovePixels(px, 4, seeded);
        const uint64_t e = blocks_ClusterError(px, seeded, 4);
        if (e >= error) return;
        error = e;
        std::copy(seeded, seeded + 4, out.centre4);
        out.four = 4;
    };
    static constexpr int kFarthest[4] = {-1, -1, -1, -1};
    consider(kFarthest);
    // and where they are more scattered still (noise), from fixed patterns of pixels: k-means
    // from one set of seeds is often far from the best four
    if (error < std::max(kVeryScattered, searchAbove)) return;
    static constexpr int kPatterns[kSeedSets - 1][4] = {{0, 5, 10, 15}, {3, 6, 9, 12}, {1, 7, 8, 14}, {2, 4, 11, 13}};
    for (const int* seeds : kPatterns) consider(seeds);
    if (out.four == 4) {   // the best four may still be the axis splits'
        uint32_t moved[4];
        std::copy(out.centre4, out.centre4 + 4, moved);
        blocks_MovePixels(px, 4, moved);
        if (blocks_ClusterError(px, moved, 4) < error) std::copy(moved, moved + 4, out.centre4);
    }
}
