// A file read through a reader handle of the file layer (a descriptor), at any offset: the bytes
// for a chunk walk and for a reader of its own.
#pragma once

#include "files/file.h"
#include "video/chunks.h"
#include "video/reader.h"

#include <cstdint>

class HandleSource final : public ReaderSource, public ChunkSource {
public:
    explicit HandleSource(int32_t handle) : handle_(handle) {}
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override { return file_ReadAt(handle_, offset, out, count); }
    uint32_t read(uint8_t* out, uint32_t count) override {
        uint32_t got = readAt(position_, out, count);
        position_ += got;
        return got;
    }
    bool seekTo(uint64_t offset) override {
        position_ = offset;
        return true;
    }

private:
    int32_t handle_;
    uint64_t position_ = 0;
};
