// ZMX writer of the encoder.
#include "encode/encode_zmx.h"

#include "video/chunks.h"

#include <algorithm>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint32_t kEnvelope = kEnvelopeSize;
constexpr uint32_t kHeaderPayload = kHeaderMinLength - kEnvelopeSize;   // width, height, extra, interval, version
constexpr size_t kCopyPiece = 1 << 16;

// the temporary file that an interrupt must not leave behind (one output at a time)
char s_pendingTemp[4096];

// every signal whose default action ends the process and that a handler may catch
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};

void zmxOut_OnSignal(int signal) {
    if (s_pendingTemp[0]) unlink(s_pendingTemp);
    _exit(128 + signal);
}

void zmxOut_CatchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = zmxOut_OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old {};
        // a signal the caller chose to ignore (nohup, a SIGPIPE ignored by the shell) stays ignored
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

void zmxOut_Write(ZmxOut& out, const void* data, size_t size) {
    if (size == 0 || out.failed) return;
    if (std::fwrite(data, 1, size, out.file) != size) out.failed = true;
    out.bytes += size;
}
}

bool zmxOut_Open(ZmxOut& out, const std::string& path, std::string& error) {
    out = ZmxOut{};
    out.path = path;
    std::string pattern = path + ".partXXXXXX";
    // the handlers are in place and the ending signals held off while the file is made and its
    // name noted: a signal then comes only once the handler knows what to remove
    zmxOut_CatchEndingSignals();
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s : kEndingSignals) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &before);
    int fd = mkstemp(pattern.data());
    if (fd >= 0 && pattern.size() < sizeof s_pendingTemp) std::memcpy(s_pendingTemp, pattern.c_str(), pattern.size() + 1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    out.tempPath = pattern;
    // the temporary file gets the mode of the file it replaces, or the one a new file would have
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(fd, existing.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        close(fd);
        unlink(out.tempPath.c_str());
        s_pendingTemp[0] = 0;
        error = "cannot write " + out.tempPath;
        return false;
    }
    return true;
}

namespace {
// the file appended to, at any offset
class AppendSource final : public ChunkSource {
public:
    explicit AppendSource(int fd) : fd_(fd) {}
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override {
        uint32_t done = 0;
        while (done < count) {
            ssize_t n = pread(fd_, static_cast<char*>(out) + done, count - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += uint32_t(n);
        }
        return done;
    }

private:
    int fd_;
};
}  // namespace

bool zmxOut_CopyExisting(ZmxOut& out, ZmxTail& tail, std::string& error) {
    FILE* in = std::fopen(out.path.c_str(), "rb");
    struct stat st {};
    if (!in || fstat(fileno(in), &st) != 0) {
        error = "cannot open " + out.path + " to append to it: " + std::strerror(errno);
        if (in) std::fclose(in);
        return false;
    }
    tail = ZmxTail{};
    const uint64_t size = uint64_t(st.st_size);
    AppendSource source(fileno(in));
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, source, size);
    std::string buffer(kCopyPiece, '\0');
    bool ok = true;
    const std::string bad = " is not a ZMX file that can be appended to (bad chunk ";
    for (;;) {
        const uint64_t at = walk->at;
        WalkedChunk c;
        AnimFault fault;
        const WalkStep step = at < size && size - at < kEnvelope ? WalkStep::Fault : chunk_Next(*walk, c, fault);
        if (step == WalkStep::End) break;
        const bool first = tail.chunks == 0;
        if (step == WalkStep::ReadFailed) {
            error = "cannot read " + out.path;
        } else if (step == WalkStep::Fault && fault.kind == AnimFaultKind::PastEnd &&
                   !(c.token == kTokenHeader && c.length >= kHeaderMinLength && size - at < kHeaderMinLength)) {
            error = out.path + " ends inside chunk " + std::to_string(tail.chunks + 1);
        } else if (step == WalkStep::Fault && fault.kind == AnimFaultKind::PastEnd) {
            error = out.path + " has a short header chunk";
        } else if (step == WalkStep::Fault || (first && c.token != kTokenHeader)) {
            error = out.path + bad + std::to_string(tail.chunks + 1) + ")";
        } else if (c.token == kTokenHeader && c.length < kHeaderMinLength) {
            error = out.path + " has a short header chunk";
        }
        if (!error.empty()) {
            ok = false;
            break;
        }
        if (c.token == kTokenHeader) {
            const uint8_t* h = c.head + kEnvelope;
            tail.lastHeader = {bytes_Read32(h), bytes_Read32(h + 4), bytes_Read32(h + 12), (bytes_Read32(h + 16) & kDepthFlag) != 0};
        }
        for (uint64_t done = 0; done < c.length;) {
            const uint32_t piece = uint32_t(std::min<uint64_t>(kCopyPiece, c.length - done));
            if (source.readAt(c.offset + done, buffer.data(), piece) != piece) {
                error = "cannot read " + out.path;
                ok = false;
                break;
            }
            zmxOut_Write(out, buffer.data(), piece);
            done += piece;
        }
        if (!ok) break;
        ++tail.chunks;
    }
    std::fclose(in);
    return ok;
}

void zmxOut_Chunk(ZmxOut& out, uint32_t token, std::span<const uint8_t> payload, std::span<const uint8_t> more) {
    uint8_t envelope[kEnvelope];
    bytes_Write32(envelope, token);
    bytes_Write32(envelope + 4, uint32_t(kEnvelope + payload.size() + more.size()));
    zmxOut_Write(out, envelope, kEnvelope);
    zmxOut_Write(out, payload.data(), payload.size());
    zmxOut_Write(out, more.data(), more.size());
}

void zmxOut_Header(ZmxOut& out, const ZmxHeader& header) {
    uint8_t payload[kHeaderPayload];
    bytes_Write32(payload, header.width);
    bytes_Write32(payload + 4, header.height);
    bytes_Write32(payload + 8, 0);   // the extra value: given no meaning by the player
    bytes_Write32(payload + 12, header.interval);
    bytes_Write32(payload + 16, kZmxVersion | (header.depth24 ? kDepthFlag : 0));
    zmxOut_Chunk(out, kTokenHeader, payload);
}

void zmxOut_Palette(ZmxOut& out, const uint8_t (&palette)[768]) { zmxOut_Chunk(out, kTokenPalette, palette); }

bool zmxOut_Finish(ZmxOut& out, std::string& error) {
    bool ok = !out.failed && std::fflush(out.file) == 0 && fsync(fileno(out.file)) == 0;
    ok = std::fclose(out.file) == 0 && ok;
    out.file = nullptr;
    if (!ok) {
        error = "cannot write " + out.tempPath + ": " + std::strerror(errno);
    } else if (std::rename(out.tempPath.c_str(), out.path.c_str()) != 0) {
        error = "cannot rename " + out.tempPath + " to " + out.path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(out.tempPath.c_str());
    s_pendingTemp[0] = 0;
    return ok;
}

void zmxOut_Abandon(ZmxOut& out) {
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
    s_pendingTemp[0] = 0;
}
