/*
 * Mounts a small tmpfs for the object's lifetime; a failed step records its reason in why_ and
 * leaves mounted_ false, which the destructor and makeReadOnly test first.
 */
#include "tmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {
int s_serial = 0;
}

TestTmpfs::TestTmpfs(const std::string& parent, unsigned long sizeBytes, bool readOnly) {
    dir_ = parent + "/tmpfs" + std::to_string(s_serial++);
    // A folder that already exists is accepted and mounted over.
    if (mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
        why_ = std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
        why_ = std::string("mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TestTmpfs::~TestTmpfs() {
    // Detaching lazily works even while files on it are still open.
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool TestTmpfs::makeReadOnly() {
    return mounted_ && mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
