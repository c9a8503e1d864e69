// WebAssembly builds: the file-mode mask of the C library starts at 0777 there, so that a file the
// program gives 0666 & ~mask would get no permissions at all. Before main, the mask becomes the one
// node runs with (022 where there is none, as in a browser).
#include <emscripten.h>
#include <sys/stat.h>

namespace {
__attribute__((constructor)) void web_SetUmask() {
    const int mask = EM_ASM_INT({ return (typeof process !== 'undefined' && process.umask) ? process.umask() : 18; });
    umask(mode_t(mask));
}
}  // namespace
