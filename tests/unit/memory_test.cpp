// Memory manager: placement, packing, moves, limits, validation and the memory dump.
#include "engine_reset.h"
#include "memory/memory.h"
#include "platform/platform.h"
#include "sys/dump.h"
#include "sys/system.h"

#include "paths.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Passed to EXPECT_EXIT as a regular expression, which may match part of the output, so the line
// ending can be left off.
constexpr const char* kOutOfMemory =
    "ZMX Player: MEMMGR: Not enough Hard Drive Swapfile Space or Not enough free Memory";

// The manager remembers the address of each caller's MemPtr variable, and many tests register
// locals. The reset in TearDown keeps those registrations from carrying over into the next test.
// The dump goes to a temporary directory, where the dump tests read it back.
struct MemoryTest : testing::Test {
    std::string dumpPath;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        dumpPath = test_TempDir() + "/SYSDUMP.TXT";
        dump_SetFileName(dumpPath.c_str());
    }
    void TearDown() override { mem_ResetForTest(); }
};

uint8_t* at(MemPtr p) { return static_cast<uint8_t*>(p); }
uintptr_t addr(MemPtr p) { return reinterpret_cast<uintptr_t>(p); }

void fill(MemPtr p, uint32_t size, uint8_t seed) {
    // The step of 7 is odd, so the pattern repeats only after 256 bytes, and a chunk copied to a
    // place a few bytes off does not match. With seed 1 the bytes are 1, 8, 15 and so on.
    // Different seeds tell neighbouring chunks apart.
    for (uint32_t i = 0; i < size; ++i) at(p)[i] = uint8_t(seed + i * 7);
}

// true when the chunk still holds the pattern fill() wrote
bool intact(MemPtr p, uint32_t size, uint8_t seed) {
    for (uint32_t i = 0; i < size; ++i)
        if (at(p)[i] != uint8_t(seed + i * 7)) return false;
    return true;
}

// a chunk sits at the first address at or after `after` that suits its alignment
void expectPlacedAfter(MemPtr p, uintptr_t after, uint32_t align) {
    EXPECT_EQ(addr(p) % align, 0u);
    EXPECT_GE(addr(p), after);
    // The gap has to be smaller than the alignment, otherwise an earlier aligned address was free.
    // With `after` at 1005 and alignment 16, 1008 passes, while 1024 fails because it is 19 bytes
    // on.
    EXPECT_LT(addr(p) - after, align);
}


TEST_F(MemoryTest, ChunksFollowEachOtherAtTheirOwnAlignment) {
    struct Request {
        uint32_t size, align;
    };
    // Sizes of 0 are valid requests and still get an address. The mixed alignments force padding
    // in front of some chunks, and the size reported later is the one asked for, without that
    // padding.
    const Request requests[] = {{0, 4}, {5, 4}, {3, 16}, {0, 64}, {1, 4}, {100, 4096}, {7, 8}, {9, 4}};
    MemPtr p[std::size(requests)] = {};
    void* first = mem_AllocChunk(&p[0], requests[0].size, requests[0].align, 0, MEM_MUSTSUCCEED);
    EXPECT_EQ(first, p[0]);
    uintptr_t top = addr(p[0]);
    for (std::size_t i = 1; i < std::size(requests); ++i) {
        SCOPED_TRACE(i);
        void* a = mem_AllocChunk(&p[i], requests[i].size, requests[i].align, 0, MEM_MUSTSUCCEED);
        EXPECT_EQ(a, p[i]);
        expectPlacedAfter(p[i], top, requests[i].align);
        EXPECT_EQ(mem_GetSize(&p[i]), requests[i].size);
        // The next chunk is measured from the end of this one's contents, so padding belongs to
        // the chunk that needs the alignment.
        top = addr(p[i]) + requests[i].size;
    }
}

TEST_F(MemoryTest, BadAlignmentIsFatal) {
    for (uint32_t align : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(align);
        MemPtr p = nullptr;
        // Each alignment below 4 ends the process, so each is tried in a child. The exit code is 1
        // here, whereas script errors of the headless backend use 2.
        EXPECT_EXIT(mem_AllocChunk(&p, 8, align, 0, MEM_MUSTSUCCEED), testing::ExitedWithCode(1),
                    "ZMX Player: MEMMGR: Bad Memory Manager parameter\r\n");
    }
}

TEST_F(MemoryTest, FreeingTheOldestMovesTheOthersDownIntact) {
    MemPtr a = nullptr, b = nullptr, c = nullptr, d = nullptr;
    mem_AllocChunk(&a, 200, 4, 0, MEM_MUSTSUCCEED);   // more than any alignment below, so both others move
    mem_AllocChunk(&b, 1000, 16, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&c, 33, 64, 0, MEM_MUSTSUCCEED);
    fill(b, 1000, 1);
    fill(c, 33, 2);
    uintptr_t base = addr(a), oldB = addr(b), oldC = addr(c);

    // The manager writes the new addresses into the registered variables, so b and c are current
    // again after the call. An address copied out earlier, such as oldB, no longer points to the
    // chunk, and callers have to read the variable afresh.
    mem_Free(&a);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(addr(b), oldB);
    EXPECT_NE(addr(c), oldC);
    expectPlacedAfter(b, base, 16);
    expectPlacedAfter(c, addr(b) + 1000, 64);
    EXPECT_TRUE(intact(b, 1000, 1));
    EXPECT_TRUE(intact(c, 33, 2));
    EXPECT_EQ(mem_GetSize(&b), 1000u);
    // top follows the packed chunks
    mem_AllocChunk(&d, 1, 4, 0, MEM_MUSTSUCCEED);
    expectPlacedAfter(d, addr(c) + 33, 4);
}

TEST_F(MemoryTest, UnmovableChunkKeepsItsPlaceAndTheGapCloses) {
    MemPtr a = nullptr, b = nullptr, u = nullptr, c = nullptr;
    // All sizes and alignments are multiples of 4, so there is no padding and the places can be
    // compared exactly.
    mem_AllocChunk(&a, 64, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&b, 40, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&u, 20, 4, 0, MEM_MUSTSUCCEED | MEM_UNMOVABLE);
    mem_AllocChunk(&c, 30, 4, 0, MEM_MUSTSUCCEED);
    fill(b, 40, 3);
    fill(u, 20, 4);
    fill(c, 30, 5);
    uintptr_t base = addr(a), oldU = addr(u), oldC = addr(c);

    mem_Free(&a);   // b moves down, u stays with a gap in front, c stays packed behind u
    EXPECT_EQ(addr(b), base);
    EXPECT_EQ(addr(u), oldU);
    EXPECT_EQ(addr(c), oldC);
    EXPECT_TRUE(intact(b, 40, 3));
    EXPECT_TRUE(intact(u, 20, 4));

    // The gap in front of u grows from 64 to 104 bytes. Nothing is packed into it: c comes after u
    // in the table and stays behind it.
    mem_Free(&b);   // still in place
    EXPECT_EQ(addr(u), oldU);
    EXPECT_EQ(addr(c), oldC);
    EXPECT_TRUE(intact(c, 30, 5));
    EXPECT_TRUE(intact(u, 20, 4));
}

TEST_F(MemoryTest, FreeBelowAnUnmovableChunkPacksTheChunksAfterItBehindIt) {
    MemPtr a = nullptr, fixed = nullptr, b = nullptr, u = nullptr, c = nullptr;
    mem_AllocChunk(&a, 16, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&fixed, 8, 4, 0, MEM_MUSTSUCCEED | MEM_UNMOVABLE);
    mem_AllocChunk(&b, 48, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&u, 20, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&c, 30, 16, 0, MEM_MUSTSUCCEED);
    // Locking makes a chunk unmovable after it was allocated, with the same effect as
    // MEM_UNMOVABLE in the request.
    mem_Lock(&u);
    fill(u, 20, 6);
    fill(c, 30, 7);
    uintptr_t oldFixed = addr(fixed), oldU = addr(u), oldC = addr(c);

    mem_Free(&b);   // u stays: a gap opens between fixed and u
    EXPECT_EQ(addr(u), oldU);
    EXPECT_EQ(addr(c), oldC);
    // Unlocking moves nothing by itself. The 48-byte gap closes with the next operation that
    // packs, here the free of a, although a lies below the fixed chunk and the gap above it.
    mem_Unlock(&u);
    mem_Free(&a);   // fixed stays; u, movable again, and c pack behind it
    EXPECT_EQ(addr(fixed), oldFixed);
    EXPECT_EQ(addr(u), oldFixed + 8);
    expectPlacedAfter(c, addr(u) + 20, 16);
    EXPECT_TRUE(intact(u, 20, 6));
    EXPECT_TRUE(intact(c, 30, 7));
}

TEST_F(MemoryTest, ResizeMovesTheLaterChunksAndKeepsTheirContents) {
    struct Case {
        const char* name;
        uint32_t sizeB, sizeC;
        int delta;
    };
    // sizes below and above the distance moved, so that source and target overlap or not
    const Case cases[] = {
        {"grow_small", 2, 1, 3},     {"grow_large", 5000, 3001, 3},  {"grow_far", 100, 50, 70000},
        {"shrink_small", 2, 1, -3},  {"shrink_large", 5000, 3001, -3}, {"same", 300, 200, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The three pointers are new locals in each round, so the table is emptied before they are
        // registered.
        mem_ResetForTest();
        MemPtr a = nullptr, b = nullptr, c = nullptr;
        const uint32_t sizeA = 80000;
        mem_AllocChunk(&a, sizeA, 4, 0, MEM_MUSTSUCCEED);
        mem_AllocChunk(&b, k.sizeB, 16, 0, MEM_MUSTSUCCEED);
        mem_AllocChunk(&c, k.sizeC, 64, 0, MEM_MUSTSUCCEED);
        fill(a, sizeA, 8);
        fill(b, k.sizeB, 9);
        fill(c, k.sizeC, 10);
        uintptr_t oldA = addr(a), oldB = addr(b), oldC = addr(c);

        // The sum is formed in int so that a negative delta works: 80000 - 3 = 79997. If the base
        // is a multiple of 16, growing to 80003 instead puts b at offset 80016.
        uint32_t newSize = uint32_t(int(sizeA) + k.delta);
        void* r = mem_Resize(&a, newSize);
        // The return value goes by the old size even when the chunk shrinks, and then lies beyond
        // its new end. After growth it is where new contents can be appended.
        EXPECT_EQ(addr(r), oldA + sizeA);   // the first byte past the former contents
        EXPECT_EQ(addr(a), oldA);           // the chunk itself never moves
        EXPECT_EQ(mem_GetSize(&a), newSize);
        expectPlacedAfter(b, oldA + newSize, 16);
        expectPlacedAfter(c, addr(b) + k.sizeB, 64);
        if (k.delta == 0) {
            EXPECT_EQ(addr(b), oldB);
            EXPECT_EQ(addr(c), oldC);
        }
        // After a shrink the bytes past the new size no longer belong to a, so the comparison
        // stops there.
        EXPECT_TRUE(intact(a, k.delta < 0 ? newSize : sizeA, 8));
        EXPECT_TRUE(intact(b, k.sizeB, 9));
        EXPECT_TRUE(intact(c, k.sizeC, 10));
    }
}

TEST_F(MemoryTest, GrowthUpToTheGapBeforeAnUnmovableChunkIsAccepted) {
    MemPtr a = nullptr, x = nullptr, u = nullptr, c = nullptr;
    mem_AllocChunk(&a, 8, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&x, 24, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&u, 12, 4, 0, MEM_MUSTSUCCEED | MEM_UNMOVABLE);
    mem_AllocChunk(&c, 12, 4, 0, MEM_MUSTSUCCEED);
    fill(u, 12, 11);
    fill(c, 12, 12);
    uintptr_t oldU = addr(u), oldC = addr(c);
    mem_Free(&x);   // leaves a 24-byte gap in front of u

    // a ends at offset 32, exactly where u begins. One byte more, 8 + 25, would run into u and is
    // fatal; that attempt runs in a child process and leaves this arena unchanged.
    mem_Resize(&a, 8 + 24);   // fills the gap exactly
    EXPECT_EQ(addr(u), oldU);
    EXPECT_EQ(addr(c), oldC);
    mem_Resize(&a, 8 + 10);   // shrinking reopens the gap, u stays
    EXPECT_EQ(addr(u), oldU);
    EXPECT_TRUE(intact(u, 12, 11));
    EXPECT_TRUE(intact(c, 12, 12));
    EXPECT_EXIT(mem_Resize(&a, 8 + 25), testing::ExitedWithCode(1),
                "ZMX Player: MEMMGR: Unmovable Chunk blocking resize\r\n");
}

TEST_F(MemoryTest, UnmovableChunkRightBehindBlocksAnyGrowth) {
    MemPtr a = nullptr, u = nullptr;
    mem_AllocChunk(&a, 8, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&u, 4, 4, 0, MEM_MUSTSUCCEED);
    mem_Lock(&u);
    // u starts at offset 8, directly behind a, so a single byte of growth already has no room.
    EXPECT_EXIT(mem_Resize(&a, 9), testing::ExitedWithCode(1),
                "MEMMGR: Unmovable Chunk blocking resize");
}

TEST_F(MemoryTest, TheArenaEndIsAStrictBound) {
    MemPtr a = nullptr, b = nullptr;
    mem_AllocChunk(&a, 0, 4, 0, MEM_MUSTSUCCEED);
    mem_Free(&a);
    // a chunk at the base may reach up to one byte before the end, not onto it
    EXPECT_EXIT(mem_AllocChunk(&a, kArenaSize, 4, 0, MEM_MUSTSUCCEED), testing::ExitedWithCode(1),
                kOutOfMemory);
    // The largest chunk that fits. The next free address, rounded up to a multiple of 4, is the
    // arena's end itself, so even a chunk of size 0 is refused below.
    mem_AllocChunk(&a, kArenaSize - 1, 4, 0, MEM_MUSTSUCCEED);
    EXPECT_EXIT(mem_AllocChunk(&b, 0, 4, 0, MEM_MUSTSUCCEED), testing::ExitedWithCode(1),
                kOutOfMemory);
    mem_Free(&a);

    mem_AllocChunk(&a, 100, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&b, 104, 4, 0, MEM_MUSTSUCCEED);
    // the grown chunk itself would end on the end
    EXPECT_EXIT(mem_Resize(&a, kArenaSize), testing::ExitedWithCode(1), kOutOfMemory);
    // the grown chunk fits, but the one above it would end on the end
    EXPECT_EXIT(mem_Resize(&a, kArenaSize - 104), testing::ExitedWithCode(1), kOutOfMemory);
    // b needs 104 bytes above a. With a at kArenaSize - 104, b would end exactly on the end and
    // was refused above; 4 bytes less for a leave b ending 4 bytes before it, the nearest place
    // its alignment allows.
    mem_Resize(&a, kArenaSize - 108);
    EXPECT_EQ(addr(b) + 104, addr(a) + kArenaSize - 4);
}

TEST_F(MemoryTest, TwoThousandFortyEightChunksAndNoMore) {
    static MemPtr p[kMaxChunks + 1];
    // Chunks of size 0 use no arena space, so the limit reached is that of the table and not of
    // the memory.
    for (uint32_t i = 0; i < kMaxChunks; ++i) mem_AllocChunk(&p[i], 0, 4, 0, MEM_MUSTSUCCEED);
    EXPECT_EQ(mem_GetSize(&p[kMaxChunks - 1]), 0u);
    EXPECT_EXIT(mem_AllocChunk(&p[kMaxChunks], 0, 4, 0, MEM_MUSTSUCCEED),
                testing::ExitedWithCode(1), "ZMX Player: MEMMGR: Over maximum number of pointers\r\n");
    // Sets each registered variable back to null. The extra pointer was tried in a child process
    // and was never registered here, so it is null as well.
    mem_FreeAll();
    for (MemPtr q : p) EXPECT_EQ(q, nullptr);
    mem_AllocChunk(&p[0], 4, 4, 0, MEM_MUSTSUCCEED);   // the table is empty again
}

TEST_F(MemoryTest, BadMemoryPointersAreFatalInEveryOperation) {
    struct Op {
        const char* name;
        void (*run)(MemPtr*);
    };
    // Lambdas without captures convert to plain function pointers, which lets operations with
    // different return types share one signature.
    const Op ops[] = {
        {"free", [](MemPtr* p) { mem_Free(p); }},
        {"resize", [](MemPtr* p) { mem_Resize(p, 16); }},
        {"size", [](MemPtr* p) { mem_GetSize(p); }},
        {"lock", [](MemPtr* p) { mem_Lock(p); }},
        {"unlock", [](MemPtr* p) { mem_Unlock(p); }},
    };
    static MemPtr registered = nullptr, stranger = nullptr;
    static char elsewhere[8];
    mem_AllocChunk(&registered, 8, 4, 0, MEM_MUSTSUCCEED);
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // The variable is registered, but its value differs from the address on record. The change
        // is made in the child process, so the pointer is intact again for the next operation.
        EXPECT_EXIT(
            {
                registered = static_cast<uint8_t*>(registered) + 4;
                op.run(&registered);
            },
            testing::ExitedWithCode(1), "ZMX Player: MEMMGR: Memory Pointer corrupted\r\n");
        // Here the value is not the problem: the variable's own address is not in the table. It
        // has to hold something other than null, because mem_Free() returns early on null without
        // looking it up.
        EXPECT_EXIT(
            {
                stranger = elsewhere;
                op.run(&stranger);
            },
            testing::ExitedWithCode(1), "ZMX Player: MEMMGR: Undefined Memory pointer\r\n");
    }
}

TEST_F(MemoryTest, FreeOfNullDoesNothingEvenWhenUnregistered) {
    MemPtr never = nullptr, a = nullptr;
    mem_Free(&never);
    EXPECT_EQ(never, nullptr);
    mem_AllocChunk(&a, 8, 4, 0, MEM_MUSTSUCCEED);
    MemPtr keep = a;
    a = nullptr;
    mem_Free(&a);   // no validation when the pointer holds null; the chunk stays
    // The entry survived the free, and with the former address back in the variable it passes
    // validation again; otherwise mem_GetSize() would end the process.
    a = keep;
    EXPECT_EQ(mem_GetSize(&a), 8u);
}

TEST_F(MemoryTest, RegisteringAPointerTwiceIsFatalWhateverItHolds) {
    static MemPtr a = nullptr;
    mem_AllocChunk(&a, 8, 4, 0, MEM_MUSTSUCCEED);
    // Registration goes by the address of the variable. Setting it to null does not release its
    // entry, so a chunk has to be given back with mem_Free() before the variable is used again.
    for (bool holdsNull : {false, true}) {
        SCOPED_TRACE(holdsNull);
        EXPECT_EXIT(
            {
                if (holdsNull) a = nullptr;
                mem_AllocChunk(&a, 8, 4, 0, MEM_MUSTSUCCEED);
            },
            testing::ExitedWithCode(1), "ZMX Player: MEMMGR: Memory Pointer already in use\r\n");
    }
}

TEST_F(MemoryTest, FreeAllEmptiesTheTableNewestFirst) {
    MemPtr p[5] = {};
    for (MemPtr& q : p) mem_AllocChunk(&q, 10, 4, 0, MEM_MUSTSUCCEED);
    // A lock does not protect a chunk from mem_FreeAll(): p[2] is null afterwards like the others.
    mem_Lock(&p[2]);
    mem_FreeAll();
    for (MemPtr q : p) EXPECT_EQ(q, nullptr);
    MemPtr again = nullptr;
    mem_AllocChunk(&again, 1, 4, 0, MEM_MUSTSUCCEED);
    // The comma operator makes sure that the dump is written before the file is read.
    std::vector<std::string> l = test_Lines((mem_DumpInfoToFile(), test_ReadFile(dumpPath)));
    ASSERT_EQ(l.size(), 8u);   // heading and one entry
    EXPECT_EQ(l[7].substr(0, 10), "00000000  ");
}

std::string hex8(uintptr_t v) {
    char s[32];
    // Eight digits are a minimum: 7 prints as 00000007, and a larger address takes as many digits
    // as it needs. The dump is compared with this text, so both have to treat wide addresses
    // alike.
    std::snprintf(s, sizeof s, "%08lx", (unsigned long)v);
    return s;
}

TEST_F(MemoryTest, DumpWithNoChunkSaysSoAndHasNoHeading) {
    MemPtr a = nullptr;
    mem_AllocChunk(&a, 4, 4, 0, MEM_MUSTSUCCEED);
    // The first chunk of an empty arena stands at its base, and this is how the test learns the
    // address. The dump's last address is the base plus the arena size, one past the final byte.
    uintptr_t base = addr(a);
    mem_Free(&a);
    mem_DumpInfoToFile();
    EXPECT_EQ(test_ReadFile(dumpPath), "Memory Dump for ZMX Player\n\n"
                                  "Base Memory: " + hex8(base) + "\n"
                                  "Last Memory: " + hex8(base + kArenaSize) + "\n"
                                  "Memory Size: 01800000\n\n"
                                  "No Active Memory\n");
}

TEST_F(MemoryTest, DumpListsEveryChunkInTableOrder) {
    static MemPtr frame = nullptr, plain = nullptr, odd = nullptr;
    mem_AllocChunk(&frame, 0x12345, 16, mem_Tag("zmxb"), MEM_MUSTSUCCEED);
    mem_AllocChunk(&plain, 7, 4, 0, MEM_MUSTSUCCEED);
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // "b" is one. The two unprintable characters come out as dashes, and so does each position of
    // the tag 0 above.
    mem_AllocChunk(&odd, 0, 4096, mem_Tag("a\x01" "b\x1f"), MEM_MUSTSUCCEED);
    mem_DumpInfoToFile();
    std::vector<std::string> l = test_Lines(test_ReadFile(dumpPath));
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0], "Memory Dump for ZMX Player");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[5], "");
    EXPECT_EQ(l[6], "Chunk #   Pointer   Size      Address   Align     Type ");
    // The second column is the address of the MemPtr variable, and the fourth is that of the chunk
    // it points to.
    EXPECT_EQ(l[7], "00000000  " + hex8(uintptr_t(&frame)) + "  00012345  " + hex8(addr(frame)) +
                        "  00000010  zmxb");
    EXPECT_EQ(l[8], "00000001  " + hex8(uintptr_t(&plain)) + "  00000007  " + hex8(addr(plain)) +
                        "  00000004  ----");
    EXPECT_EQ(l[9], "00000002  " + hex8(uintptr_t(&odd)) + "  00000000  " + hex8(addr(odd)) +
                        "  00001000  a-b-");
}

TEST_F(MemoryTest, OutOfMemoryWritesTheDumpBeforeTheMessage) {
    MemPtr a = nullptr, b = nullptr;
    mem_AllocChunk(&a, 1000, 4, mem_Tag("zmxb"), MEM_MUSTSUCCEED);
    EXPECT_EXIT(mem_AllocChunk(&b, kArenaSize, 4, 0, MEM_MUSTSUCCEED), testing::ExitedWithCode(1),
                kOutOfMemory);
    // The child process wrote the file before it ended, so it can be read here. The refused
    // request has no entry: the dump shows chunk a alone, with its size of 1000 as 3e8.
    std::vector<std::string> l = test_Lines(test_ReadFile(dumpPath));
    ASSERT_EQ(l.size(), 8u);   // the table at the moment of failure: one chunk
    EXPECT_EQ(l[7], "00000000  " + hex8(uintptr_t(&a)) + "  000003e8  " + hex8(addr(a)) +
                        "  00000004  zmxb");

    // a dump that cannot be written is reported, and the fatal message still follows
    dump_SetFileName((test_TempDir() + "/no/such/dir/SYSDUMP.TXT").c_str());
    EXPECT_EXIT(mem_Resize(&a, kArenaSize), testing::ExitedWithCode(1),
                "MemMgr mem_DumpInfoToFile: Memory Dump file could not be opened.\n" +
                    std::string(kOutOfMemory));
}

TEST_F(MemoryTest, AllocatingWithoutStartUpObtainsTheArena) {
    mem_ReleaseArena();
    MemPtr a = nullptr;
    EXPECT_NE(mem_AllocChunk(&a, 16, 16, 0, MEM_MUSTSUCCEED), nullptr);
    EXPECT_EQ(addr(a) % 16, 0u);
    // The set-up drops the registration of a but does not change the variable, so its old address
    // is still there to compare with b.
    EXPECT_TRUE(mem_SetupArena());   // a second set-up keeps the arena and empties the table
    MemPtr b = nullptr;
    mem_AllocChunk(&b, 4, 4, 0, MEM_MUSTSUCCEED);
    EXPECT_EQ(addr(b), addr(a));
}
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own, while Clang is asked through __has_feature.
// A constant instead of conditional code keeps the test below compiled in all builds, and it skips
// itself where it does not apply.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// under AddressSanitizer the arena outside the chunks is poisoned: a read past a chunk is reported
// wherever the chunk stands, after it moved and after the chunk above it was freed
TEST_F(MemoryTest, ReadingPastAChunkIsReportedUnderTheAddressSanitizer) {
    if (!kAddressSanitizer) GTEST_SKIP() << "needs the sanitizer build";
    ASSERT_TRUE(mem_SetupArena());
    MemPtr a = nullptr, b = nullptr, c = nullptr;
    mem_AllocChunk(&a, 10, 4, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&b, 24, 16, 0, MEM_MUSTSUCCEED);
    mem_AllocChunk(&c, 8, 4, 0, MEM_MUSTSUCCEED);
    fill(b, 24, 3);
    // If the base is a multiple of 16, b goes from offset 16 to 48, and offsets 40 to 47 become
    // the gap that is read further down. c follows at 72, directly behind b's 24 bytes.
    mem_Resize(&a, 40);   // b and c move up
    mem_Free(&c);
    ASSERT_TRUE(intact(b, 24, 3));
    // Volatile keeps the compiler from dropping reads whose results are not used; without the
    // reads the sanitizer would have nothing to report.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < 24; ++i) sink = sink + at(b)[i];   // inside: fine
    EXPECT_DEATH(sink = at(b)[24], "AddressSanitizer");          // where c stood
    EXPECT_DEATH(sink = at(a)[40], "AddressSanitizer");          // the gap below b's alignment
    mem_Resize(&b, 4);
    EXPECT_DEATH(sink = at(b)[4], "AddressSanitizer");           // given back by the shrink
    // Saved beforehand because mem_Free() sets a to null, and the address is still needed for the
    // last read.
    uint8_t* freed = at(a);
    mem_Free(&b);
    mem_Free(&a);
    EXPECT_DEATH(sink = freed[0], "AddressSanitizer");           // the arena of no chunk at all
}
}
