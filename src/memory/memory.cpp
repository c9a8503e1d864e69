// Memory manager: one arena of packed, movable chunks reached through registered memory pointers.
#include "memory/memory.h"

#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "sys/dump.h"
#include "sys/system.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZMX_POISON_ARENA 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZMX_POISON_ARENA 1
#endif
#endif
#ifdef ZMX_POISON_ARENA
#include <sanitizer/asan_interface.h>
#endif

namespace {
constexpr uint32_t kTouchSize = 8388608;   // the first 8 MiB are committed before playback
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kMinAlign = 4;

constexpr const char* kOutOfMemory =
    "MEMMGR: Not enough Hard Drive Swapfile Space or Not enough free Memory\r\n\r\n";
constexpr const char* kOverMaxPointers = "MEMMGR: Over maximum number of pointers\r\n";
constexpr const char* kUndefinedPointer = "MEMMGR: Undefined Memory pointer\r\n";
constexpr const char* kCorruptedPointer = "MEMMGR: Memory Pointer corrupted\r\n";
constexpr const char* kBadParameter = "MEMMGR: Bad Memory Manager parameter\r\n";
constexpr const char* kPointerInUse = "MEMMGR: Memory Pointer already in use\r\n";
constexpr const char* kUnmovableBlocking = "MEMMGR: Unmovable Chunk blocking resize\r\n";

constexpr const char* kDumpOpenFailed = "Memory Dump file could not be opened.";
constexpr const char* kDumpOpenCaption = "MemMgr mem_DumpInfoToFile";

struct Entry {
    MemPtr* pointer;
    uint32_t size;
    uint8_t* address;
    uint32_t align;
    uint32_t type;
    uint8_t flags;
};

constexpr std::array<Entry, kMaxChunks> freshTable() {
    std::array<Entry, kMaxChunks> t{};
    for (Entry& e : t) e.type = mem_Tag("NULL");
    return t;
}
// built once at compile time: a reset copies it instead of tagging every entry again
constexpr std::array<Entry, kMaxChunks> kFreshTable = freshTable();

struct Memory {
    uint8_t* base = nullptr;
    uint32_t size = kArenaSize;
    uint8_t* end = nullptr;
    uint8_t* top = nullptr;   // null until the manager is first initialised
    uint8_t* used = nullptr;  // the highest top so far: above it the arena was never handed out
    uint32_t count = 0;
    std::array<Entry, kMaxChunks> table = kFreshTable;
    std::array<uint8_t*, kMaxChunks> placed{};   // new addresses worked out by a resize
} s_mem;

bool s_keepArena = false;   // set by harnesses that run the engine many times in one process

uint8_t* alignUp(uint8_t* p, uint32_t align) {
    auto a = uintptr_t(align);
    return reinterpret_cast<uint8_t*>((uintptr_t(p) + a - 1) & ~(a - 1));
}

bool unmovable(const Entry& e) { return (e.flags & MEM_UNMOVABLE) != 0; }

[[noreturn]] void outOfMemory() {
    mem_DumpInfoToFile();
    sys_FatalError(kOutOfMemory);
}

// step V: the entry of a registered memory pointer that still holds its chunk's address
uint32_t validate(MemPtr* mp) {
    for (uint32_t i = 0; i < s_mem.count; ++i) {
        if (s_mem.table[i].pointer != mp) continue;
        if (static_cast<uint8_t*>(*mp) != s_mem.table[i].address) sys_FatalError(kCorruptedPointer);
        return i;
    }
    sys_FatalError(kUndefinedPointer);
}

uint8_t* previousEnd(uint32_t i) {
    if (i == 0) return s_mem.base;
    const Entry& p = s_mem.table[i - 1];
    return p.address + p.size;
}

void place(Entry& e, uint8_t* at) {
    e.address = at;
    *e.pointer = at;
}

// Under AddressSanitizer the arena outside the live chunks is poisoned, so that a read or write
// past the end of a chunk is reported as it would be past a heap block of its own. An operation
// opens the part of the arena it moves chunks in, then shades it again.
void openArena(uint8_t* from, uint8_t* to) {
#ifdef ZMX_POISON_ARENA
    if (to > from) ASAN_UNPOISON_MEMORY_REGION(from, size_t(to - from));
#else
    (void)from, (void)to;
#endif
}

void shadeArena(uint8_t* from, uint8_t* to) {
    s_mem.used = std::max(s_mem.used, s_mem.top);
#ifdef ZMX_POISON_ARENA
    if (to <= from) return;
    ASAN_POISON_MEMORY_REGION(from, size_t(to - from));
    for (uint32_t i = 0; i < s_mem.count; ++i) {
        const Entry& e = s_mem.table[i];
        if (e.address + e.size > from && e.address < to) ASAN_UNPOISON_MEMORY_REGION(e.address, e.size);
    }
#else
    (void)from, (void)to;
#endif
}
}

bool mem_SetupArena() {
    if (!s_mem.base) {
        auto* block = static_cast<uint8_t*>(std::malloc(kArenaSize));
        if (!block) return false;
        s_mem.base = block;
        s_mem.size = kArenaSize;
        s_mem.end = block + kArenaSize;
        // pages are committed once, when the arena is obtained
        uint32_t touch = s_mem.size < kTouchSize ? s_mem.size : kTouchSize;
        for (uint32_t off = 0; off + sizeof(uint32_t) <= touch; off += kPageSize) {
            uint32_t zero = 0;
            std::memcpy(s_mem.base + off, &zero, sizeof zero);
        }
        s_mem.top = s_mem.used = s_mem.end;   // so that mem_Init shades all of it
    }
    mem_Init();
    return true;
}

void mem_ReleaseArena() {
    if (s_keepArena) {
        mem_Init();
        return;
    }
    openArena(s_mem.base, s_mem.end);
    std::free(s_mem.base);
    s_mem.base = s_mem.end = s_mem.top = s_mem.used = nullptr;
    s_mem.count = 0;
}

void mem_Init() {
    uint8_t* used = std::max(s_mem.used, s_mem.top);
    s_mem.top = s_mem.used = s_mem.base;
    s_mem.count = 0;
    shadeArena(s_mem.base, used);
}

void* mem_AllocChunk(MemPtr* mp, uint32_t size, uint32_t align, uint32_t type, uint32_t flags) {
    // tools and tests may allocate before any start-up has obtained the arena
    if (!s_mem.top && !mem_SetupArena()) sys_FatalError(kOutOfMemory);
    if (align < kMinAlign) sys_FatalError(kBadParameter);
    for (uint32_t i = 0; i < s_mem.count; ++i)
        if (s_mem.table[i].pointer == mp) sys_FatalError(kPointerInUse);
    if (s_mem.count == kMaxChunks) sys_FatalError(kOverMaxPointers);

    Entry& e = s_mem.table[s_mem.count];
    e = Entry{mp, size, nullptr, align, type, uint8_t(flags)};
    uint8_t* a = alignUp(s_mem.top, align);
    if (a >= s_mem.end || uint32_t(s_mem.end - a) <= size) outOfMemory();
    uint8_t* from = s_mem.top;
    s_mem.top = a + size;
    place(e, a);
    ++s_mem.count;
    shadeArena(from, s_mem.top);
    return a;
}

void* mem_Resize(MemPtr* mp, uint32_t newSize) {
    uint32_t i = validate(mp);
    Entry& chunk = s_mem.table[i];
    uint8_t* oldEnd = chunk.address + chunk.size;
    if (uint32_t(s_mem.end - chunk.address) <= newSize) outOfMemory();
    if (newSize == chunk.size) return oldEnd;

    // work out every new place first, so that a refused resize leaves the table as it was
    uint8_t* top = chunk.address + newSize;
    for (uint32_t j = i + 1; j < s_mem.count; ++j) {
        const Entry& e = s_mem.table[j];
        uint8_t* at = alignUp(top, e.align);
        if (at != e.address && unmovable(e)) {
            if (e.address < at) sys_FatalError(kUnmovableBlocking);
            at = e.address;   // the gap in front of it takes up the change
        }
        s_mem.placed[j] = at;
        if (at >= s_mem.end || uint32_t(s_mem.end - at) <= e.size) outOfMemory();
        top = at + e.size;
    }

    uint8_t* from = chunk.address;
    uint8_t* to = std::max(top, s_mem.top);
    openArena(from, to);
    chunk.size = newSize;
    s_mem.top = top;
    // chunks moving up go newest first and chunks moving down oldest first, so that no copy
    // lands on contents that have not moved yet
    for (uint32_t j = s_mem.count; j-- > i + 1;) {
        Entry& e = s_mem.table[j];
        if (s_mem.placed[j] <= e.address) continue;
        std::memmove(s_mem.placed[j], e.address, e.size);
        place(e, s_mem.placed[j]);
    }
    for (uint32_t j = i + 1; j < s_mem.count; ++j) {
        Entry& e = s_mem.table[j];
        if (s_mem.placed[j] >= e.address) continue;
        std::memmove(s_mem.placed[j], e.address, e.size);
        place(e, s_mem.placed[j]);
    }
    shadeArena(from, to);
    return oldEnd;
}

void mem_Free(MemPtr* mp) {
    if (!*mp) return;
    uint32_t i = validate(mp);
    uint8_t* from = previousEnd(i);
    uint8_t* to = s_mem.top;
    openArena(from, to);
    s_mem.top = from;
    *mp = nullptr;
    --s_mem.count;
    for (uint32_t j = i; j < s_mem.count; ++j) {
        Entry& e = s_mem.table[j];
        e = s_mem.table[j + 1];
        uint8_t* at = alignUp(s_mem.top, e.align);
        if (at != e.address && unmovable(e)) at = e.address;   // a gap stays in front of it
        if (at != e.address) std::memmove(at, e.address, e.size);
        place(e, at);
        s_mem.top = at + e.size;
    }
    shadeArena(from, to);
}

void mem_FreeAll() {
    // an entry whose memory pointer holds null is passed over, as mem_Free does
    for (uint32_t i = s_mem.count; i-- > 0;) mem_Free(s_mem.table[i].pointer);
}

uint32_t mem_GetSize(MemPtr* mp) { return s_mem.table[validate(mp)].size; }
void mem_Lock(MemPtr* mp) { s_mem.table[validate(mp)].flags |= MEM_UNMOVABLE; }
void mem_Unlock(MemPtr* mp) { s_mem.table[validate(mp)].flags &= uint8_t(~MEM_UNMOVABLE); }

void mem_DumpInfoToFile() {
    int fd = dump_Open(dump_FileName());
    if (fd < 0) {
        plat().dialogs->messageBox(kDumpOpenCaption, kDumpOpenFailed);
        return;
    }
    dump_Printf(fd, "Memory Dump for %s\n\n", kTitle);
    dump_Printf(fd, "Base Memory: %08lx\n", (unsigned long)uintptr_t(s_mem.base));
    dump_Printf(fd, "Last Memory: %08lx\n", (unsigned long)uintptr_t(s_mem.end));
    dump_Printf(fd, "Memory Size: %08lx\n\n", (unsigned long)s_mem.size);
    if (s_mem.count == 0) {
        dump_Printf(fd, "No Active Memory\n");
    } else {
        dump_Printf(fd, "Chunk #   Pointer   Size      Address   Align     Type \n");
        for (uint32_t i = 0; i < s_mem.count; ++i) {
            const Entry& e = s_mem.table[i];
            char tag[5];
            dump_TagText(e.type, tag);
            dump_Printf(fd, "%08lx  %08lx  %08lx  %08lx  %08lx  %s\n", (unsigned long)i,
                        (unsigned long)uintptr_t(e.pointer), (unsigned long)e.size,
                        (unsigned long)uintptr_t(e.address), (unsigned long)e.align, tag);
        }
    }
    dump_Close(fd);
}

uint32_t mem_FreeBytes() { return s_mem.base ? uint32_t(s_mem.end - s_mem.top) : 0; }

void mem_ResetForTest() {
    uint8_t* kept = s_keepArena ? s_mem.base : nullptr;
    mem_ReleaseArena();
    s_mem = Memory{};
    if (kept) {
        s_mem.base = kept;
        s_mem.end = kept + kArenaSize;
        s_mem.top = s_mem.used = kept;   // the release above shaded the kept arena
        mem_Init();
    }
}

void mem_KeepArena(bool keep) { s_keepArena = keep; }
