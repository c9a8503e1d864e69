// The SDL backend's dialogs: SDL's message box, with the same text on stderr so that a run
// from a terminal (or one where no box can be shown) still tells the user what happened.
#include "platform/dialogs.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {
void sdl_MessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    // ZMX_NO_MSGBOX keeps unattended runs from waiting on a box that nobody will close
    if (const char* quiet = std::getenv("ZMX_NO_MSGBOX"); quiet && *quiet) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}
}

extern const PlatDialogs g_sdlDialogs;
const PlatDialogs g_sdlDialogs{sdl_MessageBox, nullptr};
