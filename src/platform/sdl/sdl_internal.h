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

// on X11: Xlib's reports of a lost window or connection handled instead of ending the process
// (see sdl_x11.cpp); after the main window exists
void sdl_WatchWindowSystem();
// how many errors the X server has reported so far (for a request whose failure must be seen)
uint32_t sdl_XErrorCount();
// on X11: the window's own image, a shared-memory X image of the window's size made by the
// backend, which is sent without waiting for the server (see sdl_shm.cpp); null where there is
// none, and SDL's window surface serves
SDL_Surface* sdl_ShmImage(SDL_Window* window);
// true when the surface is that image
bool sdl_IsShmImage(const SDL_Surface* surface);
// sends rectangles of the image to the window
void sdl_ShmSend(const SDL_Rect* rects, int count);
// gives the image back (it is made again when asked for)
void sdl_ShmRelease();
// true once after requests about the main window failed because it was destroyed from outside
bool sdl_TakeWindowLost();
// the main window destroyed from outside: forgotten (sdl_MainWindow is null from now on)
void sdl_ForgetLostWindow();
bool sdl_WindowWasLost();
// the descriptor of the window system's connection, readable when a message arrives, for a wait
// that sleeps until one does; -1 when there is none to wait on (another video driver) or when a
// message may be waiting already
int sdl_MessageWaitFd();

// false when the window system's connection has surely brought nothing since the last pump
// (nothing on the descriptor, nothing read by Xlib); true when it may have, or cannot be told
bool sdl_MessageMayHaveArrived();

// true when a message may be waiting without a pump: made already, or in SDL's own queue
bool sdl_MessagesWaiting();
// the program has waited; woken: by a message or a signal, or for a reason not known, so that the
// next peek pumps SDL's events at once
void sdl_NoteWaited(bool woken);

// a backend facility that wants to see SDL events before they become window messages
using SdlEventWatch = void (*)(const SDL_Event& event);
// adds a watcher (once per routine); the message facility calls every watcher for every event
void sdl_AddEventWatch(SdlEventWatch watch);
// calls every watcher for one event
void sdl_NotifyEventWatches(const SDL_Event& event);

// how many times the sound facility has opened an SDL audio device (it is kept open while the
// rings it plays keep their format)
uint32_t sdl_SoundDeviceOpenings();
// for the end of the process: the sound device paused and its callback locked out for good, not
// closed (which would join SDL's sound thread)
void sdl_HoldSoundForEnd();
// true once the orderly end of the process has begun
bool sdl_IsEnding();
// the code the program ends with if a termination request ends it while a message box is up
void sdl_NoteExitCode(int code);
// true when the window system destroys a client's windows and undoes its full-screen state itself
// when the client's connection closes (X11, Wayland)
bool sdl_WindowSystemCleansUp();
// the main window was not destroyed on the way out but left for the window system to take away
bool sdl_WindowLeftToServer();
