// 24-bit block coder.
#include "encode/encode_frame24.h"

#include "format/bytes.h"

#include <cstring>

namespace {
constexpr uint32_t kCacheSize = 128;
constexpr uint32_t kCacheIndexBits = 12;       // the lookup table of colours in the cache
constexpr uint8_t kReference = 0x80;           // first byte of a cache reference
constexpr uint32_t kRawBytes = 54;             // six zero bytes, then 16 pixels of blue, green, red
constexpr uint32_t kBytesRepeatFour = 4, kBytesRepeatTwo = 2;

// the decoder's colour cache, mirrored: colours in order of insertion, and where each one is
struct ColourCache {
    uint32_t slot[kCacheSize];
    uint32_t next;
    uint32_t inserted;
    struct Entry {
        uint32_t colour;
        uint32_t slot;   // kCacheSize: empty
    } index[1 << kCacheIndexBits];
};

uint32_t cache_Hash(uint32_t colour) { return (colour * 2654435761u) >> (32 - kCacheIndexBits); }

void cache_Clear(ColourCache& c) {
    std::memset(c.slot, 0, sizeof c.slot);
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

void cache_Insert(ColourCache& c, uint32_t colour) {
    c.slot[c.next] = colour;
    c.index[cache_Hash(colour)] = {colour, c.next};
    c.next = (c.next + 1) % kCacheSize;
    ++c.inserted;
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
}

void frame24_Start(Frame24Coder& c, uint32_t width, uint32_t height) {
    c.width = width;
    c.height = height;
    c.shown.assign(size_t(width) * height * 3, 0);
    c.first = true;
}

void frame24_Encode(Frame24Coder& c, const uint8_t* rgb, const BlockTolerance& tolerance, std::vector<uint8_t>& out) {
    BlockStream stream;
    blocks_Begin(stream, out);
    ColourCache& cache = s_cache;
    cache_Clear(cache);
    const uint32_t w = c.width;
    const bool keepAllowed = !c.first;
    const bool lossy = tolerance.block > 16 * kLiteralPixelError;
    Remembered last;
    for (uint32_t by = 0; by < c.height / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            size_t origin = (size_t(by) * 4 * w + bx * 4) * 3;
            uint8_t s[16][3], p[16][3];
            for (int y = 0; y < 4; ++y) {
                std::memcpy(s[y * 4], rgb + origin + size_t(y) * w * 3, 12);
                std::memcpy(p[y * 4], c.shown.data() + origin + size_t(y) * w * 3, 12);
            }
            BlockRows rows;
            int keepRow = -1;
            if (keepAllowed) {
                keepRow = blocks_AddRow(rows, kKeepValue);
                for (int i = 0; i < 16; ++i) rows.cost[keepRow][i] = frame24_Error(frame24_Pack(p[i]), s[i]);
            }
            auto addColour = [&](uint32_t colour) {
                int before = rows.count;
                int r = blocks_AddRow(rows, colour);
                if (r == before)
                    for (int j = 0; j < 16; ++j) rows.cost[r][j] = frame24_Error(colour, s[j]);
                return r;
            };
            for (int i = 0; i < 16; ++i) rows.own[i] = addColour(frame24_Literal(s[i][0], s[i][1], s[i][2]));

            BlockChoice best;
            BlockPick pick;
            auto bytesOf = [&](const BlockPick& k, uint32_t fixed) {
                uint32_t n = fixed;
                for (int i = 0; i < k.count; ++i) n += frame24_ColourBytes(cache, rows.value[k.rows[i]]);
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
            for (int withKeep = 0; withKeep < 2; ++withKeep) {
                int k = withKeep ? keepRow : -1;
                if (withKeep && k < 0) break;
                if (blocks_ExactSet(rows, k, kLiteralPixelError, 1, pick))
                    blocks_Consider(best, bytesOf(pick, 0), kCodeSolid, pick, tolerance);
                if (blocks_ExactSet(rows, k, kLiteralPixelError, 2, pick) && pick.count == 2)
                    blocks_Consider(best, bytesOf(pick, 2), kCodeTwo, pick, tolerance);
                if (blocks_ExactSet(rows, k, kLiteralPixelError, 4, pick))
                    blocks_Consider(best, bytesOf(pick, 4) + (4 - pick.count) * 3, kCodeFour, pick, tolerance);
            }
            if (lossy && best.bytes > 1) {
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
                addColour(frame24_Literal((sum[0] + 8) / 16, (sum[1] + 8) / 16, (sum[2] + 8) / 16));
                for (uint32_t* half : {light, dark})
                    if (half[3])
                        addColour(frame24_Literal((half[0] + half[3] / 2) / half[3], (half[1] + half[3] / 2) / half[3],
                                                  (half[2] + half[3] / 2) / half[3]));
                BlockPick greedy[3];
                blocks_Greedy(rows, greedy);
                blocks_Consider(best, bytesOf(greedy[0], 0), kCodeSolid, greedy[0], tolerance);
                if (greedy[1].count == 2) blocks_Consider(best, bytesOf(greedy[1], 2), kCodeTwo, greedy[1], tolerance);
                blocks_Consider(best, bytesOf(greedy[2], 4) + (4 - greedy[2].count) * 3, kCodeFour, greedy[2], tolerance);
            }
            if (best.code == kCodeSolid && last.kind == BlockKind::Solid && rows.value[best.pick.rows[0]] == last.colour[0]) {
                best.bytes = 0;
                best.code = kCodeRepeat;
            }
            if (last.kind != BlockKind::None && best.bytes > 0) {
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
            const bool raw = best.bytes == kNoBytes || best.bytes >= kRawBytes;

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
                        for (int i = best.pick.count; i < 4; ++i) colour[i] = colour[0];
                        for (uint32_t v : colour) frame24_PutColour(o, cache, v, false);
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
    c.first = false;
}
