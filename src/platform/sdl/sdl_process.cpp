// The SDL backend's process end.
#include "platform/process.h"

#include "platform/sdl/sdl_internal.h"

#include <SDL.h>

#include <cstdlib>

namespace {
[[noreturn]] void sdl_Exit(int code) {
    // SDL's end would destroy a window destroyed from outside once more, and wait for ever
    if (sdl_WindowWasLost()) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_JOYSTICK);
    else SDL_Quit();
    std::exit(code);
}
}

extern const PlatProcess g_sdlProcess;
const PlatProcess g_sdlProcess = {
    .exit = sdl_Exit,
};
