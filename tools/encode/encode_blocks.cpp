// What the 8-bit and 24-bit block coders share.
#include "encode/encode_blocks.h"

#include <algorithm>
#include <cmath>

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
    for (int r = 0; r < rows.count; ++r)
        if (rows.value[r] == value) return r;
    if (rows.count == kMaxRows) return -1;
    rows.value[rows.count] = value;
    return rows.count++;
}

void blocks_Evaluate(const BlockRows& rows, BlockPick& pick) {
    pick.sum = 0;
    pick.max = 0;
    for (int p = 0; p < 16; ++p) {
        uint32_t best = rows.cost[pick.rows[0]][p];
        int slot = 0;
        for (int i = 1; i < pick.count; ++i) {
            uint32_t c = rows.cost[pick.rows[i]][p];
            if (c < best) {
                best = c;
                slot = i;
            }
        }
        pick.slot[p] = uint8_t(slot);
        pick.sum += best;
        pick.max = std::max(pick.max, best);
    }
}

void blocks_Greedy(const BlockRows& rows, BlockPick best[3]) {
    uint32_t current[16];
    std::fill(current, current + 16, kNoCost);
    BlockPick pick;
    bool used[kMaxRows] = {};
    for (int step = 0; step < 4 && step < rows.count; ++step) {
        uint64_t bestSum = ~uint64_t(0);
        int bestRow = -1;
        for (int r = 0; r < rows.count; ++r) {
            if (used[r]) continue;
            uint64_t sum = 0;
            for (int p = 0; p < 16; ++p) sum += std::min(current[p], rows.cost[r][p]);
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
