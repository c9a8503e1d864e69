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
// An output may also be completed (closed, its temporary file kept) and put in place later, so
// that a program puts many outputs in place together only once all of them are right; any number
// may wait so at once, and they are removed as the others are.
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

struct OutTemporary;   // the note that an ending signal or an exit removes the temporary file

struct Output {
    std::string name;           // as given
    OutMode mode = OutMode::Replace;
    std::string temp;           // the temporary file beside it, until it is put in place ("" when direct)
    OutTemporary* noted = nullptr;   // the temporary file's entry in the list of those to remove
    bool replaces = false;      // a file of that name was there when the output was opened
    int fd = -1;
    bool direct = false;        // written into the name itself (a device, a FIFO, an open file)
    bool keepFd = false;        // the descriptor is the program's own (standard output): not closed
    bool completed = false;     // closed, waiting to be put in place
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
// temporary file is then removed): out_Complete, then out_Place
bool out_Finish(Output& out);
// writes what is left and closes (the bytes on the disk first when a file is replaced), but keeps
// the temporary file under its own name, still removed by an ending signal, an exit or
// out_Abandon; a device or a FIFO is only closed. False with the reason (the temporary file is
// then removed)
bool out_Complete(Output& out);
// puts a completed output (completing it first if it is not) under its name; false with the
// reason (the temporary file is then removed)
bool out_Place(Output& out);
// closes and removes the temporary file, whether it is still written or completed; the old file
// stays as it was
void out_Abandon(Output& out);

// whether the output can be moved in and read back: a temporary file can; a device, a FIFO or an
// open file of the program is written in order
bool out_Seekable(const Output& out);
// where the next bytes go, as lseek (SEEK_SET, SEEK_CUR, SEEK_END) after what waits is written;
// the new offset, or -1 (an output that is not seekable, or a failure, which is kept)
int64_t out_Seek(Output& out, int64_t offset, int whence);
// reads back up to size bytes written at offset (what waits is written first); the count read (0
// at the end), or -1 (an output that is not seekable, or a failure, which is kept)
int64_t out_ReadAt(Output& out, void* data, std::size_t size, int64_t offset);

// at the end of the program (any exit), standard output is flushed and closed; when what was
// written to it could not be (a full disk, /dev/full), "PROGRAM: cannot write the standard
// output: REASON" goes to stderr and the program ends with exit code 1
void out_CheckStdoutAtExit(const char* program);
