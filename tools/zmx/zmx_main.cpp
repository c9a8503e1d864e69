// zmx: inspects, exports, encodes and benchmarks ZMX files, and writes setup files.
#include "platform/platform.h"
#include "zmx.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

int zmx_CmdHelp(int argc, char** argv);

constexpr Command kCommands[] = {
    {"help", zmx_CmdHelp, "help                 this list"},
    {"info", zmx_CmdInfo, "info FILE            chunk list and summary of a ZMX file"},
    {"export", zmx_CmdExport,
     "export FILE [--depth 8|15|16|24|32] [--frames-raw OUT] [--png-dir DIR] [--y4m OUT]\n"
     "                     [--wav OUT [--mono8] [--rate-shift N]]   decode every frame and the sound"},
    {"encode", zmx_CmdEncode,
     "encode INPUT -o OUT.zmx [--depth 8|24] [--fps N | --interval N] [--wav FILE | --tone HZ]\n"
     "                     [--stereo] [--quality Q]   make a ZMX file from PNG frames, Y4M or a pattern"},
    {"setup", zmx_CmdSetup, "setup ...            write, read, scramble and descramble setup files"},
    {"bench", zmx_CmdBench, "bench FILE [--json] [--time S]   decode, mixer and engine throughput"},
    {"thumbnail", zmx_CmdThumbnail,
     "thumbnail FILE OUT.png [--size N] [--time T]   a representative picture, scaled to fit N pixels"},
};

int zmx_CmdHelp(int, char**) {
    std::printf("usage: zmx COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) std::printf("  %s\n", c.usage);
    return 0;
}
}

int main(int argc, char** argv) {
    plat_Select("headless");   // the tool never opens a window
    if (argc < 2) {
        zmx_CmdHelp(0, nullptr);
        return 2;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // memory the machine will not give ends the command with a message, never with an abort
        try {
            return c.run(argc - 1, argv + 1);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "zmx %s: not enough memory\n", c.name);
            return 1;
        }
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return zmx_CmdHelp(0, nullptr);
    std::fprintf(stderr, "zmx: unknown command '%s' (try 'zmx help')\n", argv[1]);
    return 2;
}
