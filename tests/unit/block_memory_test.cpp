// A reader's memory of its own lays its chunks out as the memory arena lays out the player's
// reader: the same places after every resize, pin, unpin and free, and a refusal where the arena
// stops the program, with the arena's message.
#include "engine_reset.h"
#include "paths.h"
#include "memory/memory.h"
#include "sys/dump.h"
#include "video/block_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
struct Op {
    enum Kind { Resize, Pin, Unpin, Release } kind;
    uint32_t chunk;   // 0 to 7 the slots, 8 the read buffer
    uint32_t size = 0;
};

// the chunks of the player's reader in the arena, in the order the open allocates them
struct Arena {
    MemPtr chunks[kReaderChunks] = {};
    Arena() {
        for (MemPtr& c : chunks) mem_AllocChunk(&c, 0, 4, 0, MEM_MUSTSUCCEED);
    }
    void apply(const Op& op) {
        switch (op.kind) {
        case Op::Resize: mem_Resize(&chunks[op.chunk], op.size); break;
        case Op::Pin: mem_Lock(&chunks[op.chunk]); break;
        case Op::Unpin: mem_Unlock(&chunks[op.chunk]); break;
        case Op::Release: mem_Free(&chunks[op.chunk]); break;
        }
    }
    // each held chunk's place from the first byte the arena hands out, and its size
    std::vector<int64_t> places(const uint8_t* base) {
        std::vector<int64_t> p;
        for (MemPtr& c : chunks)
            p.push_back(c ? static_cast<const uint8_t*>(c) - base : -1), p.push_back(c ? mem_GetSize(&c) : 0);
        return p;
    }
};

struct Block {
    BlockMemory memory;
    Block() {
        for (uint32_t i = 0; i < kReaderChunks; ++i) EXPECT_TRUE(memory.allocate(i));
    }
    bool apply(const Op& op) {
        switch (op.kind) {
        case Op::Resize: return memory.resize(op.chunk, op.size);
        case Op::Pin: memory.pin(op.chunk, true); return true;
        case Op::Unpin: memory.pin(op.chunk, false); return true;
        case Op::Release: memory.release(op.chunk); return true;
        }
        return true;
    }
    std::vector<int64_t> places() {
        std::vector<int64_t> p;
        for (uint32_t i = 0; i < kReaderChunks; ++i) {
            const BlockMemory::Chunk& c = memory.layout().chunks[i];
            p.push_back(c.held ? int64_t(c.at) : -1), p.push_back(c.held ? c.size : 0);
        }
        return p;
    }
};

struct Case {
    const char* name;
    std::vector<Op> ops;
    const char* refusal = nullptr;   // the arena's message at the last operation, if it refuses it
};

std::vector<Case> Cases() {
    const uint32_t big = kArenaSize / 3;   // three of them do not fit
    return {
        {"slots filled in turn and the buffer grown and shrunk",
         {{Op::Resize, 0, 301}, {Op::Pin, 0}, {Op::Resize, 8, 5000}, {Op::Resize, 1, 17}, {Op::Pin, 1},
          {Op::Resize, 8, 8}, {Op::Resize, 2, 4096}, {Op::Pin, 2}}},
        {"a pinned slot keeps its place and its gap takes the shrink below it",
         {{Op::Resize, 0, 100}, {Op::Resize, 1, 100}, {Op::Pin, 1}, {Op::Resize, 0, 10}, {Op::Resize, 0, 98}}},
        {"unpinned, the slots above move down again",
         {{Op::Resize, 0, 100}, {Op::Resize, 1, 100}, {Op::Pin, 1}, {Op::Resize, 0, 10}, {Op::Unpin, 1},
          {Op::Resize, 0, 11}}},
        {"the ring freed slot 7 first, then the buffer",
         {{Op::Resize, 3, 999}, {Op::Pin, 3}, {Op::Resize, 8, 77}, {Op::Release, 7}, {Op::Release, 6},
          {Op::Release, 3}, {Op::Release, 8}}},
        {"a slot that would move a pinned one up is refused",
         {{Op::Resize, 0, 100}, {Op::Resize, 1, 100}, {Op::Pin, 1}, {Op::Resize, 0, 101}},
         "MEMMGR: Unmovable Chunk blocking resize"},
        {"the slots and the buffer beyond the arena are refused",
         {{Op::Resize, 0, big}, {Op::Resize, 1, big}, {Op::Resize, 8, big}},
         "MEMMGR: Not enough Hard Drive Swapfile Space or Not enough free Memory"},
        {"a chunk that would end on the arena's end is refused (the bound is strict)",
         {{Op::Resize, 8, kArenaSize - 1}, {Op::Resize, 8, kArenaSize}},
         "MEMMGR: Not enough Hard Drive Swapfile Space or Not enough free Memory"},
    };
}

struct BlockMemoryTest : testing::Test {
    std::string dumpPath;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine({.arena = true}));
        // the arena's refusal of memory writes its dump first: into this test's own folder
        dumpPath = test_TempDir() + "/SYSDUMP.TXT";
        dump_SetFileName(dumpPath.c_str());
    }
    void TearDown() override { mem_ResetForTest(); }
};

TEST_F(BlockMemoryTest, ChunksStandWhereTheArenaPutsThemAndAreRefusedWhereItStops) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        mem_Init();
        Arena arena;
        const uint8_t* base = static_cast<const uint8_t*>(arena.chunks[0]);
        Block block;
        ASSERT_EQ(block.places(), arena.places(base)) << "as allocated";
        const size_t last = c.ops.size() - 1;
        for (size_t i = 0; i < c.ops.size(); ++i) {
            SCOPED_TRACE("operation " + std::to_string(i));
            if (c.refusal && i == last) {
                EXPECT_FALSE(block.apply(c.ops[i]));
                const AnimFaultKind kind = std::string(c.refusal).find("Unmovable") != std::string::npos
                                               ? AnimFaultKind::Unmovable
                                               : AnimFaultKind::OutOfMemory;
                EXPECT_EQ(block.memory.fault.kind, kind);
                EXPECT_EQ(anim_FaultMessage(block.memory.fault).rfind(c.refusal, 0), 0u);
                EXPECT_EXIT(arena.apply(c.ops[i]), testing::ExitedWithCode(1), c.refusal);
                break;
            }
            ASSERT_TRUE(block.apply(c.ops[i]));
            arena.apply(c.ops[i]);
            EXPECT_EQ(block.places(), arena.places(base));
        }
    }
}
}  // namespace
