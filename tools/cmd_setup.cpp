// zmx setup
#include "zmx.h"

#include <cstdio>

// Ignores its arguments, prints one line to stderr and returns 2.
int zmx_CmdSetup(int, char**) {
    std::fprintf(stderr, "zmx setup: not built yet\n");
    return 2;
}
