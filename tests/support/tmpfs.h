// A small file system of its own for tests of full disks and read-only folders: a tmpfs mounted
// on a fresh folder (root only; where mounting is not allowed the test says so and is skipped).
#pragma once

#include <string>

class TestTmpfs {
public:
    // mounts a tmpfs of sizeBytes on a new folder in parent (the test's temporary folder)
    TestTmpfs(const std::string& parent, unsigned long sizeBytes, bool readOnly = false);
    ~TestTmpfs();
    TestTmpfs(const TestTmpfs&) = delete;
    TestTmpfs& operator=(const TestTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }   // why it is not mounted
    const std::string& dir() const { return dir_; }
    // the same file system read-only from now on (what is on it stays)
    bool makeReadOnly();

private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// skips the test when the file system could not be mounted, saying why
#define TEST_NEEDS_TMPFS(fs)                                                                                \
    do {                                                                                                     \
        if (!(fs).mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted here: " << (fs).why();     \
    } while (0)
