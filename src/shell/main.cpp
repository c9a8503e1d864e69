// zmxplay: the ZMX video player.
#include "shell/player.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
    // the engine's memory is its own arena, but the backends' buffers come from the heap: memory the
    // machine will not give ends the player with a message and exit code 1, never with an abort
    try {
        return player_EntryPoint(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("ZMX Player: not enough memory\n", stderr);
        return 1;
    }
}
