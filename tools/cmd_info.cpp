// zmx info
#include "zmx.h"

#include <cstdio>

// Ignores its arguments, prints one line to stderr and returns 2.
int zmx_CmdInfo(int, char**) {
    std::fprintf(stderr, "zmx info: not built yet\n");
    return 2;
}
