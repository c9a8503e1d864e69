// The SDL backend's window. SDL positions and sizes a window by its client area and the window
// manager draws the frame outside it, so the outer size is the client size; adjusting a
// rectangle for the sizable style adds a 2-pixel margin at the left and top, which makes the
// shell's frame extras 0 and the window centred on its client area.
#include "platform/sdl/sdl_internal.h"
#include "platform/plat_window.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int32_t kStyleMargin = 2;
constexpr int kMaxWatches = 8;

struct Window {
    bool lost = false;            // destroyed from outside: forgotten, never touched again
    bool leftToServer = false;    // left for the window system to take away at the end of the process
    SDL_Window* window = nullptr;
    bool videoUp = false;
    int32_t cursorCount = 0;
    SDL_Rect placed{};   // the outer rectangle of the last move, kept for leaving full-screen
    std::string error;
    SdlEventWatch watches[kMaxWatches] = {};
    int watchCount = 0;
} s_win;

bool sdl_RegisterClass(const char*) { return sdl_InitVideo(); }

PlatRect sdl_AdjustRect(PlatRect r) { return {r.left - kStyleMargin, r.top - kStyleMargin, r.right, r.bottom}; }

bool sdl_Create(const char*, const char* caption, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!sdl_InitVideo()) return false;
    s_win.window = SDL_CreateWindow(caption, x, y, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!s_win.window) {
        s_win.error = SDL_GetError();
        return false;
    }
    SDL_StartTextInput();
    sdl_WatchWindowSystem();
    return true;
}

const char* sdl_LastError() { return s_win.error.c_str(); }

// Every display set-up moves the window, at each loop of a file too. SDL waits up to 100 ms on
// the window manager after each size or place it asks for, and a window that already has that
// size or place never changes: so a window not full-screen is asked only for what differs.
void sdl_Move(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_win.window) return;
    s_win.placed = {x, y, w, h};
    int cw = 0, ch = 0, cx = 0, cy = 0;
    SDL_GetWindowSize(s_win.window, &cw, &ch);
    SDL_GetWindowPosition(s_win.window, &cx, &cy);
    const bool windowed = (SDL_GetWindowFlags(s_win.window) & SDL_WINDOW_FULLSCREEN) == 0;
    if (!windowed || cw != w || ch != h) SDL_SetWindowSize(s_win.window, w, h);
    if (!windowed || cx != x || cy != y) SDL_SetWindowPosition(s_win.window, x, y);
}

void sdl_Show(PlatShow how) {
    if (!s_win.window) return;
    switch (how) {
    case PlatShow::Normal:
        SDL_ShowWindow(s_win.window);
        SDL_RaiseWindow(s_win.window);
        break;
    case PlatShow::Minimise: SDL_MinimizeWindow(s_win.window); break;
    case PlatShow::Restore:
        // only a minimised window is restored: restoring one that is not would take it out of full-screen
        if (SDL_GetWindowFlags(s_win.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s_win.window);
        break;
    }
}

void sdl_OuterSize(int32_t* w, int32_t* h) {
    *w = *h = 0;
    if (s_win.window) SDL_GetWindowSize(s_win.window, w, h);
}

void sdl_DesktopSize(int32_t* w, int32_t* h) {
    *w = 640, *h = 480;
    if (!s_win.videoUp) return;
    int index = s_win.window ? SDL_GetWindowDisplayIndex(s_win.window) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) == 0) *w = mode.w, *h = mode.h;
}

void sdl_WorkArea(int32_t* w, int32_t* h) {
    sdl_DesktopSize(w, h);
    if (!s_win.videoUp) return;
    int index = s_win.window ? SDL_GetWindowDisplayIndex(s_win.window) : 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &usable) == 0 && usable.w > 0 && usable.h > 0)
        *w = usable.w, *h = usable.h;
}

void sdl_Destroy() {
    if (!s_win.window) return;
    // on the way out the window goes with the connection, as the window system takes a client's
    // windows away: destroying it first waits on the window manager (hiding it, leaving full-screen)
    if (sdl_IsEnding() && sdl_WindowSystemCleansUp()) {
        s_win.window = nullptr;
        s_win.leftToServer = true;
        return;
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(s_win.window);
    s_win.window = nullptr;
}

int32_t sdl_ShowCursor(bool show) {
    s_win.cursorCount += show ? 1 : -1;
    if (s_win.videoUp) SDL_ShowCursor(s_win.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s_win.cursorCount;
}

void sdl_CaptureMouse(bool capture) {
    if (s_win.window) SDL_SetWindowGrab(s_win.window, capture ? SDL_TRUE : SDL_FALSE);
}

void sdl_SetOnTop(bool onTop) {
    if (s_win.window) SDL_SetWindowAlwaysOnTop(s_win.window, onTop ? SDL_TRUE : SDL_FALSE);
}
}

bool sdl_InitVideo() {
    if (s_win.videoUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        s_win.error = SDL_GetError();
        return false;
    }
    // without a display SDL falls back to drivers that show nothing; a player nobody can see or
    // control would run for ever, so they count only when asked for by name
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(asked && *asked)) {
        s_win.error = std::string("no display to show a window on (only SDL's ") + driver +
                      " video driver is available; is DISPLAY or WAYLAND_DISPLAY set?)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s_win.videoUp = true;
    return true;
}

SDL_Window* sdl_MainWindow() { return s_win.window; }

// SDL's own calls on a window that no longer exists may wait for ever for an event about it
// (hiding it waits for it to be unmapped, and destroying it hides it first): from now on the
// backend acts as if it had none, and the end of the process leaves SDL's video as it is
void sdl_ForgetLostWindow() {
    s_win.window = nullptr;
    s_win.lost = true;
}

bool sdl_WindowWasLost() { return s_win.lost; }
bool sdl_WindowLeftToServer() { return s_win.leftToServer; }

// X11 and Wayland servers destroy a client's windows and undo its full-screen state when its
// connection closes; a console driver (KMS/DRM) would leave the screen as the process left it
bool sdl_WindowSystemCleansUp() {
    const char* driver = s_win.videoUp ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

void sdl_LeaveFullScreen(bool restorePlace) {
    // on the way out the window goes as it is: leaving full-screen first waits on the window manager
    if (!s_win.window || (sdl_IsEnding() && sdl_WindowSystemCleansUp())) return;
    SDL_SetWindowFullscreen(s_win.window, 0);
    // a move made while full-screen is not seen by every window manager once the window comes back
    if (restorePlace && s_win.placed.w > 0 && s_win.placed.h > 0) {
        SDL_SetWindowSize(s_win.window, s_win.placed.w, s_win.placed.h);
        SDL_SetWindowPosition(s_win.window, s_win.placed.x, s_win.placed.y);
    }
}

void sdl_AddEventWatch(SdlEventWatch watch) {
    for (int i = 0; i < s_win.watchCount; ++i)
        if (s_win.watches[i] == watch) return;
    if (s_win.watchCount < kMaxWatches) s_win.watches[s_win.watchCount++] = watch;
}

void sdl_NotifyEventWatches(const SDL_Event& event) {
    for (int i = 0; i < s_win.watchCount; ++i) s_win.watches[i](event);
}

extern const PlatWindow g_sdlWindow;
const PlatWindow g_sdlWindow = {
    .registerClass = sdl_RegisterClass,
    .adjustRect = sdl_AdjustRect,
    .create = sdl_Create,
    .lastError = sdl_LastError,
    .move = sdl_Move,
    .show = sdl_Show,
    .outerSize = sdl_OuterSize,
    .desktopSize = sdl_DesktopSize,
    .workArea = sdl_WorkArea,
    .destroy = sdl_Destroy,
    .showCursor = sdl_ShowCursor,
    .captureMouse = sdl_CaptureMouse,
    .setOnTop = sdl_SetOnTop,
};
