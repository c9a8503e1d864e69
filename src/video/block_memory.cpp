// A reader's memory of its own, laid out as the arena lays out the player's reader.
#include "video/block_memory.h"

#include "memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kEnd = kArenaSize;   // an arena of the player's size, all of it free at the start
constexpr uint32_t kAlign = 4;

uint64_t alignUp(uint64_t at) { return (at + kAlign - 1) & ~uint64_t(kAlign - 1); }

// a chunk of size at at fits below the end (the bound is strict, as the arena's)
bool fits(uint64_t at, uint64_t size) { return at < kEnd && kEnd - at > size; }
}  // namespace

uint32_t BlockMemory::top() const {
    if (layout_.count == 0) return 0;
    const Chunk& last = layout_.chunks[layout_.order[layout_.count - 1]];
    return last.at + last.size;
}

uint32_t BlockMemory::slotsTop() const {
    uint32_t t = 0;
    for (uint32_t i = 0; i < kAudioSlots; ++i)
        if (layout_.chunks[i].held) t = std::max(t, layout_.chunks[i].at + layout_.chunks[i].size);
    return t;
}

void BlockMemory::ensureBlock() {
    // the machine's memory runs out here as anywhere else (the library's boundary says so)
    if (!block_) block_.reset(new uint8_t[kArenaSize]);
}

uint8_t* BlockMemory::address(uint32_t chunk) {
    if (chunk == kReadBufferChunk) return static_cast<uint8_t*>(bufferAddress_);
    const Chunk& c = layout_.chunks[chunk];
    if (!block_) {
        // an empty slot has a place but no bytes: any address of its own does
        static uint8_t s_none[kAlign];
        return s_none;
    }
    return block_.get() + c.at;
}

bool BlockMemory::allocate(uint32_t chunk) {
    const uint64_t at = alignUp(top());
    if (!fits(at, 0)) {
        fault = AnimFault{};
        fault.kind = AnimFaultKind::OutOfMemory;
        return false;
    }
    Chunk& c = layout_.chunks[chunk];
    c = Chunk{uint32_t(at), 0, true, false};
    layout_.order[layout_.count++] = chunk;
    if (chunk == kReadBufferChunk) {
        buffer_.clear();
        bufferAddress_ = buffer_.data();
    }
    return true;
}

bool BlockMemory::resize(uint32_t chunk, uint32_t newSize) {
    Chunk& c = layout_.chunks[chunk];
    fault = AnimFault{};
    fault.kind = AnimFaultKind::OutOfMemory;
    if (!fits(c.at, newSize)) return false;
    if (newSize == c.size) return true;
    uint32_t i = 0;
    while (layout_.order[i] != chunk) ++i;
    // every new place first, so that a refused resize leaves the layout as it was
    uint32_t placed[kReaderChunks] = {};
    uint64_t t = uint64_t(c.at) + newSize;
    for (uint32_t j = i + 1; j < layout_.count; ++j) {
        const Chunk& e = layout_.chunks[layout_.order[j]];
        uint64_t at = alignUp(t);
        if (at != e.at && e.pinned) {
            if (e.at < at) {
                fault.kind = AnimFaultKind::Unmovable;
                fault.value = newSize;
                return false;
            }
            at = e.at;   // the gap in front of it takes up the change
        }
        if (!fits(at, e.size)) return false;
        placed[j] = uint32_t(at);
        t = at + e.size;
    }
    fault = AnimFault{};
    if (chunk != kReadBufferChunk && newSize > 0) ensureBlock();
    c.size = newSize;
    // the slots above move as the arena's chunks do, those moving up newest first and those moving
    // down oldest first; the read buffer's bytes are its own and stay as they are
    for (uint32_t j = layout_.count; j-- > i + 1;) {
        Chunk& e = layout_.chunks[layout_.order[j]];
        if (placed[j] <= e.at) continue;
        if (block_ && layout_.order[j] != kReadBufferChunk) std::memmove(block_.get() + placed[j], block_.get() + e.at, e.size);
        e.at = placed[j];
    }
    for (uint32_t j = i + 1; j < layout_.count; ++j) {
        Chunk& e = layout_.chunks[layout_.order[j]];
        if (placed[j] >= e.at) continue;
        if (block_ && layout_.order[j] != kReadBufferChunk) std::memmove(block_.get() + placed[j], block_.get() + e.at, e.size);
        e.at = placed[j];
    }
    if (chunk == kReadBufferChunk) {
        buffer_.resize(newSize);
        bufferAddress_ = buffer_.data();
    }
    return true;
}

void BlockMemory::release(uint32_t chunk) {
    Chunk& c = layout_.chunks[chunk];
    if (!c.held) return;
    uint32_t i = 0;
    while (layout_.order[i] != chunk) ++i;
    uint64_t t = i == 0 ? 0 : layout_.chunks[layout_.order[i - 1]].at + layout_.chunks[layout_.order[i - 1]].size;
    c = Chunk{};
    --layout_.count;
    for (uint32_t j = i; j < layout_.count; ++j) {
        layout_.order[j] = layout_.order[j + 1];
        Chunk& e = layout_.chunks[layout_.order[j]];
        uint64_t at = alignUp(t);
        if (at != e.at && e.pinned) at = e.at;   // a gap stays in front of it
        if (at != e.at && block_ && layout_.order[j] != kReadBufferChunk)
            std::memmove(block_.get() + at, block_.get() + e.at, e.size);
        e.at = uint32_t(at);
        t = at + e.size;
    }
    if (chunk == kReadBufferChunk) {
        std::vector<uint8_t>().swap(buffer_);
        bufferAddress_ = nullptr;
    }
}

uint64_t BlockMemory::bufferRoom() {
    return uint64_t(layout_.chunks[kReadBufferChunk].size) + (kEnd - top());
}

void BlockMemory::copySlots(std::vector<uint8_t>& out) const {
    const uint32_t n = block_ ? slotsTop() : 0;
    out.assign(block_.get(), block_.get() + n);
}

void BlockMemory::restore(const Layout& layout, const std::vector<uint8_t>& slots) {
    layout_ = layout;
    // the read buffer's bytes are not kept: the reader reads them again from the file
    buffer_.resize(layout_.chunks[kReadBufferChunk].size);
    bufferAddress_ = buffer_.data();
    if (!slots.empty()) {
        ensureBlock();
        std::memcpy(block_.get(), slots.data(), slots.size());
    }
}

void BlockMemory::clear() {
    layout_ = Layout{};
    std::vector<uint8_t>().swap(buffer_);
    bufferAddress_ = nullptr;
}
