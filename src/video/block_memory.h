// A reader's memory of its own: the ring's 8 slots and the read buffer laid out as the memory
// arena lays out the chunks of the player's reader (each on 4 bytes after the one before, a pinned
// slot never moved, a resize that would move one refused, nothing past 24 MiB), so that a reader
// over it meets the arena's limits where the player meets them, as faults instead of fatal errors.
// The slots' bytes live in one block at their places (so that a pinned slot and the records the
// mixer plays from it stay put); the read buffer, which is never pinned, has a buffer of its own.
#pragma once

#include "video/audio_ring.h"

#include <cstdint>
#include <memory>
#include <vector>

class BlockMemory final : public ReaderMemory {
public:
    struct Chunk {
        uint32_t at = 0;      // offset in the arena it stands for
        uint32_t size = 0;
        bool held = false;
        bool pinned = false;
    };
    // where every chunk stands, in the order they were allocated
    struct Layout {
        Chunk chunks[kReaderChunks];
        uint32_t order[kReaderChunks] = {};
        uint32_t count = 0;
    };

    bool allocate(uint32_t chunk) override;
    bool resize(uint32_t chunk, uint32_t size) override;
    void release(uint32_t chunk) override;
    bool held(uint32_t chunk) override { return layout_.chunks[chunk].held; }
    uint8_t* address(uint32_t chunk) override;
    uint32_t size(uint32_t chunk) override { return layout_.chunks[chunk].size; }
    void pin(uint32_t chunk, bool pinned) override { layout_.chunks[chunk].pinned = pinned; }
    void* const* bufferHandle() override { return &bufferAddress_; }
    uint64_t bufferRoom() override;

    const Layout& layout() const { return layout_; }
    // the end of the highest slot: the slots' bytes lie below it
    uint32_t slotsTop() const;
    // the slots' bytes below slotsTop, for a snapshot; put back with the layout they were kept with
    void copySlots(std::vector<uint8_t>& out) const;
    void restore(const Layout& layout, const std::vector<uint8_t>& slots);
    // every chunk given back, the block kept where it is (records that a kept mixer points at
    // stay at their addresses)
    void clear();

private:
    uint32_t top() const;
    void ensureBlock();

    Layout layout_;
    std::unique_ptr<uint8_t[]> block_;   // the arena's bytes for the slots, made when one first holds any
    std::vector<uint8_t> buffer_;
    void* bufferAddress_ = nullptr;
};
