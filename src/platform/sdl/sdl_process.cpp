// The SDL backend's process end.
#include "platform/process.h"

#include <SDL.h>

#include <cstdlib>

namespace {
[[noreturn]] void sdl_Exit(int code) {
    SDL_Quit();
    std::exit(code);
}
}

extern const PlatProcess g_sdlProcess;
const PlatProcess g_sdlProcess = {
    .exit = sdl_Exit,
};
