// The SDL backend's process end. What the end of the process undoes by itself is not undone
// first: an X11 or Wayland server takes the window and its full-screen state away with the
// connection, and the sound device closes with the process. Closing it before would join SDL's
// sound thread, which sleeps a whole buffer between callbacks: tens of milliseconds on the way out.
#include "platform/plat_process.h"

#include "platform/sdl/sdl_internal.h"

#include <SDL.h>

#include <cstdlib>

namespace {
bool s_ending = false;

void sdl_Ending() { s_ending = true; }

[[noreturn]] void sdl_Exit(int code) {
    sdl_HoldSoundForEnd();
    // SDL's end would destroy a window destroyed from outside once more, and wait for ever; a
    // window left to the window system goes with the connection, which the process's end closes
    if (sdl_WindowWasLost() || sdl_WindowLeftToServer()) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    else SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~Uint32(SDL_INIT_AUDIO));
    std::exit(code);
}
}

bool sdl_IsEnding() { return s_ending; }

extern const PlatProcess g_sdlProcess;
const PlatProcess g_sdlProcess = {
    .exit = sdl_Exit,
    .ending = sdl_Ending,
    .noteExitCode = sdl_NoteExitCode,
};
