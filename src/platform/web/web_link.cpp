// Hard links in the module's file system. It has none (emscripten's C library answers every link
// with EMLINK), but the player puts a file it makes (a screenshot) in place under a name not taken
// by linking it there and removing the temporary name. Here a link is a copy to a name that must
// not exist yet, which is all that asks for; the file put in place is then the page's to offer
// (a picture becomes a download).
#include "platform/web/web.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kCopyBlock = 64 * 1024;

// copies all of from into to; false with errno set
bool web_CopyAll(int from, int to) {
    static char block[kCopyBlock];
    for (;;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, block + done, size_t(got - done));
            if (put < 0) return false;
            done += put;
        }
    }
}
}  // namespace

extern "C" int link(const char* existing, const char* name) {
    const int from = open(existing, O_RDONLY);
    if (from < 0) return -1;
    struct stat st {};
    if (fstat(from, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EPERM : errno;
        close(from);
        errno = error;
        return -1;
    }
    const int to = open(name, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (to < 0) {
        const int error = errno;
        close(from);
        errno = error;
        return -1;
    }
    bool ok = web_CopyAll(from, to);
    int error = errno;
    close(from);
    if (close(to) != 0 && ok) ok = false, error = errno;
    if (!ok) {
        unlink(name);
        errno = error;
        return -1;
    }
    zmxweb_placed(name);
    return 0;
}
