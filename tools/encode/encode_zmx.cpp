// ZMX writer of the encoder.
#include "encode/encode_zmx.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Builds a ZMX file chunk by chunk in a temporary file beside the target and renames it into place
// at the end. Opening comes first, then optionally the copy of an existing file's chunks, then new
// chunks, and last either finishing or abandoning. All content passes through one write helper
// that remembers the first failure, so callers can keep writing unchecked until finishing reports
// it. The temporary's name is also kept in a static buffer, because the signal handler has no
// other way to reach it.
constexpr uint32_t kEnvelope = kEnvelopeSize;
constexpr uint32_t kHeaderPayload = kHeaderMinLength - kEnvelopeSize;   // width, height, extra, interval, version
constexpr size_t kCopyPiece = 1 << 16;

// the temporary file that an interrupt must not leave behind (one output at a time)
char s_pendingTemp[4096];

// every signal whose default action ends the process and that a handler may catch
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};

// Calls just unlink and _exit, which are allowed in signal context; exit would run cleanup
// handlers and flush stdio buffers that may be half updated. The status follows the shell's
// convention: SIGINT, number 2, gives 130.
void zmxOut_OnSignal(int signal) {
    if (s_pendingTemp[0]) unlink(s_pendingTemp);
    _exit(128 + signal);
}

void zmxOut_CatchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = zmxOut_OnSignal;
    sigemptyset(&action.sa_mask);
    // Each ending signal is blocked while another is being handled, so a second one cannot cut the
    // removal short.
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old {};
        // a signal the caller chose to ignore (nohup, a SIGPIPE ignored by the shell) stays ignored
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

void zmxOut_Write(ZmxOut& out, const void* data, size_t size) {
    // The size test also covers empty spans, whose data pointer may be null. After a failure
    // nothing more is written, so no later chunk can follow a gap.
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
    // mkstemp fills in the six X's in place, so pattern then holds the real name. A file beside
    // the output is on the same file system, which rename needs.
    int fd = mkstemp(pattern.data());
    if (fd >= 0 && pattern.size() < sizeof s_pendingTemp) std::memcpy(s_pendingTemp, pattern.c_str(), pattern.size() + 1);
    // Puts the caller's mask back instead of unblocking, so signals the caller had blocked stay
    // blocked.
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
        // The mask can only be read by setting it, hence the set and restore. A mask of 022 gives
        // the file mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        // A failed fdopen leaves the descriptor open, so it is closed here by hand.
        close(fd);
        unlink(out.tempPath.c_str());
        s_pendingTemp[0] = 0;
        error = "cannot write " + out.tempPath;
        return false;
    }
    return true;
}

// On false the temporary file holds a partial copy, so the output must be abandoned. Failed writes
// are not reported here but stay noted in out. An empty file succeeds with tail.chunks at 0.
bool zmxOut_CopyExisting(ZmxOut& out, ZmxTail& tail, std::string& error) {
    FILE* in = std::fopen(out.path.c_str(), "rb");
    if (!in) {
        error = "cannot open " + out.path + " to append to it: " + std::strerror(errno);
        return false;
    }
    tail = ZmxTail{};
    bool ok = true;
    uint8_t envelope[kEnvelope + kHeaderPayload];
    std::string buffer(kCopyPiece, '\0');
    for (;;) {
        size_t got = std::fread(envelope, 1, kEnvelope, in);
        if (got == 0) break;
        uint32_t length = got == kEnvelope ? bytes_Read32(envelope + 4) : 0;
        uint32_t token = bytes_Read32(envelope);
        // A length below the envelope's own size would make the subtraction below wrap to a huge
        // count. The first chunk must be a header, since later chunks depend on one.
        if (got != kEnvelope || envelope[kTokenMarkOffset] != kTokenMark || length < kEnvelope || (tail.chunks == 0 && token != kTokenHeader)) {
            error = out.path + " is not a ZMX file that can be appended to (bad chunk " +
                    std::to_string(tail.chunks + 1) + ")";
            ok = false;
            break;
        }
        zmxOut_Write(out, envelope, kEnvelope);
        uint32_t left = length - kEnvelope;
        if (token == kTokenHeader) {
            if (left < kHeaderPayload || std::fread(envelope + kEnvelope, 1, kHeaderPayload, in) != kHeaderPayload) {
                error = out.path + " has a short header chunk";
                ok = false;
                break;
            }
            const uint8_t* h = envelope + kEnvelope;
            // Reads the layout that zmxOut_Header writes. A later header overwrites an earlier
            // one, so tail ends up with the values in force at the end of the file.
            tail.lastHeader = {bytes_Read32(h), bytes_Read32(h + 4), bytes_Read32(h + 12), (bytes_Read32(h + 16) & kDepthFlag) != 0};
            zmxOut_Write(out, h, kHeaderPayload);
            left -= kHeaderPayload;
        }
        // Copies what remains, including surplus bytes of a longer header. 150000 bytes go as
        // 65536, 65536 and 18928.
        while (left > 0) {
            size_t piece = left < kCopyPiece ? left : kCopyPiece;
            if (std::fread(buffer.data(), 1, piece, in) != piece) {
                error = out.path + " ends inside chunk " + std::to_string(tail.chunks + 1);
                ok = false;
                break;
            }
            zmxOut_Write(out, buffer.data(), piece);
            left -= uint32_t(piece);
        }
        if (!ok) break;
        ++tail.chunks;
    }
    // fread gives 0 at the end of the file and on a read error alike; ferror tells them apart.
    if (ok && std::ferror(in)) {
        error = "cannot read " + out.path;
        ok = false;
    }
    std::fclose(in);
    return ok;
}

void zmxOut_Chunk(ZmxOut& out, uint32_t token, std::span<const uint8_t> payload, std::span<const uint8_t> more) {
    uint8_t envelope[kEnvelope];
    bytes_Write32(envelope, token);
    // The stored length includes the envelope, as zmxOut_CopyExisting expects, and the sum must
    // fit in 32 bits.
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
    // The data is forced to disk before the rename, so a system crash cannot leave the final name
    // on content that was never stored.
    bool ok = !out.failed && std::fflush(out.file) == 0 && fsync(fileno(out.file)) == 0;
    // fclose stands first so that the file is closed even when an earlier step failed.
    ok = std::fclose(out.file) == 0 && ok;
    out.file = nullptr;
    if (!ok) {
        error = "cannot write " + out.tempPath + ": " + std::strerror(errno);
    } else if (std::rename(out.tempPath.c_str(), out.path.c_str()) != 0) {
        error = "cannot rename " + out.tempPath + " to " + out.path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(out.tempPath.c_str());
    // Cleared only after the rename or removal, so a signal arriving earlier still finds the name.
    s_pendingTemp[0] = 0;
    return ok;
}

// Also works after a failed open or finish: file is null by then, and unlinking a name that is
// already gone merely fails.
void zmxOut_Abandon(ZmxOut& out) {
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
    s_pendingTemp[0] = 0;
}
