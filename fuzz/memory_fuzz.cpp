// Sequences of memory manager operations checked against a simple model of the arena: every
// chunk stays aligned, inside the arena, in allocation order without overlap, and keeps its
// contents byte for byte however the chunks below it come and go.
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int kSlots = 16;

struct Model {
    bool live = false;
    std::vector<uint8_t> bytes;   // what the chunk must hold
    uint32_t align = 4;
};

MemPtr s_ptr[kSlots];
Model s_model[kSlots];
std::vector<int> s_order;   // live slots in allocation order

// position-dependent bytes, so that a chunk copied to the wrong offset is seen
const std::vector<uint8_t>& pattern() {
    static const std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(kArenaSize + 256);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + (i >> 8));
        return v;
    }();
    return p;
}

void fill(int slot, uint32_t from, uint8_t seed) {
    auto& m = s_model[slot];
    if (from >= m.bytes.size()) return;
    const uint8_t* src = pattern().data() + seed + from;
    std::memcpy(m.bytes.data() + from, src, m.bytes.size() - from);
    std::memcpy(static_cast<uint8_t*>(s_ptr[slot]) + from, src, m.bytes.size() - from);
}

void check() {
    uintptr_t end = 0;
    for (int slot : s_order) {
        const Model& m = s_model[slot];
        auto addr = reinterpret_cast<uintptr_t>(s_ptr[slot]);
        if (addr % m.align != 0 || addr < end) __builtin_trap();
        if (mem_GetSize(&s_ptr[slot]) != m.bytes.size()) __builtin_trap();
        if (!m.bytes.empty() && std::memcmp(s_ptr[slot], m.bytes.data(), m.bytes.size()) != 0) __builtin_trap();
        end = addr + m.bytes.size();
    }
}

void run(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
        int slot = data[i] % kSlots;
        uint8_t op = data[i + 1] % 6;
        uint32_t arg = uint32_t(data[i + 2]) | uint32_t(data[i + 3]) << 8;
        Model& m = s_model[slot];
        switch (op) {
        case 0:   // allocate
        case 1:
            if (m.live) break;
            m.align = 4u << (arg & 3);
            m.bytes.assign((arg >> 2) & 0xFFF, 0);
            mem_AllocChunk(&s_ptr[slot], uint32_t(m.bytes.size()), m.align, mem_Tag("fuzz"),
                           MEM_MUSTSUCCEED | (op == 1 ? MEM_UNMOVABLE : 0));
            m.live = true;
            s_order.push_back(slot);
            fill(slot, 0, data[i + 2]);
            break;
        case 2:   // free
            if (!m.live) break;
            mem_Free(&s_ptr[slot]);
            m.live = false;
            std::erase(s_order, slot);
            break;
        case 3: {   // resize, contents kept up to the smaller size
            if (!m.live) break;
            // now and then a size that cannot fit, for the out-of-memory path
            uint32_t size = (arg & 0xF000) == 0xF000 ? kArenaSize + (arg & 0xFFF) : arg & 0x3FFF;
            uint32_t old = uint32_t(m.bytes.size());
            mem_Resize(&s_ptr[slot], size);
            m.bytes.resize(size);
            if (size > old) fill(slot, old, data[i + 3]);
            break;
        }
        case 4:
            if (m.live) mem_Lock(&s_ptr[slot]);
            break;
        case 5:
            if (m.live) mem_Unlock(&s_ptr[slot]);
            break;
        }
        check();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    fuzz_Run([&] {
        mem_ResetForTest();
        for (int s = 0; s < kSlots; ++s) {
            s_ptr[s] = nullptr;
            s_model[s] = Model{};
        }
        s_order.clear();
        run(data, size);
    });
    return 0;
}
