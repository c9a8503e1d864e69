// What the 8-bit and 24-bit block coders share: the code bytes, the quality tolerance and the
// choice of up to four colours for a 4x4 block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kCodeFour = 0;     // four colours, 2-bit indexes
inline constexpr uint32_t kCodeTwo = 1;      // two colours and a mask, or by escape 16 raw pixels
inline constexpr uint32_t kCodeSolid = 2;    // one colour
inline constexpr uint32_t kCodeRepeat = 3;   // the colours of the last colour-bearing block again

// how often each kind was chosen
struct BlockCounts {
    uint64_t unchanged = 0, solid = 0, two = 0, four = 0, raw = 0, repeat = 0;
};

// the error a block may carry, in squared 8-bit RGB steps
struct BlockTolerance {
    uint32_t block = 0;   // summed over the 16 pixels
    uint32_t pixel = 0;   // any one pixel
    // above 0: every block takes the choice of least error + lambda x bytes (raw included), and
    // block and pixel are not used; the size target finds the lambda that gives its bytes
    double lambda = 0;
};

inline constexpr int kMaxRows = 48;   // "unchanged", 16 pixels, means, clusters and cached neighbours
inline constexpr uint32_t kKeepValue = 0;           // a row of this value leaves pixels unchanged
inline constexpr uint32_t kNoCost = 0x3FFFFFFF;     // a row that cannot paint the pixel

// the colours a block could be painted with, and the error of each pixel painted with each
struct BlockRows {
    int count = 0;
    uint32_t value[kMaxRows];          // the colour; kKeepValue for "unchanged"
    uint32_t cost[kMaxRows][16];
    int own[16];                       // the row that paints pixel p (almost) exactly
};

// a set of rows and the pixels' best row among them
struct BlockPick {
    int rows[4] = {};
    int count = 0;
    uint64_t sum = 0;
    uint32_t max = 0;
    uint8_t slot[16] = {};   // index into rows for each pixel
};

// the kind of the last colour-bearing block of a frame, and its colours, which a repeat reuses
enum class BlockKind { Four, Two, Solid, None };
struct Remembered {
    BlockKind kind = BlockKind::None;
    uint32_t colour[4] = {};
};

// the cheapest way found so far to code a block within the tolerance
inline constexpr uint32_t kNoBytes = ~0u;
struct BlockChoice {
    uint32_t bytes = kNoBytes;   // kNoBytes: nothing meets the tolerance, the block goes raw
    uint32_t code = 0;
    BlockPick pick;
    double cost = 0;             // error + lambda x bytes, when chosen by rate
};

// writes the code bytes: one before every fourth block
struct BlockStream {
    std::vector<uint8_t>* out = nullptr;
    size_t codeAt = 0;
    uint32_t blocks = 0;
};

// the tolerance of a quality from 0 (smallest) to 100 (best); floor is the rounding a colour
// form cannot avoid (literal 24-bit colours have 7 bits of blue)
BlockTolerance blocks_Tolerance(int quality, uint32_t pixelFloor);
// starts a frame's stream in out (cleared)
void blocks_Begin(BlockStream& s, std::vector<uint8_t>& out);
// reserves the code byte when due and stores the block's code in it
void blocks_Code(BlockStream& s, uint32_t code);
// adds a row of the given value; returns its index, or -1 when the rows are full
int blocks_AddRow(BlockRows& rows, uint32_t value);
// finds the best row of each pixel among the picked rows, with the sum and the largest error
void blocks_Evaluate(const BlockRows& rows, BlockPick& pick);
// picks rows greedily; best[0], best[1], best[2] hold the best found with 1, 2 and 4 rows
void blocks_Greedy(const BlockRows& rows, BlockPick best[3]);
// the same among the rows listed (n of them); false when there are none
bool blocks_GreedyAmong(const BlockRows& rows, const int* among, int n, BlockPick best[3]);
// the sets that paint every pixel within exact (each pixel's own row; "unchanged" where it
// may be used); false when more than limit rows are needed
bool blocks_ExactSet(const BlockRows& rows, int keepRow, uint32_t exact, int limit, BlockPick& pick);
// the colours of a block in two and in up to four clusters (red << 16 | green << 8 | blue,
// rounded); two and four: how many there are (0: the block has one colour)
struct BlockClusters {
    uint32_t centre2[4], centre4[4];
    int two = 0, four = 0;
};
// splits the 16 pixels of a block (red, green, blue) in two along the axis where the colours
// spread most, and each half again for four, each set refined by k-means; for a block whose
// colours are scattered, four are also sought from seeds spread over its pixels, and from fixed
// patterns of seeds where the error is above searchAbove too, each of those improved by moving
// single pixels to another cluster where that lowers the error
void blocks_Cluster(const uint8_t (&px)[16][3], BlockClusters& out, uint64_t searchAbove = 0);
// the squared error of the 16 pixels, each at the nearest of the first k packed centres
uint64_t blocks_ClusterError(const uint8_t (&px)[16][3], const uint32_t (&centre)[4], int k);
// keeps the pick when it meets the tolerance and costs fewer bytes (or as many, with less error)
void blocks_Consider(BlockChoice& best, uint32_t bytes, uint32_t code, const BlockPick& pick, const BlockTolerance& t);
// whether a pick meets the tolerance
inline bool blocks_Meets(const BlockPick& p, const BlockTolerance& t) {
    return t.lambda > 0 || (p.sum <= t.block && p.max <= t.pixel);
}
// whether choices are made by error and bytes together
inline bool blocks_ByRate(const BlockTolerance& t) { return t.lambda > 0; }
// the tolerance that chooses by error + lambda x bytes
BlockTolerance blocks_RateTolerance(double lambda);
// whether a raw block (no error, rawBytes) is the better choice
bool blocks_RawWins(const BlockChoice& best, uint32_t rawBytes, const BlockTolerance& t);
// makes the chosen block cost bytes (a solid block of the remembered colour becomes a free repeat)
void blocks_Reprice(BlockChoice& best, uint32_t bytes, uint32_t code, const BlockTolerance& t);
