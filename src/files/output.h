// Outputs: the files the programs write (the tool's outputs, the player's screenshots). An output
// never destroys what it replaces until it is complete, and is never one of the inputs:
// - a regular file, a missing name or a symbolic link is written to a temporary file beside it
//   (".NAME.partXXXXXX") and renamed over the name once complete; a link is replaced by the file,
//   the file it points to is never written through;
// - a character device, a FIFO, or a name of the program's own open files (/dev/stdout,
//   /dev/fd/N) is written into directly, never replaced; a disk device or a socket is refused;
// - an output that is one of the inputs noted (the same device and inode, whatever name leads to
//   it) is refused before anything is written;
// - a failed write, an end of the program before the output is finished, or an end by SIGINT,
//   SIGTERM, SIGHUP, SIGPIPE or another signal that ends the program, leaves the old file as it
//   was and no temporary file.
// The messages name the output as given, unquoted: quote them where they are printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class OutMode {
    Replace,     // the name is replaced when the output is complete
    CreateNew,   // the name must not exist: a name taken meanwhile fails with EEXIST
};

struct Output {
    std::string name;           // as given
    OutMode mode = OutMode::Replace;
    std::string temp;           // the temporary file beside it, while it is written ("" when direct)
    bool replaces = false;      // a file of that name was there when the output was opened
    int fd = -1;
    bool direct = false;        // written into the name itself (a device, a FIFO, an open file)
    bool keepFd = false;        // the descriptor is the program's own (standard output): not closed
    int error = 0;              // the system's error number of the first failure (0: none)
    std::string message;        // what went wrong: "cannot write NAME: No space left on device"
    std::vector<uint8_t> buffer;   // written at the next flush
    uint64_t bytes = 0;         // written so far
};

// notes a file the program reads (by name, or an open descriptor such as standard input): no
// output may be it; a name that cannot be looked at is not noted
void out_NoteInput(const std::string& name);
void out_NoteInputFd(int fd, const std::string& shownAs);
// forgets the inputs noted (for a program that runs several jobs, and for tests)
void out_ForgetInputs();

// opens the output NAME; false with error and message set when it cannot be written
bool out_Open(Output& out, const std::string& name, OutMode mode = OutMode::Replace);
// opens standard output as the output ("-")
bool out_OpenStdout(Output& out);
// appends bytes; false once the output has failed (the first failure is kept)
bool out_Write(Output& out, const void* data, std::size_t size);
// writes what is left, closes, and puts the file in place; false with the reason otherwise (the
// temporary file is then removed)
bool out_Finish(Output& out);
// closes and removes the temporary file; the old file stays as it was
void out_Abandon(Output& out);

// at the end of the program (any exit), standard output is flushed and closed; when what was
// written to it could not be (a full disk, /dev/full), "PROGRAM: cannot write the standard
// output: REASON" goes to stderr and the program ends with exit code 1
void out_CheckStdoutAtExit(const char* program);
