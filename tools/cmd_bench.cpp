// zmx bench
#include "zmx.h"

#include <cstdio>

// Ignores its arguments, prints one line to stderr and returns 2.
int zmx_CmdBench(int, char**) {
    std::fprintf(stderr, "zmx bench: not built yet\n");
    return 2;
}
