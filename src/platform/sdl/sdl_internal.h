// What the SDL backend's facilities share among themselves (never seen by the engine).
#pragma once

#include <SDL.h>

// the main window, or null before it is made and after it is destroyed
SDL_Window* sdl_MainWindow();
// initialises SDL's video once; false with SDL's reason in SDL_GetError
bool sdl_InitVideo();
// takes the main window out of full-screen; with restorePlace, to the place and size last asked
// for by a move (which waits for the window manager, so a window about to go does without it)
void sdl_LeaveFullScreen(bool restorePlace);

// a backend facility that wants to see SDL events before they become window messages
using SdlEventWatch = void (*)(const SDL_Event& event);
// adds a watcher (once per routine); the message facility calls every watcher for every event
void sdl_AddEventWatch(SdlEventWatch watch);
// calls every watcher for one event
void sdl_NotifyEventWatches(const SDL_Event& event);
