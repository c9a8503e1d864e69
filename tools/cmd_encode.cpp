// zmx encode
#include "zmx.h"

#include <cstdio>

// Ignores its arguments, prints one line to stderr and returns 2.
int zmx_CmdEncode(int, char**) {
    std::fprintf(stderr, "zmx encode: not built yet\n");
    return 2;
}
