// 24-bit block coder.
#include "encode/encode_frame24.h"

#include "encode/encode_kernel.h"
#include "format/bytes.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if ENCODE_X86
#include <emmintrin.h>
#endif

namespace {
constexpr uint32_t kCacheSize = 128;
constexpr uint32_t kCacheIndexBits = 12;       // the lookup table of colours in the cache
constexpr uint8_t kReference = 0x80;           // first byte of a cache reference
constexpr uint32_t kRawBytes = 54;             // six zero bytes, then 16 pixels of blue, green, red
constexpr uint32_t kBytesRepeatFour = 4, kBytesRepeatTwo = 2;
constexpr uint32_t kFillerBytes = 1;           // a four-colour slot that no pixel uses: a reference
constexpr uint8_t kFillerEntry = 0;
constexpr uint32_t kLeastTwoBytes = 4;
constexpr uint32_t kLiteralBytes = 3;
// by rate, clusters are sought further (more seeds) in a block whose four clusters leave an
// error worth more than this many bytes
constexpr double kSearchWorth = 12;
// by rate, a block whose best choice costs between these many bytes' worth (a few bytes, with
// some error) also tries the cached colours nearest to each of its pixels: there a one-byte
// reference instead of a literal pays; below it the block is well served, above it (noise) the
// cached colours are too far
constexpr double kNearestLow = 6, kNearestHigh = 12;
// a pixel this close (squared 8-bit RGB steps) to one whose nearest cached colour was looked up
// would find the same one, and is not looked up again
constexpr uint32_t kSameNeighbours = 48;
constexpr double kStillWeight = 8;             // by rate, the error of a block whose source did not change

// a slot without a colour, in the nearest search: farther than any colour can be
constexpr int32_t kFarChannel = 1024;
constexpr int32_t kFarDistance = (kFarChannel - 255) * (kFarChannel - 255);

// the decoder's colour cache, mirrored: colours in order of insertion, and where each one is
constexpr uint32_t kNearBits = 4;               // per channel, in the index of colours by their neighbourhood
struct ColourCache {
    uint32_t slot[kCacheSize];
    // the slots' channels for the nearest search, as 16-bit pairs (red, green) and (blue, 0)
    alignas(16) int16_t redGreen[2 * kCacheSize];
    alignas(16) int16_t blueZero[2 * kCacheSize];
    uint32_t next;
    uint32_t inserted;
    uint8_t nearby[1 << (3 * kNearBits)];      // slot + 1 of the last colour cached in each neighbourhood
    struct Entry {
        uint32_t colour;
        uint32_t slot;   // kCacheSize: empty
    } index[1 << kCacheIndexBits];
};

uint32_t cache_Hash(uint32_t colour) { return (colour * 2654435761u) >> (32 - kCacheIndexBits); }

uint32_t cache_Neighbourhood(uint32_t colour) {
    constexpr uint32_t kDrop = 8 - kNearBits, kMask = (1u << kNearBits) - 1;
    return ((colour >> (16 + kDrop)) & kMask) << (2 * kNearBits) | ((colour >> (8 + kDrop)) & kMask) << kNearBits |
           ((colour >> kDrop) & kMask);
}

void cache_SetChannels(ColourCache& c, uint32_t slot, uint32_t colour) {
    const bool visible = colour != kKeepValue;
    c.redGreen[2 * slot] = int16_t(visible ? int(colour >> 16) : kFarChannel);
    c.redGreen[2 * slot + 1] = int16_t(visible ? int((colour >> 8) & 255) : kFarChannel);
    c.blueZero[2 * slot] = int16_t(visible ? int(colour & 255) : kFarChannel);
    c.blueZero[2 * slot + 1] = 0;
}

void cache_Clear(ColourCache& c) {
    std::memset(c.slot, 0, sizeof c.slot);
    for (uint32_t i = 0; i < kCacheSize; ++i) cache_SetChannels(c, i, kKeepValue);
    std::memset(c.nearby, 0, sizeof c.nearby);
    c.next = 0;
    c.inserted = 0;
    for (auto& e : c.index) e = {0, kCacheSize};
}

// the slot holding a colour, or -1; "unchanged" (0) is any slot not yet filled this frame
int cache_Find(const ColourCache& c, uint32_t colour) {
    if (colour == kKeepValue && c.inserted < kCacheSize) return int(kCacheSize - 1);
    const ColourCache::Entry& e = c.index[cache_Hash(colour)];
    if (e.slot < kCacheSize && e.colour == colour && c.slot[e.slot] == colour) return int(e.slot);
    return -1;
}

// the nearest cached colour in colour's neighbourhood and the ones around it (a one-byte
// reference instead of three), or kKeepValue
uint32_t cache_Near(const ColourCache& c, uint32_t colour) {
    constexpr int kSide = 1 << kNearBits, kDrop = 8 - kNearBits;
    const int r = int(colour >> (16 + kDrop)), g = int((colour >> (8 + kDrop)) & (kSide - 1)),
              b = int((colour >> kDrop) & (kSide - 1));
    uint32_t best = kKeepValue, bestDistance = ~0u;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dg = -1; dg <= 1; ++dg)
            for (int db = -1; db <= 1; ++db) {
                const int nr = r + dr, ng = g + dg, nb = b + db;
                if (nr < 0 || ng < 0 || nb < 0 || nr >= kSide || ng >= kSide || nb >= kSide) continue;
                const uint32_t key = uint32_t(nr) << (2 * kNearBits) | uint32_t(ng) << kNearBits | uint32_t(nb);
                const uint32_t at = c.nearby[key];
                if (at == 0) continue;
                const uint32_t v = c.slot[at - 1];
                if (v == kKeepValue || cache_Neighbourhood(v) != key) continue;
                const int er = int(v >> 16) - int(colour >> 16), eg = int((v >> 8) & 255) - int((colour >> 8) & 255),
                          eb = int(v & 255) - int(colour & 255);
                const uint32_t d = uint32_t(er * er + eg * eg + eb * eb);
                if (d < bestDistance) bestDistance = d, best = v;
            }
    return best;
}

void cache_Insert(ColourCache& c, uint32_t colour) {
    c.nearby[cache_Neighbourhood(colour)] = uint8_t(c.next + 1);
    c.slot[c.next] = colour;
    cache_SetChannels(c, c.next, colour);
    c.index[cache_Hash(colour)] = {colour, c.next};
    c.next = (c.next + 1) % kCacheSize;
    ++c.inserted;
}

// the cached colour nearest to a pixel, or kKeepValue when nothing is cached; a slot that holds
// no colour (empty, or "unchanged") stands far away in every channel and is never the nearest.
// Of equal distances the first slot.
uint32_t cache_NearestPlain(const ColourCache& c, const uint8_t* rgb) {
    int32_t least = INT32_MAX;
    uint32_t at = 0;
    for (uint32_t s = 0; s < kCacheSize; ++s) {
        const int32_t dr = c.redGreen[2 * s] - rgb[0], dg = c.redGreen[2 * s + 1] - rgb[1], db = c.blueZero[2 * s] - rgb[2];
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < least) least = d, at = s;
    }
    if (least >= kFarDistance) return kKeepValue;
    return c.slot[at];
}

#if ENCODE_X86
// Four slots at a time: the squared distances by multiply-and-add of 16-bit pairs, and the least
// of each lane with the slot it is in.
uint32_t cache_NearestSse2(const ColourCache& c, const uint8_t* rgb) {
    const __m128i redGreen = _mm_set1_epi32(int32_t(uint32_t(rgb[1]) << 16 | rgb[0]));
    const __m128i blueZero = _mm_set1_epi32(int32_t(rgb[2]));
    // two chains of lanes (slots 8n..8n+3 and 8n+4..8n+7), which the processor runs side by side
    __m128i least[2] = {_mm_set1_epi32(INT32_MAX), _mm_set1_epi32(INT32_MAX)};
    __m128i where[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    __m128i at[2] = {_mm_setr_epi32(0, 1, 2, 3), _mm_setr_epi32(4, 5, 6, 7)};
    const __m128i eight = _mm_set1_epi32(8);
    for (uint32_t i = 0; i < kCacheSize; i += 8)
        for (int h = 0; h < 2; ++h) {
            const uint32_t s = i + 4 * uint32_t(h);
            const __m128i a = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c.redGreen + 2 * s)), redGreen);
            const __m128i b = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c.blueZero + 2 * s)), blueZero);
            const __m128i d = _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b));
            const __m128i closer = _mm_cmplt_epi32(d, least[h]);
            least[h] = _mm_or_si128(_mm_and_si128(closer, d), _mm_andnot_si128(closer, least[h]));
            where[h] = _mm_or_si128(_mm_and_si128(closer, at[h]), _mm_andnot_si128(closer, where[h]));
            at[h] = _mm_add_epi32(at[h], eight);
        }
    alignas(16) int32_t lane[8], slot[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), least[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(lane + 4), least[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(slot), where[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(slot + 4), where[1]);
    // the least distance, and of equal ones the first slot
    int best = 0;
    for (int k = 1; k < 8; ++k)
        if (lane[k] < lane[best] || (lane[k] == lane[best] && slot[k] < slot[best])) best = k;
    if (lane[best] >= kFarDistance) return kKeepValue;
    return c.slot[slot[best]];
}

#endif

template <EncodeKernel K>
uint32_t cache_Nearest(const ColourCache& c, const uint8_t* rgb) {
#if ENCODE_X86
    if constexpr (K != EncodeKernel::Plain) return cache_NearestSse2(c, rgb);
#endif
    return cache_NearestPlain(c, rgb);
}

uint32_t frame24_ColourBytes(const ColourCache& cache, uint32_t colour) { return cache_Find(cache, colour) >= 0 ? 1 : 3; }

// writes a colour as a reference when the cache has it, else as a literal (cached when asked)
void frame24_PutColour(std::vector<uint8_t>& o, ColourCache& cache, uint32_t colour, bool cacheLiteral) {
    int slot = cache_Find(cache, colour);
    if (slot >= 0) {
        o.push_back(uint8_t(kReference | slot));
        return;
    }
    o.push_back(uint8_t((colour & 255) >> 1));
    o.push_back(uint8_t(colour >> 8));
    o.push_back(uint8_t(colour >> 16));
    if (cacheLiteral) cache_Insert(cache, colour);
}

uint32_t frame24_Error(uint32_t a, const uint8_t* rgb) {
    int dr = int(a >> 16) - rgb[0], dg = int((a >> 8) & 255) - rgb[1], db = int(a & 255) - rgb[2];
    return uint32_t(dr * dr + dg * dg + db * db);
}

uint32_t frame24_Pack(const uint8_t* rgb) { return (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]; }

ColourCache s_cache;   // one frame's cache at a time

// The clusters of each block's colours depend on the picture alone: a picture coded again under
// another size target finds them here.
struct ClusterMemo {
    const Frame24Coder* coder = nullptr;
    const uint8_t* rgb = nullptr;
    uint64_t picture = 0;
    std::vector<BlockClusters> blocks;
    std::vector<uint8_t> known;
} s_clusters;
}

void frame24_Start(Frame24Coder& c, uint32_t width, uint32_t height) {
    c.width = width;
    c.height = height;
    c.shown.assign(size_t(width) * height * 3, 0);
    c.source.clear();
    c.first = true;
}

namespace {
// the errors of the 16 pixels painted with a colour, the pixels' channels given as 16-bit pairs
// (red, green) and (blue, 0)
void frame24_CostsPlain(const int32_t* redGreen, const int32_t* blueZero, uint32_t colour, uint32_t* cost) {
    for (int j = 0; j < 16; ++j) {
        const int32_t dr = (redGreen[j] & 0xFFFF) - int32_t(colour >> 16), dg = (redGreen[j] >> 16) - int32_t((colour >> 8) & 255),
                      db = blueZero[j] - int32_t(colour & 255);
        cost[j] = uint32_t(dr * dr + dg * dg + db * db);
    }
}
#if ENCODE_X86
// the same four pixels at a time: the squared differences by multiply-and-add
inline void frame24_CostsSse2(const int32_t* redGreen, const int32_t* blueZero, uint32_t colour, uint32_t* cost) {
    const __m128i cRedGreen = _mm_set1_epi32(int32_t(((colour >> 8) & 255) << 16 | colour >> 16));
    const __m128i cBlue = _mm_set1_epi32(int32_t(colour & 255));
    for (int j = 0; j < 16; j += 4) {
        const __m128i a = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(redGreen + j)), cRedGreen);
        const __m128i b = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(blueZero + j)), cBlue);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cost + j), _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b)));
    }
}
#endif

// One frame, written once for every form of the inner loops (K) and always inlined into the
// function of each form; on x86 the AVX2 one is compiled for the wider vector registers (the same
// operations, the same results).
template <EncodeKernel K>
[[gnu::always_inline]] inline void frame24_EncodeFrame(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& frameTolerance, std::vector<uint8_t>& out) {
    BlockStream stream;
    blocks_Begin(stream, out);
    ColourCache& cache = s_cache;
    cache_Clear(cache);
    ClusterMemo& memo = s_clusters;
    const size_t blockCount = size_t(c.width / 4) * (c.height / 4);
    if (memo.coder != &c || memo.rgb != rgb || memo.picture != c.pictures || memo.blocks.size() != blockCount) {
        memo = {&c, rgb, c.pictures, std::vector<BlockClusters>(blockCount), std::vector<uint8_t>(blockCount, 0)};
    }
    ++c.pictures;
    const uint32_t w = c.width;
    const bool keepAllowed = !c.first;
    const bool byRate = blocks_ByRate(frameTolerance);
    const bool haveSource = c.source.size() == size_t(c.width) * c.height * 3;
    // An unused four-colour slot is written as a one-byte reference. Under a quality, blocks are
    // priced as if it were a literal, which keeps the choices that quality has always made (a
    // cheaper price would trade the quality's margin for bytes) and only saves the bytes.
    const uint32_t fillerBytes = byRate ? kFillerBytes : kLiteralBytes;
    const bool lossy = frameTolerance.block > 16 * kLiteralPixelError || byRate;
    Remembered last;
    for (uint32_t by = 0; by < c.height / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            size_t origin = (size_t(by) * 4 * w + bx * 4) * 3;
            uint8_t s[16][3], p[16][3];
            for (int y = 0; y < 4; ++y) {
                std::memcpy(s[y * 4], rgb + origin + size_t(y) * w * 3, 12);
                std::memcpy(p[y * 4], c.shown.data() + origin + size_t(y) * w * 3, 12);
            }
            // by rate, a block whose source is as it was in the last picture is likely to stay so:
            // what it is painted with now is seen for longer, so its error weighs more
            BlockTolerance tolerance = frameTolerance;
            if (byRate && haveSource) {
                bool still = true;
                for (int y = 0; y < 4; ++y) still &= std::memcmp(s[y * 4], c.source.data() + origin + size_t(y) * w * 3, 12) == 0;
                if (still) tolerance.lambda /= kStillWeight;
            }
            BlockRows rows;
            uint8_t rowBytes[kMaxRows];   // what each row's colour costs as written now: 1 or 3
            int keepRow = -1;
            if (keepAllowed) {
                keepRow = blocks_AddRow(rows, kKeepValue);
                rowBytes[keepRow] = uint8_t(frame24_ColourBytes(cache, kKeepValue));
                for (int i = 0; i < 16; ++i) rows.cost[keepRow][i] = frame24_Error(frame24_Pack(p[i]), s[i]);
            }
            // the pixels' channels apart, so that a colour's 16 errors go into vector registers
            // as 16-bit pairs (red, green) and (blue, 0): the squared differences by multiply-and-add
            alignas(16) int32_t redGreen[16], blueZero[16];
            for (int j = 0; j < 16; ++j) redGreen[j] = int32_t(s[j][1]) << 16 | s[j][0], blueZero[j] = s[j][2];
            auto addColour = [&](uint32_t colour) {
                int before = rows.count;
                int r = blocks_AddRow(rows, colour);
                if (r == before) {
                    rowBytes[r] = uint8_t(frame24_ColourBytes(cache, colour));
#if ENCODE_X86
                    if constexpr (K != EncodeKernel::Plain)
                        frame24_CostsSse2(redGreen, blueZero, colour, rows.cost[r]);
                    else
#endif
                        frame24_CostsPlain(redGreen, blueZero, colour, rows.cost[r]);
                }
                return r;
            };

            BlockChoice best;
            BlockPick pick;
            auto bytesOf = [&](const BlockPick& k, uint32_t fixed) {
                uint32_t n = fixed;
                for (int i = 0; i < k.count; ++i) n += rowBytes[k.rows[i]];
                return n;
            };
            if (keepRow >= 0) {
                pick.rows[0] = keepRow;
                pick.count = 1;
                blocks_Evaluate(rows, pick);
                bool repeatFree = last.kind == BlockKind::Solid && last.colour[0] == kKeepValue;
                blocks_Consider(best, repeatFree ? 0 : bytesOf(pick, 0), repeatFree ? kCodeRepeat : kCodeSolid, pick,
                                tolerance);
            }
            // a block that is as it was and costs nothing as a repeat of "unchanged": nothing does better
            const bool untouched = keepRow >= 0 && best.bytes == 0 && best.pick.sum == 0;
            if (!untouched) {
                for (int i = 0; i < 16; ++i) rows.own[i] = addColour(frame24_Literal(s[i][0], s[i][1], s[i][2]));
                for (int withKeep = 0; withKeep < 2; ++withKeep) {
                    int k = withKeep ? keepRow : -1;
                    if (withKeep && k < 0) break;
                    if (blocks_ExactSet(rows, k, kLiteralPixelError, 1, pick))
                        blocks_Consider(best, bytesOf(pick, 0), kCodeSolid, pick, tolerance);
                    if (blocks_ExactSet(rows, k, kLiteralPixelError, 2, pick) && pick.count == 2)
                        blocks_Consider(best, bytesOf(pick, 2), kCodeTwo, pick, tolerance);
                    if (blocks_ExactSet(rows, k, kLiteralPixelError, 4, pick))
                        blocks_Consider(best, bytesOf(pick, 4) + (4 - pick.count) * fillerBytes, kCodeFour, pick, tolerance);
                }
                // by rate, nothing costs less than a one-byte colour once a choice has error or bytes
                const bool settled = byRate ? best.bytes != kNoBytes && best.cost <= tolerance.lambda : best.bytes <= 1;
                if (lossy && !settled) {
                    // the block's mean and the means of its halves split at the mean brightness
                    uint32_t sum[3] = {}, light[4] = {}, dark[4] = {};
                    for (int i = 0; i < 16; ++i)
                        for (int a = 0; a < 3; ++a) sum[a] += s[i][a];
                    uint32_t mean = sum[0] + sum[1] + sum[2];
                    for (int i = 0; i < 16; ++i) {
                        uint32_t* half = uint32_t(s[i][0] + s[i][1] + s[i][2]) * 16 >= mean ? light : dark;
                        for (int a = 0; a < 3; ++a) half[a] += s[i][a];
                        ++half[3];
                    }
                    const int meanRow = addColour(frame24_Literal((sum[0] + 8) / 16, (sum[1] + 8) / 16, (sum[2] + 8) / 16));
                    for (uint32_t* half : {light, dark})
                        if (half[3])
                            addColour(frame24_Literal((half[0] + half[3] / 2) / half[3], (half[1] + half[3] / 2) / half[3],
                                                      (half[2] + half[3] / 2) / half[3]));
                    if (byRate && meanRow >= 0) {
                        BlockPick flat;
                        flat.rows[0] = meanRow;
                        flat.count = 1;
                        blocks_Evaluate(rows, flat);
                        blocks_Consider(best, bytesOf(flat, 0), kCodeSolid, flat, tolerance);
                        // the cached colour nearest to the mean, a one-byte reference
                        const uint8_t mean[3] = {uint8_t(rows.value[meanRow] >> 16), uint8_t(rows.value[meanRow] >> 8),
                                                 uint8_t(rows.value[meanRow])};
                        const uint32_t cached = cache_Nearest<K>(cache, mean);
                        flat.rows[0] = cached != kKeepValue ? addColour(cached) : -1;
                        if (flat.rows[0] >= 0) {
                            blocks_Evaluate(rows, flat);
                            blocks_Consider(best, bytesOf(flat, 0), kCodeSolid, flat, tolerance);
                        }
                    }
                }
                // by rate, two colours cost at least two references and a mask
                const bool flatEnough = byRate && best.bytes != kNoBytes && best.cost <= tolerance.lambda * kLeastTwoBytes;
                if (lossy && !settled && !flatEnough) {
                    // the block's colours clustered in two and in four, each set tried as it is
                    // (by rate only: under a quality the cheapest choice that meets it is kept, and
                    // more choices would only spend the quality's margin)
                    const size_t at = size_t(by) * (w / 4) + bx;
                    if (byRate && !memo.known[at]) blocks_Cluster(s, memo.blocks[at], uint64_t(kSearchWorth * tolerance.lambda)), memo.known[at] = 1;
                    const BlockClusters& clusters = memo.blocks[at];
                    // slot by slot, the nearest cached colour instead of a literal where that costs
                    // less (error + lambda x bytes); the set is kept as a choice when it changed
                    auto substitute = [&](BlockPick mixed, int n) {
                        blocks_Evaluate(rows, mixed);
                        const uint32_t fixed = n == 2 ? 2 : 4;
                        double cost = double(mixed.sum) + tolerance.lambda * bytesOf(mixed, fixed);
                        bool changed = false;
                        for (int j = 0; j < mixed.count; ++j) {
                            const uint32_t v = rows.value[mixed.rows[j]];
                            if (rowBytes[mixed.rows[j]] == 1) continue;
                            const uint8_t at[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                            const uint32_t cached = cache_Nearest<K>(cache, at);
                            if (cached == kKeepValue || cache_Find(cache, cached) < 0) continue;
                            const int r = addColour(cached);
                            if (r < 0) continue;
                            BlockPick trial = mixed;
                            trial.rows[j] = r;
                            blocks_Evaluate(rows, trial);
                            const double c = double(trial.sum) + tolerance.lambda * bytesOf(trial, fixed);
                            if (c < cost) cost = c, mixed = trial, changed = true;
                        }
                        if (!changed) return;
                        if (n == 2) blocks_Consider(best, bytesOf(mixed, 2), kCodeTwo, mixed, tolerance);
                        else blocks_Consider(best, bytesOf(mixed, 4) + (4 - mixed.count) * fillerBytes, kCodeFour, mixed, tolerance);
                    };
                    for (int k : {2, 4}) {
                        if (!byRate) break;
                        const uint32_t* centre = k == 2 ? clusters.centre2 : clusters.centre4;
                        const int n = k == 2 ? clusters.two : clusters.four;
                        // each set as clustered, with the nearest cached colours (a byte each), and
                        // with "unchanged" beside it where a slot is free
                        BlockPick set, near;
                        for (int j = 0; j < n; ++j) {
                            const uint32_t v = frame24_Literal(centre[j] >> 16, (centre[j] >> 8) & 255, centre[j] & 255);
                            const int r = addColour(v);
                            if (r >= 0) set.rows[set.count++] = r;
                            const uint32_t cached = cache_Near(cache, v);
                            const int rn = cached != kKeepValue ? addColour(cached) : r;
                            if (rn >= 0) near.rows[near.count++] = rn;
                        }
                        if (set.count != n || n < 2) continue;
                        if (n == 4) substitute(set, n);   // (for two colours it gained nothing)
                        for (BlockPick* k2 : {&set, &near}) {
                            if (k2->count != n) continue;
                            BlockPick& one = *k2;
                            blocks_Evaluate(rows, one);
                            if (n == 2) blocks_Consider(best, bytesOf(one, 2), kCodeTwo, one, tolerance);
                            blocks_Consider(best, bytesOf(one, 4) + (4 - one.count) * fillerBytes, kCodeFour, one, tolerance);
                            if (keepRow >= 0 && one.count < 4) {
                                BlockPick withKeep = one;
                                withKeep.rows[withKeep.count++] = keepRow;
                                blocks_Evaluate(rows, withKeep);
                                blocks_Consider(best, bytesOf(withKeep, 4) + (4 - withKeep.count) * fillerBytes, kCodeFour,
                                                withKeep, tolerance);
                            }
                        }
                    }
                    BlockPick greedy[3];
                    blocks_Greedy(rows, greedy);
                    blocks_Consider(best, bytesOf(greedy[0], 0), kCodeSolid, greedy[0], tolerance);
                    if (greedy[1].count == 2) blocks_Consider(best, bytesOf(greedy[1], 2), kCodeTwo, greedy[1], tolerance);
                    blocks_Consider(best, bytesOf(greedy[2], 4) + (4 - greedy[2].count) * fillerBytes, kCodeFour, greedy[2],
                                    tolerance);
                    if (byRate && best.cost > kNearestLow * tolerance.lambda && best.cost <= kNearestHigh * tolerance.lambda) {
                        // each pixel's nearest cached colour, and sets of 1, 2 and 4 of them picked
                        // greedily (with "unchanged" where it may be used): every colour a one-byte reference
                        int candidates[17];
                        int n = 0;
                        int probed[16];
                        int probes = 0;
                        for (int i = 0; i < 16; ++i) {
                            bool close = false;
                            for (int j = 0; j < probes && !close; ++j) close = rows.cost[rows.own[probed[j]]][i] <= kSameNeighbours;
                            if (close) continue;
                            probed[probes++] = i;
                            const uint32_t v = cache_Nearest<K>(cache, s[i]);
                            if (v == kKeepValue || cache_Find(cache, v) < 0) continue;
                            const int r = addColour(v);
                            if (r < 0) continue;
                            bool have = false;
                            for (int j = 0; j < n; ++j) have |= candidates[j] == r;
                            if (!have) candidates[n++] = r;
                        }
                        if (keepRow >= 0 && n > 0) candidates[n++] = keepRow;
                        BlockPick near[3];
                        if (blocks_GreedyAmong(rows, candidates, n, near)) {
                            blocks_Consider(best, bytesOf(near[0], 0), kCodeSolid, near[0], tolerance);
                            if (near[1].count == 2) blocks_Consider(best, bytesOf(near[1], 2), kCodeTwo, near[1], tolerance);
                            blocks_Consider(best, bytesOf(near[2], 4) + (4 - near[2].count) * fillerBytes, kCodeFour, near[2],
                                            tolerance);
                        }
                    }
                }
                if (best.code == kCodeSolid && last.kind == BlockKind::Solid && rows.value[best.pick.rows[0]] == last.colour[0]) {
                    blocks_Reprice(best, 0, kCodeRepeat, tolerance);
                }
                if (last.kind != BlockKind::None && (byRate || best.bytes > 0)) {
                    BlockRows again;
                    int n = last.kind == BlockKind::Four ? 4 : last.kind == BlockKind::Two ? 2 : 1;
                    again.count = n;
                    BlockPick repeat;
                    repeat.count = n;
                    for (int i = 0; i < n; ++i) {
                        uint32_t v = last.colour[i];
                        again.value[i] = v;
                        repeat.rows[i] = i;
                        for (int j = 0; j < 16; ++j)
                            again.cost[i][j] = v != kKeepValue ? frame24_Error(v, s[j])
                                               : keepAllowed   ? frame24_Error(frame24_Pack(p[j]), s[j])
                                                               : kNoCost;
                    }
                    blocks_Evaluate(again, repeat);
                    uint32_t bytes = n == 4 ? kBytesRepeatFour : n == 2 ? kBytesRepeatTwo : 0;
                    blocks_Consider(best, bytes, kCodeRepeat, repeat, tolerance);   // its slots index the remembered colours
                }
            }
            const bool raw = blocks_RawWins(best, kRawBytes, tolerance);

            uint8_t shown[16][3];
            blocks_Code(stream, raw ? kCodeTwo : best.code);
            std::vector<uint8_t>& o = out;
            if (raw) {
                o.insert(o.end(), 6, 0);
                for (int i = 0; i < 16; ++i) {
                    o.push_back(s[i][2]);
                    o.push_back(s[i][1]);
                    o.push_back(s[i][0]);
                }
                std::memcpy(shown, s, sizeof shown);
                ++c.counts.raw;
            } else {
                uint32_t code = best.code;
                uint32_t colour[4] = {};
                BlockKind kind = code == kCodeFour ? BlockKind::Four : code == kCodeTwo ? BlockKind::Two : BlockKind::Solid;
                if (code == kCodeRepeat) {
                    kind = last.kind;
                    std::memcpy(colour, last.colour, sizeof colour);
                    bool unchanged = last.kind == BlockKind::Solid && last.colour[0] == kKeepValue;
                    ++(unchanged ? c.counts.unchanged : c.counts.repeat);
                } else {
                    for (int i = 0; i < best.pick.count; ++i) colour[i] = rows.value[best.pick.rows[i]];
                    if (code == kCodeSolid) {
                        frame24_PutColour(o, cache, colour[0], true);
                        ++(colour[0] == kKeepValue ? c.counts.unchanged : c.counts.solid);
                    } else if (code == kCodeTwo) {
                        frame24_PutColour(o, cache, colour[0], true);
                        frame24_PutColour(o, cache, colour[1], true);
                        ++c.counts.two;
                    } else {
                        for (int i = 0; i < best.pick.count; ++i) frame24_PutColour(o, cache, colour[i], false);
                        // the slots no pixel uses: a one-byte reference to any entry
                        for (int i = best.pick.count; i < 4; ++i) {
                            o.push_back(kReference | kFillerEntry);
                            colour[i] = cache.slot[kFillerEntry];
                        }
                        ++c.counts.four;
                    }
                    last.kind = kind;
                    std::memcpy(last.colour, colour, sizeof colour);
                }
                uint32_t bits = 0;
                for (int i = 0; i < 16; ++i) {
                    uint32_t slot = kind == BlockKind::Solid ? 0 : best.pick.slot[i];
                    bits |= slot << (kind == BlockKind::Four ? 2 * i : i);
                    uint32_t v = colour[slot];
                    if (v == kKeepValue) {
                        std::memcpy(shown[i], p[i], 3);
                    } else {
                        shown[i][0] = uint8_t(v >> 16);
                        shown[i][1] = uint8_t(v >> 8);
                        shown[i][2] = uint8_t(v);
                    }
                }
                if (kind == BlockKind::Four) bytes_Append32(o, bits);
                else if (kind == BlockKind::Two) bytes_Append16(o, bits);
            }
            for (int y = 0; y < 4; ++y) std::memcpy(c.shown.data() + origin + size_t(y) * w * 3, shown[y * 4], 12);
        }
    if (byRate) c.source.assign(rgb, rgb + size_t(c.width) * c.height * 3);
    c.first = false;
}

#if ENCODE_X86
ENCODE_AVX2 void frame24_EncodeFrameAvx2(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance,
                                         std::vector<uint8_t>& out) {
    frame24_EncodeFrame<EncodeKernel::Avx2>(c, rgb, tolerance, out);
}
void frame24_EncodeFrameSse2(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance, std::vector<uint8_t>& out) {
    frame24_EncodeFrame<EncodeKernel::Sse2>(c, rgb, tolerance, out);
}
#endif
void frame24_EncodeFramePlain(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance, std::vector<uint8_t>& out) {
    frame24_EncodeFrame<EncodeKernel::Plain>(c, rgb, tolerance, out);
}
}  // namespace

void frame24_Encode(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance, std::vector<uint8_t>& out) {
    switch (encode_Kernel()) {
#if ENCODE_X86
    case EncodeKernel::Avx2: frame24_EncodeFrameAvx2(c, rgb, tolerance, out); return;
    case EncodeKernel::Sse2: frame24_EncodeFrameSse2(c, rgb, tolerance, out); return;
#endif
    default: frame24_EncodeFramePlain(c, rgb, tolerance, out); return;
    }
}
