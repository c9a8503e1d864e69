// zmx export
#include "zmx.h"

#include <cstdio>

// Ignores its arguments, prints one line to stderr and returns 2.
int zmx_CmdExport(int, char**) {
    std::fprintf(stderr, "zmx export: not built yet\n");
    return 2;
}
