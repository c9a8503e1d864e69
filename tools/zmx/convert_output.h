// Output files of zmx convert, written whole or not at all: each is made under a temporary name
// beside its target and renamed over it when complete, so that a reader never sees half a file
// and a failure (an error, a refused input that ends the process, a signal) leaves any earlier
// file as it was and no temporary file behind.
#pragma once

#include <string>

struct AtomicOutput {
    std::string path;   // the target
    std::string temp;   // where the bytes go meanwhile
    bool open = false;
};

// makes the temporary file (with the target's mode, or a new file's under the umask); false with
// why when it cannot, or when the target exists and is not a regular file (a folder or a device
// is never replaced)
bool output_Begin(AtomicOutput& out, const std::string& path, std::string& error);
// renames the temporary file over the target; false with why (the temporary file is then removed)
bool output_Commit(AtomicOutput& out, std::string& error);
// removes the temporary file; safe when nothing is open
void output_Abandon(AtomicOutput& out);
// true when both names lead to one existing file (links and other spellings included)
bool output_SameFile(const std::string& a, const std::string& b);
