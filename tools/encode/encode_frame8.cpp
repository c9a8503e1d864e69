// 8-bit block coder.
#include "encode/encode_frame8.h"

#include "format/bytes.h"

#include <cstring>

namespace {
// Payload bytes of a block: solid is one index, two colours are 2 indexes plus 16 one-bit slots (2
// + 2), four colours are 4 indexes plus 16 two-bit slots (4 + 4).
constexpr uint32_t kBytesSolid = 1, kBytesTwo = 4, kBytesFour = 8;
// A repeat leaves the colours out and sends just the slots.
constexpr uint32_t kBytesRepeatFour = 4, kBytesRepeatTwo = 2;
// Two zero bytes as a marker, then the 16 indexes.
constexpr uint32_t kBytesRaw = 18;
}

// The zeros put in shown are no real picture; first keeps the next frame from coding any block as
// unchanged against them. The counts carry on across a restart.
void frame8_Start(Frame8Coder& c, uint32_t width, uint32_t height) {
    c.width = width;
    c.height = height;
    c.shown.assign(size_t(width) * height, 0);
    c.first = true;
}

// Each 4 x 4 block gathers candidate codings, keeps the best by bytes and error, writes it, and
// stores the decoded pixels in shown for the next frame to compare with. Index 0 means "unchanged"
// in the stream, so target must not contain it. Just whole blocks are coded, so width and height
// need to be multiples of 4, and palette.distance must be filled by palette_Finish beforehand.
void frame8_Encode(Frame8Coder& c, const uint8_t* target, const Palette8& palette, const BlockTolerance& tolerance,
                   std::vector<uint8_t>& out) {
    BlockStream stream;
    blocks_Begin(stream, out);
    const uint32_t* distance = palette.distance.data();
    const uint32_t w = c.width;
    const bool keepAllowed = !c.first;
    const bool byRate = blocks_ByRate(tolerance);
    const bool lossy = tolerance.block > 0 || byRate;
    // Colours of the last block that sent any; it starts empty with each frame, so no repeat
    // reaches back into the frame before.
    Remembered last;
    for (uint32_t by = 0; by < c.height / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            size_t origin = size_t(by) * 4 * w + bx * 4;
            uint8_t t[16], p[16];
            for (int y = 0; y < 4; ++y) {
                std::memcpy(t + y * 4, target + origin + y * w, 4);
                std::memcpy(p + y * 4, c.shown.data() + origin + y * w, 4);
            }
            // rows: "unchanged", then each index of the block
            BlockRows rows;
            int keepRow = -1;
            if (keepAllowed) {
                keepRow = blocks_AddRow(rows, kKeepValue);
                // The cost of keeping a pixel is the distance from the index already on screen to
                // the wanted one.
                for (int i = 0; i < 16; ++i) rows.cost[keepRow][i] = distance[p[i] * 256 + t[i]];
            }
            for (int i = 0; i < 16; ++i) {
                int before = rows.count;
                int r = blocks_AddRow(rows, t[i]);
                // An index already present returns its earlier row, so costs are filled just once
                // for each distinct index.
                if (r == before)
                    for (int j = 0; j < 16; ++j) rows.cost[r][j] = distance[t[i] * 256 + t[j]];
                rows.own[i] = r;
            }
            BlockChoice best;
            // the block as the colours it needs exactly
            BlockPick pick;
            if (keepRow >= 0) {
                pick.rows[0] = keepRow;
                pick.count = 1;
                blocks_Evaluate(rows, pick);
                // After a solid "unchanged" block, another one is a plain repeat and needs no
                // payload.
                bool repeatFree = last.kind == BlockKind::Solid && last.colour[0] == 0;
                blocks_Consider(best, repeatFree ? 0 : kBytesSolid, repeatFree ? kCodeRepeat : kCodeSolid, pick, tolerance);
            }
            // Exact sets are tried first with painted colours alone, then with "unchanged" as one
            // of the choices; the first frame has no keep row and stops after one round.
            for (int withKeep = 0; withKeep < 2; ++withKeep) {
                int k = withKeep ? keepRow : -1;
                if (withKeep && k < 0) break;
                if (blocks_ExactSet(rows, k, 0, 1, pick)) blocks_Consider(best, kBytesSolid, kCodeSolid, pick, tolerance);
                if (blocks_ExactSet(rows, k, 0, 2, pick)) blocks_Consider(best, kBytesTwo, kCodeTwo, pick, tolerance);
                if (blocks_ExactSet(rows, k, 0, 4, pick)) blocks_Consider(best, kBytesFour, kCodeFour, pick, tolerance);
            }
            // by rate, nothing costs less than a one-byte colour once a choice has error or bytes
            const bool settled =
                byRate ? best.bytes != kNoBytes && best.cost <= tolerance.lambda * kBytesSolid : best.bytes <= kBytesSolid;
            if (lossy && !settled) {
                BlockPick greedy[3];
                blocks_Greedy(rows, greedy);
                blocks_Consider(best, kBytesSolid, kCodeSolid, greedy[0], tolerance);
                blocks_Consider(best, kBytesTwo, kCodeTwo, greedy[1], tolerance);
                blocks_Consider(best, kBytesFour, kCodeFour, greedy[2], tolerance);
            }
            // a solid block whose colour is the remembered one costs nothing
            if (best.code == kCodeSolid && last.kind == BlockKind::Solid &&
                rows.value[best.pick.rows[0]] == last.colour[0]) {
                blocks_Reprice(best, 0, kCodeRepeat, tolerance);
            }
            // the remembered colours again
            if (last.kind != BlockKind::None && (byRate || best.bytes > 0)) {
                BlockRows again;
                int n = last.kind == BlockKind::Four ? 4 : last.kind == BlockKind::Two ? 2 : 1;
                again.count = n;
                for (int i = 0; i < n; ++i) {
                    uint32_t v = last.colour[i];
                    again.value[i] = v;
                    // A remembered 0 can be mere padding from a two-colour block of the first
                    // frame; kNoCost keeps pixels from choosing "unchanged" while the buffer is
                    // not known.
                    for (int j = 0; j < 16; ++j)
                        again.cost[i][j] = v == 0 ? (keepAllowed ? distance[p[j] * 256 + t[j]] : kNoCost)
                                                  : distance[v * 256 + t[j]];
                }
                BlockPick repeat;
                repeat.count = n;
                for (int i = 0; i < n; ++i) repeat.rows[i] = i;
                blocks_Evaluate(again, repeat);
                uint32_t bytes = n == 4 ? kBytesRepeatFour : n == 2 ? kBytesRepeatTwo : 0;
                blocks_Consider(best, bytes, kCodeRepeat, repeat, tolerance);   // its slots index the remembered colours
            }
            const bool raw = blocks_RawWins(best, kBytesRaw, tolerance);

            // write the block and what it leaves in the frame buffer
            uint8_t shown[16];
            blocks_Code(stream, raw ? kCodeTwo : best.code);
            std::vector<uint8_t>& o = out;
            uint32_t colour[4] = {};
            // For a repeat the pick's rows belong to the table named again, so looking them up in
            // rows would give wrong colours.
            if (best.code != kCodeRepeat)
                for (int i = 0; i < best.pick.count; ++i) colour[i] = rows.value[best.pick.rows[i]];
            if (raw) {
                // Two zero colours mark a raw block. The remembered colours stay as they were, so
                // a later repeat still refers to the block before this one.
                o.push_back(0);
                o.push_back(0);
                o.insert(o.end(), t, t + 16);
                std::memcpy(shown, t, 16);
                ++c.counts.raw;
            } else {
                uint32_t code = best.code;
                BlockKind kind = code == kCodeFour ? BlockKind::Four : code == kCodeTwo ? BlockKind::Two : BlockKind::Solid;
                if (code == kCodeRepeat) {
                    kind = last.kind;
                    // The slots were evaluated in the order of last.colour, so the whole array is
                    // taken over unchanged.
                    std::memcpy(colour, last.colour, sizeof colour);
                    bool unchanged = last.kind == BlockKind::Solid && last.colour[0] == 0;
                    ++(unchanged ? c.counts.unchanged : c.counts.repeat);
                } else if (code == kCodeSolid) {
                    o.push_back(uint8_t(colour[0]));
                    ++(colour[0] == 0 ? c.counts.unchanged : c.counts.solid);
                } else if (code == kCodeTwo) {
                    // The filler must differ from colour[0] in being zero or not, since a pair of
                    // zeros would read as raw. With colour[0] = 0 it is t[0], which is at least 1.
                    if (best.pick.count == 1) colour[1] = colour[0] == 0 ? t[0] : 0;   // unused second colour
                    o.push_back(uint8_t(colour[0]));
                    o.push_back(uint8_t(colour[1]));
                    ++c.counts.two;
                } else {
                    // Spare entries repeat the first colour; no slot points to them.
                    for (int i = best.pick.count; i < 4; ++i) colour[i] = colour[0];
                    for (uint32_t v : colour) o.push_back(uint8_t(v));
                    ++c.counts.four;
                }
                uint32_t bits = 0;
                for (int i = 0; i < 16; ++i) {
                    uint32_t slot = kind == BlockKind::Solid ? 0 : best.pick.slot[i];
                    // Pixel 0 takes the lowest bits. In a four-colour block pixel 5 with slot 3
                    // adds 3 << 10; in a two-colour block slot 1 adds 1 << 5.
                    bits |= slot << (kind == BlockKind::Four ? 2 * i : i);
                    uint32_t v = colour[slot];
                    shown[i] = v == 0 ? p[i] : uint8_t(v);
                }
                // A solid block writes no slots.
                if (kind == BlockKind::Four) bytes_Append32(o, bits);
                else if (kind == BlockKind::Two) bytes_Append16(o, bits);
                if (code != kCodeRepeat) {
                    last.kind = kind;
                    std::memcpy(last.colour, colour, sizeof colour);
                }
            }
            // Shown gets the decoded pixels and not the target, so the error of a lossy block is
            // measured again in the next frame. Blocks do not overlap, so later blocks still read
            // the old frame.
            for (int y = 0; y < 4; ++y) std::memcpy(c.shown.data() + origin + y * w, shown + y * 4, 4);
        }
    c.first = false;
}
