// Where a stream's bytes come from.
#include "zmx_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Both the size of a buffered read and the size from which a read skips the buffer.
constexpr uint32_t kReadBlock = 65536;
}

// ---- reads in blocks ---------------------------------------------------------------------------

uint32_t BlockReads::read(ChunkSource& source, uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        // An empty block has no range to match, so the first call falls through to a fill. With a
        // block at 65,536 and position 70,000, the copy starts at byte 4,464.
        if (position_ >= blockAt_ && position_ < blockAt_ + blockBytes_) {
            const uint32_t at = uint32_t(position_ - blockAt_);
            const uint32_t n = std::min(count - done, blockBytes_ - at);
            std::memcpy(out + done, block_.data() + at, n);
            done += n;
            position_ += n;
            continue;
        }
        // a read as large as a block goes straight to the caller's memory
        if (count - done >= kReadBlock) {
            // The block is left as it was and stays usable, since it remembers its own offset.
            // readAt comes back short only at the end or on a failure, so there is nothing to loop
            // for.
            const uint32_t n = source.readAt(position_, out + done, count - done);
            done += n;
            position_ += n;
            break;
        }
        block_.resize(kReadBlock);
        blockAt_ = position_;
        blockBytes_ = source.readAt(position_, block_.data(), kReadBlock);
        // The block is now empty, so a later read asks the source again.
        if (blockBytes_ == 0) break;
    }
    return done;
}

// ---- a regular file ----------------------------------------------------------------------------

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

int FileSource::open(const char* path) {
    // the open never waits (a FIFO without a writer would block it for ever)
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    // ENXIO is what opening a socket gives; it becomes EINVAL, the number for anything that is not
    // a regular file.
    if (fd < 0) return errno == ENXIO ? EINVAL : errno;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so when fstat fails this test still reads defined values and gives
        // EINVAL.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return why;
    }
    // Set only once the checks have passed: a refused file leaves -1, and the destructor has
    // nothing to close.
    fd_ = fd;
    sizeKnown = true;
    size = uint64_t(st.st_size);
    return 0;
}

uint32_t FileSource::readAt(uint64_t offset, void* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own position alone, so walking the chunks does not disturb
        // the reader's place. The loop gathers partial reads.
        ssize_t n = ::pread(fd_, static_cast<char*>(out) + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Tells an error from the end of the file, as both end in a short count.
        if (n < 0) failed = true;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t FileSource::read(uint8_t* out, uint32_t count) { return reads_.read(*this, out, count); }

bool FileSource::seekTo(uint64_t offset) {
    // Only the place moves; an offset past the end shows up as a read of no bytes.
    reads_.seekTo(offset);
    return true;
}

// ---- memory ------------------------------------------------------------------------------------

MemorySource::MemorySource(const uint8_t* data, size_t bytes) : data_(data) {
    sizeKnown = true;
    size = bytes;
}

uint32_t MemorySource::readAt(uint64_t offset, void* out, uint32_t count) {
    // Tested before the subtraction below, which would wrap otherwise. With size 10, offset 8 and
    // count 5, two bytes are copied.
    if (offset >= size) return 0;
    uint32_t n = uint32_t(std::min<uint64_t>(count, size - offset));
    if (n != 0) std::memcpy(out, data_ + offset, n);
    return n;
}

uint32_t MemorySource::read(uint8_t* out, uint32_t count) {
    uint32_t got = readAt(position_, out, count);
    position_ += got;
    return got;
}

bool MemorySource::seekTo(uint64_t offset) {
    position_ = offset;
    return true;
}

// ---- callbacks ---------------------------------------------------------------------------------

IoSource::IoSource(const IoCallbacks& io) : io_(io) {
    // The size is asked for only when seeking is possible; -1 makes the source not seekable, and
    // ZmxStream then reads it once in order.
    int64_t n = io_.seek && io_.size ? io_.size(io_.opaque) : -1;
    sizeKnown = n >= 0;
    size = n >= 0 ? uint64_t(n) : 0;
}

bool IoSource::moveTo(uint64_t offset) {
    // Reads that follow one another make no seek call. The callbacks are taken to stand at offset
    // 0 when the source is made.
    if (ioKnown_ && ioPosition_ == offset) return true;
    if (!io_.seek || io_.seek(io_.opaque, offset) != 0) return false;
    ioPosition_ = offset;
    ioKnown_ = true;
    return true;
}

uint32_t IoSource::readOn(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        int64_t n = io_.read(io_.opaque, out + done, count - done);
        if (n < 0) failed = true;
        if (n <= 0) break;
        // Keeps done within count even if the callback claims more than it was asked for: 120
        // claimed of 100 counts as 100.
        done += uint32_t(std::min<int64_t>(n, count - done));
    }
    ioPosition_ += done;
    return done;
}

uint32_t IoSource::readAt(uint64_t offset, void* out, uint32_t count) {
    if (!moveTo(offset)) {
        // A failed seek counts as a failed read, so it is not mistaken for the end.
        failed = true;
        return 0;
    }
    return readOn(static_cast<uint8_t*>(out), count);
}

uint32_t IoSource::read(uint8_t* out, uint32_t count) { return reads_.read(*this, out, count); }

bool IoSource::seekTo(uint64_t offset) {
    // The callbacks are not moved yet; moveTo does that when the next block is filled.
    reads_.seekTo(offset);
    return io_.seek != nullptr;
}

// ---- pushed bytes ------------------------------------------------------------------------------

void PushSource::push(const uint8_t* data, size_t count) {
    // ensureBytes pushes zero bytes when its source ends; that must add no piece.
    if (count == 0) return;
    pieces_.emplace_back(data, data + count);
    queued_ += count;
    // Never falls, unlike queued_: it becomes the file's size once the stream ends.
    pushed_ += count;
}

uint32_t PushSource::read(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count && !pieces_.empty()) {
        std::vector<uint8_t>& first = pieces_.front();
        size_t n = std::min<size_t>(count - done, first.size() - firstUsed_);
        std::memcpy(out + done, first.data() + firstUsed_, n);
        done += uint32_t(n);
        firstUsed_ += n;
        // A used-up piece is freed at once. Reading 15 bytes from pieces of 10 and 20 drops the
        // first and leaves firstUsed_ at 5.
        if (firstUsed_ == first.size()) {
            pieces_.pop_front();
            firstUsed_ = 0;
        }
    }
    queued_ -= done;
    return done;
}

bool PushSource::peek(uint64_t offset, uint8_t* out, uint32_t count) const {
    if (offset + count > queued_) return false;
    // Counted from the start of the first piece, read bytes included: with 4 bytes used and offset
    // 8, skip is 12, which is byte 2 of the second piece when the first holds 10.
    uint64_t skip = offset + firstUsed_;
    uint32_t done = 0;
    for (const std::vector<uint8_t>& piece : pieces_) {
        if (done == count) break;
        if (skip >= piece.size()) {
            skip -= piece.size();
            continue;
        }
        size_t n = std::min<size_t>(count - done, piece.size() - size_t(skip));
        std::memcpy(out + done, piece.data() + skip, n);
        done += uint32_t(n);
        skip = 0;
    }
    return done == count;
}
