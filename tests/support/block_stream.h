// Frame payloads built from named blocks, for the decoder tests and benchmarks; and a guarded
// buffer whose last byte is followed by an unmapped page, so that a stray read or write faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

// The block stream of a frame: a code byte before every fourth block, codes from bit 0 up.
// ends[i] is the stream size once block i is complete, so a test knows which blocks a cut
// stream still holds.
class BlockStream {
public:
    std::vector<uint8_t> bytes;
    std::vector<size_t> ends;

    BlockStream& block(uint8_t code, std::span<const uint8_t> data) {
        if (ends.size() % 4 == 0) {
            codeAt_ = bytes.size();
            bytes.push_back(0);
        }
        bytes[codeAt_] |= uint8_t(code << (2 * (ends.size() % 4)));
        bytes.insert(bytes.end(), data.begin(), data.end());
        ends.push_back(bytes.size());
        return *this;
    }
    BlockStream& block(uint8_t code, std::initializer_list<uint8_t> data) {
        return block(code, std::span<const uint8_t>(data.begin(), data.size()));
    }

    // 8-bit blocks
    BlockStream& four(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, uint32_t word) {
        return block(0, {c0, c1, c2, c3, b0(word), b1(word), b2(word), b3(word)});
    }
    BlockStream& two(uint8_t c0, uint8_t c1, uint16_t mask) { return block(1, {c0, c1, b0(mask), b1(mask)}); }
    BlockStream& raw(uint8_t pair, const std::array<uint8_t, 16>& px) {
        std::vector<uint8_t> d{pair, pair};
        d.insert(d.end(), px.begin(), px.end());
        return block(1, d);
    }
    BlockStream& solid(uint8_t c) { return block(2, {c}); }

    // 24-bit blocks; a colour is lit() or ref()
    using Colour = std::vector<uint8_t>;
    static Colour lit(uint8_t blue7, uint8_t green, uint8_t red) { return {blue7, green, red}; }
    static Colour ref(uint8_t entry) { return {uint8_t(0x80 | entry)}; }
    BlockStream& four24(const Colour& c0, const Colour& c1, const Colour& c2, const Colour& c3, uint32_t word) {
        Colour d;
        for (const Colour* c : {&c0, &c1, &c2, &c3}) d.insert(d.end(), c->begin(), c->end());
        d.insert(d.end(), {b0(word), b1(word), b2(word), b3(word)});
        return block(0, d);
    }
    BlockStream& two24(const Colour& c0, const Colour& c1, uint16_t mask) {
        Colour d = c0;
        d.insert(d.end(), c1.begin(), c1.end());
        d.insert(d.end(), {b0(mask), b1(mask)});
        return block(1, d);
    }
    // 16 pixels of blue, green, red
    BlockStream& raw24(const std::array<uint8_t, 48>& px) {
        Colour d(6, 0);
        d.insert(d.end(), px.begin(), px.end());
        return block(1, d);
    }
    BlockStream& solid24(const Colour& c) { return block(2, c); }

    // repeats: nothing after a solid, an index word after a four-colour, a mask after a two-colour
    BlockStream& repeat() { return block(3, {}); }
    BlockStream& repeatFour(uint32_t word) { return block(3, {b0(word), b1(word), b2(word), b3(word)}); }
    BlockStream& repeatTwo(uint16_t mask) { return block(3, {b0(mask), b1(mask)}); }

private:
    static uint8_t b0(uint32_t v) { return uint8_t(v); }
    static uint8_t b1(uint32_t v) { return uint8_t(v >> 8); }
    static uint8_t b2(uint32_t v) { return uint8_t(v >> 16); }
    static uint8_t b3(uint32_t v) { return uint8_t(v >> 24); }
    size_t codeAt_ = 0;
};

// A frame of every block kind, about a quarter of the blocks transparent; deterministic. The
// first block carries colours, so the stream decodes the same whatever kind came before it.
// Kinds are drawn for runs of 1 to maxRun blocks (1: every block on its own, as noise would
// have it; longer runs are closer to pictures, whose changed and flat areas span many blocks).
inline BlockStream test_MixedStream(uint32_t width, uint32_t height, bool trueColour, uint32_t maxRun = 1,
                                    uint32_t seed = 1) {
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto colour8 = [&] { return uint8_t(1 + next() % 254); };
    uint32_t literals = 0;
    auto colour24 = [&](bool cachedFrom) {
        if (cachedFrom && literals > 0 && next() % 2 == 0)
            return BlockStream::ref(uint8_t(next() % std::min(literals, 128u)));
        if (cachedFrom) ++literals;
        return BlockStream::lit(uint8_t(next() & 0x7F), uint8_t(next()), uint8_t(1 + next() % 255));
    };
    auto raw = [&](BlockStream& s) {
        if (trueColour) {
            std::array<uint8_t, 48> px{};
            for (uint8_t& v : px) v = uint8_t(1 + next() % 255);
            s.raw24(px);
        } else {
            std::array<uint8_t, 16> px{};
            for (uint8_t& v : px) v = uint8_t(next());
            s.raw(0x10, px);
        }
    };
    BlockStream s;
    int last = 2;   // kind of the last colour-bearing block: 0 four, 1 two, 2 solid
    const uint32_t blocks = (width / 4) * (height / 4);
    uint32_t roll = 40, runLeft = 1;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (runLeft-- == 0) {
            roll = next() % 100;
            runLeft = next() % maxRun;
        }
        if (roll < 25) {   // transparent
            if (trueColour) {
                s.solid24(BlockStream::lit(0, 0, 0));
                ++literals;
            } else {
                s.solid(0);
            }
            last = 2;
        } else if (roll < 45) {
            if (trueColour) {
                s.four24(colour24(false), colour24(false), colour24(false), colour24(false), next() ^ (next() << 16));
            } else {
                s.four(colour8(), colour8(), colour8(), colour8(), next() ^ (next() << 16));
            }
            last = 0;
        } else if (roll < 65) {
            uint8_t a = colour8(), b = colour8();
            if (a == b) b = uint8_t(a % 254 + 1);
            trueColour ? s.two24(colour24(true), colour24(true), uint16_t(next())) : s.two(a, b, uint16_t(next()));
            last = 1;
        } else if (roll < 80) {
            trueColour ? s.solid24(colour24(true)) : s.solid(colour8());
            last = 2;
        } else if (roll < 85) {
            raw(s);
        } else if (last == 0) {
            s.repeatFour(next());
        } else if (last == 1) {
            s.repeatTwo(uint16_t(next()));
        } else {
            s.repeat();
        }
    }
    return s;
}

// n bytes that end where an unmapped page begins
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t n) : size_(n) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (n + page - 1) / page * page + page;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(m);
        if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) std::abort();
        data_ = base_ + span_ - page - n;
    }
    GuardedBuffer(std::span<const uint8_t> bytes) : GuardedBuffer(bytes.size()) {
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    size_t size_, span_;
    uint8_t* base_;
    uint8_t* data_;
};
