// Where a stream's bytes come from: a regular file, memory, read and seek callbacks, or bytes
// pushed as they come. Each gives the reader its bytes in order and, when it can, the walk its
// bytes at any offset.
#pragma once

#include "video/chunks.h"
#include "video/reader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class StreamSource : public ReaderSource, public ChunkSource {
public:
    // the source's size, when it is known (a file, memory, callbacks that tell it)
    bool sizeKnown = false;
    uint64_t size = 0;
    // bytes can be had at any offset (and the reader moved back)
    virtual bool seekable() const { return sizeKnown; }
};

// the reader's bytes in order from a source of bytes at any offset, a block at a time, so that a
// file of small chunks costs a read of the source per block, not per chunk
class BlockReads {
public:
    uint32_t read(ChunkSource& source, uint8_t* out, uint32_t count);
    void seekTo(uint64_t offset) { position_ = offset; }

private:
    std::vector<uint8_t> block_;
    uint64_t blockAt_ = 0;
    uint32_t blockBytes_ = 0;
    uint64_t position_ = 0;
};

// a regular file through its own descriptor (pread: the reader's place is kept here)
class FileSource final : public StreamSource {
public:
    ~FileSource() override;
    // opens without waiting; a FIFO, a device or a socket is refused. 0, or the error number
    // (EINVAL for a file that is not a regular one)
    int open(const char* path);
    uint32_t read(uint8_t* out, uint32_t count) override;
    bool seekTo(uint64_t offset) override;
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override;

private:
    int fd_ = -1;
    BlockReads reads_;
};

class MemorySource final : public StreamSource {
public:
    MemorySource(const uint8_t* data, size_t size);
    uint32_t read(uint8_t* out, uint32_t count) override;
    bool seekTo(uint64_t offset) override;
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override;

private:
    const uint8_t* data_;
    uint64_t position_ = 0;
};

// read and seek callbacks (the public zmx_io): one place, moved where each read needs it
struct IoCallbacks {
    int64_t (*read)(void* opaque, void* buffer, size_t size) = nullptr;
    int (*seek)(void* opaque, uint64_t offset) = nullptr;
    int64_t (*size)(void* opaque) = nullptr;
    void* opaque = nullptr;
};
class IoSource final : public StreamSource {
public:
    explicit IoSource(const IoCallbacks& io);
    uint32_t read(uint8_t* out, uint32_t count) override;
    bool seekTo(uint64_t offset) override;
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override;
    // up to count bytes at the callbacks' own place, whatever it is (a source read once)
    uint32_t readOn(uint8_t* out, uint32_t count);

private:
    bool moveTo(uint64_t offset);
    IoCallbacks io_;
    BlockReads reads_;           // where the reader stands
    uint64_t ioPosition_ = 0;    // where the callbacks stand
    bool ioKnown_ = true;
};

// bytes pushed as they come; the reader asks only for bytes that are there, or after the end
class PushSource final : public StreamSource {
public:
    void push(const uint8_t* data, size_t count);
    void end() { ended = true; }
    uint64_t available() const { return queued_; }
    // count bytes at offset of what waits, without taking them; false when fewer wait
    bool peek(uint64_t offset, uint8_t* out, uint32_t count) const;
    uint64_t pushed() const { return pushed_; }
    uint32_t read(uint8_t* out, uint32_t count) override;
    bool seekTo(uint64_t) override { return false; }
    uint32_t readAt(uint64_t, void*, uint32_t) override { return 0; }
    bool seekable() const override { return false; }
    bool ended = false;

private:
    std::deque<std::vector<uint8_t>> pieces_;
    size_t firstUsed_ = 0;       // bytes of the first piece already read
    uint64_t queued_ = 0;
    uint64_t pushed_ = 0;
};
