// File manager over the POSIX file calls, with one current file.
#include "files/file.h"

#include "platform/plat_dialogs.h"
#include "platform/platform.h"
#include "sys/hooks.h"
#include "sys/system.h"
#include "sys/pump.h"
#include "text/quote.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

namespace {
constexpr int kNoFile = -1;                  // no current file
constexpr uint32_t kLoadAlign = 16;
constexpr const char* kCannotOpen = "Can not locate or open file\n";
constexpr const char* kNotRegular = "Not a regular file, can not open\n";
constexpr const char* kNotPlainFile = "Not a regular file (a FIFO, a device or a socket)";
constexpr const char* kTooLarge = "FILEMGR: File too large to load\n";
constexpr const char* kRawOpenCaption = "file_RawOpenEx";
constexpr const char* kFileSizeCaption = "file_FileSizeEx";

struct FileLayer {
    int current = kNoFile;      // the file on which read, seek and close act
    int32_t errorFlag = 0;      // the last open, existence or size query failed
    int32_t errorsFatal = 0;    // a failed Ex operation ends the program
    uint32_t lastLoadSize = 0;
    bool notRegular = false;    // the last open found something that is not a regular file
} s_file;

// opens one exact name read-only; a directory is refused like a missing file, and anything else
// that is not a regular file (a FIFO, a device, a socket) is refused as such. The open does not
// wait: a FIFO with no writer would block it for ever.
int file_OpenExact(const char* name) {
    s_file.notRegular = false;
    int fd;
    do fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // a socket cannot be opened at all
        if (errno == ENXIO) s_file.notRegular = true;
        return kNoFile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool directory = S_ISDIR(st.st_mode);
        ::close(fd);
        s_file.notRegular = !directory;
        errno = directory ? EISDIR : EINVAL;
        return kNoFile;
    }
    return fd;
}

// the name as given, else the one entry of its directory that matches it regardless of case
// (when several do, the first in byte order, so that the choice never depends on the disk)
int file_OpenAnyCase(const char* name) {
    int fd = file_OpenExact(name);
    if (fd != kNoFile || errno != ENOENT || name[0] == '\0') return fd;
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    if (*base == '\0') return kNoFile;
    const int notFound = errno;
    std::string dir = slash ? std::string(name, std::size_t(slash - name) + 1) : std::string("./");
    DIR* d = opendir(dir.c_str());
    if (!d) {
        errno = notFound;
        return kNoFile;
    }
    std::string best;
    while (const dirent* e = readdir(d))
        if (strcasecmp(e->d_name, base) == 0 && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
    closedir(d);
    if (best.empty()) {
        errno = ENOENT;
        return kNoFile;
    }
    return file_OpenExact((dir + best).c_str());
}
}

void file_Init() {
    if (s_file.current != kNoFile) ::close(s_file.current);
    s_file = FileLayer{};
}

void file_SetErrorsFatal(int32_t on) { s_file.errorsFatal = on; }

int32_t file_RawOpen(const char* name) {
    s_file.current = file_OpenAnyCase(name);
    s_file.errorFlag = s_file.current == kNoFile ? 1 : 0;
    return s_file.current;
}

int32_t file_RawOpenEx(const char* name) {
    int32_t fd = file_RawOpen(name);
    if (fd == kNoFile) file_ReportError(name, kRawOpenCaption);
    return fd;
}

int64_t file_FileSize(const char* name) {
    if (file_RawOpen(name) == kNoFile) return -1;
    off_t end = ::lseek(s_file.current, 0, SEEK_END);
    file_Close();
    if (end < 0) {
        s_file.errorFlag = 1;
        return -1;
    }
    return int64_t(end);
}

int64_t file_FileSizeEx(const char* name) {
    int64_t size = file_FileSize(name);
    if (size < 0) file_ReportError(name, kFileSizeCaption);
    return size;
}

uint32_t file_Read(void* buffer, uint32_t count) {
    if (s_file.current == kNoFile) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(s_file.current, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

bool file_SeekTo(uint64_t offset) {
    if (s_file.current == kNoFile || offset > uint64_t(INT64_MAX)) return false;
    return ::lseek(s_file.current, off_t(offset), SEEK_SET) == off_t(offset);
}

int32_t file_Seek(int32_t offset, int32_t origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (s_file.current == kNoFile || origin < 0 || origin > 2) return -1;
    return int32_t(::lseek(s_file.current, offset, kWhence[origin]));
}

void file_Close() {
    if (s_file.current != kNoFile) ::close(s_file.current);
    s_file.current = kNoFile;
}

void file_ReportError(const char* name, const char* caption) {
    if (!s_file.errorsFatal) return;
    // set before the screen is given back, whose message pump may end the program on a close request
    sys_SetExitCode(1);
    sys_BeforeReport();
    // composed in full however long the name; the box is the last thing the program shows
    std::string text =
        std::string(s_file.notRegular ? kNotRegular : kCannotOpen) + text_Quote(name, QuoteStyle::Message);
    plat().dialogs->messageBox(caption, text.c_str());
    sys_Exit();
}

int32_t file_OpenReader(const char* name) { return file_OpenAnyCase(name); }

uint32_t file_ReadAt(int32_t handle, uint64_t offset, void* buffer, uint32_t count) {
    if (handle < 0) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(handle, static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

void file_CloseReader(int32_t handle) {
    if (handle >= 0) ::close(handle);
}

const char* file_WhyUnplayable(const char* name) {
    int fd = file_OpenAnyCase(name);
    if (fd == kNoFile && s_file.notRegular) return kNotPlainFile;
    if (fd == kNoFile) return std::strerror(errno);
    ::close(fd);
    return nullptr;
}

bool file_Exists(const char* name) {
    int fd = file_OpenAnyCase(name);
    s_file.errorFlag = fd == kNoFile ? 1 : 0;
    if (fd != kNoFile) ::close(fd);
    sys_PumpMessages();
    // a FIFO or a device is there, but cannot be played: the open that follows says so
    return fd != kNoFile || s_file.notRegular;
}

int64_t file_Size(const char* name) { return file_FileSizeEx(name); }

int32_t file_Open(const char* name) {
    int32_t fd = file_RawOpenEx(name);
    sys_PumpMessages();
    return fd;
}

uint32_t file_ReadBlock(void* address, uint32_t count) {
    uint32_t n = file_Read(address, count);
    sys_PumpMessages();
    return n;
}

uint32_t file_Load(MemPtr* mp, const char* name, uint32_t type) {
    // while errors are not fatal a missing file loads as an empty chunk
    int64_t found = file_Size(name);
    // a file the arena cannot hold is named as such, not reported as missing memory
    if (found > int64_t(mem_FreeBytes()) && mem_FreeBytes() > 0) {
        std::string text = std::string(kTooLarge) + text_Quote(name, QuoteStyle::FatalMessage) + "\r\n\r\n";
        sys_FatalError(text.c_str());
    }
    uint32_t size = found < 0 ? 0 : uint32_t(found);
    mem_AllocChunk(mp, size, kLoadAlign, type, MEM_MUSTSUCCEED);
    file_Open(name);
    file_ReadBlock(*mp, size);
    file_Close();
    s_file.lastLoadSize = size;
    return size;
}

uint32_t file_LastLoadSize() { return s_file.lastLoadSize; }
int32_t file_ErrorFlag() { return s_file.errorFlag; }
void file_ResetForTest() { file_Init(); }
