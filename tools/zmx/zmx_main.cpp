// zmx: inspects, exports, encodes and benchmarks ZMX files, and writes setup files.
#include "files/output.h"
#include "platform/platform.h"
#include "zmx.h"

#include "text/quote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
#ifdef ZMX_VERSION
// Turns the first word of the command line into an entry of a constant table and hands the rest of
// the line to that entry's function, whose return value becomes the exit status. The same table
// feeds the list of commands, the usage of each one and the text shown after wrong use. The
// version words and a leading --help or -h are settled before the lookup, because they have no
// entry. The functions outside the unnamed namespace can be called from other sources: they word
// errors, quote text for messages and JSON, and check that an input can be read.
constexpr const char* kVersion = ZMX_VERSION;
#else
constexpr const char* kVersion = "unknown";
#endif

// run gets the command's own name as argv[0] and its arguments from argv[1] on. The usage is
// written with fputs, so a % in it stays as typed ("--time N%") and it has to bring its own last
// newline; the summary gets its newline from zmx_PrintList.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;   // one line for the list
    const char* usage;     // the whole usage, for help and wrong use
};

// Declared ahead of the table, which needs its address, while its body needs zmx_Find and so the
// table.
int zmx_CmdHelp(int argc, char** argv);

// The order here is the order of the printed list. Names have to differ, since zmx_Find stops at
// the first match and a second entry of the same name would never run.
constexpr Command kCommands[] = {
    {.name = "help", .run = zmx_CmdHelp, .summary = "this list, or the usage of one command",
     .usage = "usage: zmx help [COMMAND]\n"},
    {.name = "info", .run = zmx_CmdInfo, .summary = "summary of a ZMX file, its chunks with --chunks",
     .usage = "usage: zmx info FILE [--chunks] [--json]\n"
              "  --chunks  also list every chunk: offset, token, length and what it holds\n"
              "  --json    the summary (and with --chunks the chunks) as one JSON object\n"
              "The file is read by the player's own reader; a file it refuses gets its message and exit code 1.\n"},
    {.name = "export", .run = zmx_CmdExport, .summary = "decode every frame and the sound into raw, PNG, Y4M or WAV",
     .usage = "usage: zmx export FILE OUTPUT... [--depth 8|15|16|24|32] [--quiet]\n"
              "OUTPUT, at least one of:\n"
              "  --frames-raw OUT   the frame buffer after every frame (- for stdout)\n"
              "  --png-dir DIR      every frame as DIR/frame-NNNNNN.png\n"
              "  --y4m OUT          a YUV4MPEG2 stream (- for stdout), 4:4:4; --y4m-420 for 4:2:0 centred,\n"
              "                     --y4m-chroma 420jpeg|420mpeg2|420paldv|422|444|mono for another layout,\n"
              "                     --y4m-full for full range, --matrix 601|709 (default 601)\n"
              "  --wav OUT          the sound as the player mixes it; --mono8 for 8-bit mono,\n"
              "                     --rate-shift N for 44100 >> N Hz (0 to 4, default 1)\n"
              "  --depth            the form of 24-bit frames (default 32)\n"
              "  --quiet            no progress line on the terminal\n"},
    {.name = "encode", .run = zmx_CmdEncode, .summary = "make a ZMX file from a video file, PNG frames, Y4M, the pattern or the demo",
     .usage = "usage: zmx encode INPUT -o OUT.zmx [--depth 8|24] [--fps RATE | --interval N]\n"
              "                  [--wav FILE | --tone HZ] [--stereo] [--rate 44100|22050|11025]\n"
              "                  [--quality Q | --size BYTES | --bitrate BITS] [--palette scene|file]\n"
              "                  [--dither] [--matrix 601|709] [--scale WxH] [--fit]\n"
              "                  [--append] [--json] [--quiet]\n"
              "INPUT: a folder of PNG frames, a .y4m file, - for YUV4MPEG2 on standard input,\n"
              "       pattern:WIDTHxHEIGHT:SECONDS (the test pattern) or demo:[WIDTHxHEIGHT:SECONDS] (the demo),\n"
              "       or a video file (MP4, MKV, WebM, AVI, GIF, ...), with its sound unless --wav or --tone\n"
              "  --fps RATE     the pictures' rate (25, 29.97, 30000/1001); kept exactly, by showing a\n"
              "                 picture twice now and then when 120 is not a multiple of it\n"
              "  --interval N   one frame per picture, N/120 s each\n"
              "  --matrix       the colour matrix of a YUV4MPEG2 input (default 601)\n"
              "  --size BYTES   a size target instead of a quality: the bytes a frame takes on average\n"
              "  --bitrate BITS the same target as bits per second of the pictures\n"
              "  --scale WxH    the pictures scaled to this size\n"
              "  --fit          a picture larger than the player holds scaled down to the largest that fits\n"
              "  --quiet        no progress line on the terminal\n"},
    {.name = "convert", .run = zmx_CmdConvert, .summary = "a ZMX file into MP4, WebM, Matroska, GIF or PNG frames",
     .usage = "usage: zmx convert IN.zmx OUT.EXT [OPTION...]\n"
              "       zmx convert FILE.zmx... --to EXT [-o DIR] [--jobs N] [OPTION...]\n"
              "EXT: mp4, mov, m4v (H.264 and AAC), webm (VP9 and Opus), mkv (FFV1 and FLAC: every pixel\n"
              "     and sample exact), gif, or png (OUT a pattern with one %d, or a folder: frame-NNNNNN.png)\n"
              "  --video-codec NAME   another picture encoder (libx265, libvpx-vp9, libaom-av1, ffv1, ...)\n"
              "  --crf N              the encoder's constant quality (H.264 18, VP9 30 by default)\n"
              "  --preset NAME        the encoder's preset (H.264: medium by default)\n"
              "  --audio-codec NAME   another sound encoder (aac, libopus, flac, ...), or none\n"
              "  --audio-bitrate B    bits per second of the sound (192k for AAC, 128k for Opus)\n"
              "  --scale N            N times the size, by whole pixels (1 to 16); --smooth interpolates\n"
              "  --split              one file per section (OUT-1.EXT, OUT-2.EXT, ...) instead of one\n"
              "                       picture size for all, the smaller ones centred on black\n"
              "  --to EXT             many files: each FILE.zmx becomes FILE.EXT, beside it or in -o DIR\n"
              "  --jobs N             files converted at once (default: one per core)\n"
              "  --quiet              no progress line on the terminal\n"},
    {.name = "setup", .run = zmx_CmdSetup, .summary = "write, show, scramble and descramble setup files",
     .usage = "usage: zmx setup write OUT [--page-flip N] [--output-mode N] [--rate-shift N]\n"
              "                           [--sample-width N] [--reverse-stereo N] [--mili TEXT] [--scramble]\n"
              "       zmx setup show FILE          the settings the player takes from FILE\n"
              "       zmx setup scramble IN OUT    signs and scrambles a plain setup file\n"
              "       zmx setup descramble IN OUT  turns a scrambled setup file back into plain text\n"},
    {.name = "bench", .run = zmx_CmdBench, .summary = "decode, mixer and whole-engine throughput",
     .usage = "usage: zmx bench FILE [--json] [--time SECONDS] [--quiet]\n"
              "  --time   least wall time of each measurement (whole passes over the file), default 1\n"
              "  --json   the figures as one JSON object\n"
              "  --quiet  no progress line on the terminal\n"},
    {.name = "thumbnail", .run = zmx_CmdThumbnail, .summary = "a representative picture of a video as a PNG",
     .usage = "usage: zmx thumbnail FILE OUT.png [--size N] [--time SECONDS | --time N%]\n"
              "  --size N, -s N   scale to fit N x N pixels, aspect kept (1 to 4096; default 256)\n"
              "  --time T         the frame at T seconds or N% of the duration (default: the first frame\n"
              "                   from a tenth of the duration on that is not nearly uniform)\n"},
};

// Compares whole names, case included: "inf" and "Info" both give null. The pointer leads into the
// constant table, so it stays valid for the whole run and nobody frees it.
const Command* zmx_Find(const char* name) {
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

// The caller picks the stream: stdout when the list was asked for, stderr when it answers a
// missing or unknown command, so that a pipe gets no list in place of a result.
void zmx_PrintList(std::FILE* to) {
    std::fprintf(to, "usage: zmx COMMAND [ARGS]   (zmx help COMMAND, or zmx COMMAND --help, for its options)\n\n"
                     "commands:\n");
    // Names are padded to 10 columns. "thumbnail" has 9 letters and still lines up; a name longer
    // than 10 would push its summary to the right.
    for (const Command& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(to, "\nzmx --version prints the version.\n");
}

// argc counts the command word itself: "zmx help info" arrives as argc 2 with "info" in argv[1],
// and argc 1 means the whole list. With argc 1 argv is not looked at, which lets main call this
// for a plain --help.
int zmx_CmdHelp(int argc, char** argv) {
    if (argc < 2) {
        zmx_PrintList(stdout);
        return 0;
    }
    if (argc > 2) return zmx_WrongUse("help", "one COMMAND at most");
    const Command* c = zmx_Find(argv[1]);
    // The name goes in as typed, because zmx_WrongUse quotes the whole problem text; quoting it
    // here as well would do it twice.
    if (!c) return zmx_WrongUse("help", std::string("no command '") + argv[1] + "'");
    std::fputs(c->usage, stdout);
    return 0;
}

// Starts at 1 to pass over the command word. The words match at any place, also where an option
// expects its value, so a file named exactly -h has to be given as ./-h.
bool zmx_AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}
}

std::string zmx_Quoted(const std::string& text) { return text_Quote(text, QuoteStyle::Message); }

// Gives a complete JSON string with the double quotes around it, so a caller puts the result
// straight after a key and adds none of its own.
std::string zmx_JsonString(const std::string& text) {
    std::string out = "\"";   // appended, not added: g++ 12 warns wrongly about "..." + std::string
    out += text_Quote(text, QuoteStyle::Json);
    return out += '"';
}

// Returns the exit status instead of ending the program, so that a command can write "return
// zmx_WrongUse(...)" and still unwind normally. The command's name has to be spelled as in the
// table for the usage to follow; with another name only the first line is printed.
int zmx_WrongUse(const char* command, const std::string& problem) {
    std::fprintf(stderr, "zmx %s: %s\n", command, zmx_Quoted(problem).c_str());
    if (const Command* c = zmx_Find(command)) std::fputs(c->usage, stderr);
    return kExitWrongUse;
}

// Takes the error number as a value, so the caller must save errno before another call can change
// it. zmx_RunAvHelper, for example, passes ENOENT if none of its places held a program it could
// run, and the message then ends in "no such file or folder".
std::string zmx_Reason(int error) {
    switch (error) {
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "not allowed";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENOSPC: return "the disk is full";
    case EROFS: return "the file system is read-only";
    default: return std::strerror(error);
    }
}

// Prints the reason itself, so a caller only has to return its failure status. The order of the
// checks matters: the mode is filled in only once stat succeeds, and a folder has to be caught
// before access, which would find it readable. The file is not opened here, so opening it later
// can still fail.
bool zmx_CanRead(const std::string& path) {
    struct stat st{};
    const char* why = nullptr;
    if (stat(path.c_str(), &st) != 0) why = errno == ENOENT ? "no such file" : std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) why = "is a folder, not a file";
    else if (access(path.c_str(), R_OK) != 0) why = errno == EACCES ? "not allowed to read it" : std::strerror(errno);
    if (why) std::fprintf(stderr, "zmx: %s: %s\n", zmx_Quoted(path).c_str(), why);
    return why == nullptr;
}

// The check of standard output is set up before the first return, so it also covers the text of
// help and --version.
int main(int argc, char** argv) {
    plat_Select("headless");   // the tool never opens a window
    // what is printed is part of the result: standard output that cannot be written is a failure
    out_CheckStdoutAtExit("zmx");
    // No command at all counts as wrong use: the same list as for --help, but on stderr and with a
    // failing exit status.
    if (argc < 2) {
        zmx_PrintList(stderr);
        return kExitWrongUse;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "version") == 0) {
        std::printf("zmx %s\n", kVersion);
        return 0;
    }
    // The count of 1 makes zmx_CmdHelp print the whole list whatever follows, so "zmx --help info"
    // gives the list and not the usage of info.
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) return zmx_CmdHelp(1, argv);
    const Command* c = zmx_Find(name);
    if (!c) {
        // Written out here and not through zmx_WrongUse, because an unknown name has no usage to
        // show; the list takes its place.
        std::fprintf(stderr, "zmx: no command '%s'\n", zmx_Quoted(name).c_str());
        zmx_PrintList(stderr);
        return kExitWrongUse;
    }
    // every command answers --help with its usage, as zmx help COMMAND does
    if (c->run != zmx_CmdHelp && zmx_AsksForHelp(argc - 1, argv + 1)) {
        // Answered before the command sees its arguments, so it works with required ones absent,
        // as in "zmx export --help".
        std::fputs(c->usage, stdout);
        return 0;
    }
    // memory the machine will not give ends the command with a message, never with an abort
    try {
        // Drops the program's name: "zmx info a.zmx --json" has argc 4 here, and the command gets
        // argc 3 with "info" as argv[0].
        return c->run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
        // The name comes from the constant table and is printed directly, so no string has to be
        // built while memory is short. Other exceptions are not caught here.
        std::fprintf(stderr, "zmx %s: not enough memory\n", c->name);
        return kExitFailed;
    }
}
