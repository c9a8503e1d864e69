// The headless window: a rectangle on a fixed desktop whose changes go to the log. Like the SDL
// window, its outer size is its client size; adjusting a rectangle for the sizable style adds a
// 2-pixel margin at the left and top.
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"
#include "platform/plat_window.h"

#include <string>

namespace {
// Keeps one window's geometry, cursor count and last error in s_win and turns changes into log
// lines; nothing is drawn. The program calls in through g_hlWindow, and moving, showing,
// destroying or resizing does nothing until hl_Create has succeeded. hl_UserResize plays the
// user's part: unlike hl_Move, it also posts a Size message.
constexpr int32_t kStyleMargin = 2;

struct Window {
    bool created = false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t cursorCount = 0;
    const char* error = "";
} s_win;

std::string hl_Geometry() {
    return std::to_string(s_win.x) + " " + std::to_string(s_win.y) + " " + std::to_string(s_win.w) + " " +
           std::to_string(s_win.h);
}

bool hl_RegisterClass(const char*) { return true; }

// Right and bottom stay put, so the rectangle grows: {0, 0, 640, 480} becomes {-2, -2, 640, 480},
// 642 wide.
PlatRect hl_AdjustRect(PlatRect r) { return {r.left - kStyleMargin, r.top - kStyleMargin, r.right, r.bottom}; }

bool hl_Create(const char*, const char* caption, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (hl_TakeFault("window_fail")) {
        s_win.error = "no window system (scripted window_fail)";
        return false;
    }
    // The cursor count is carried over because it belongs to no window; a stale error is cleared.
    s_win = Window{true, x, y, w, h, s_win.cursorCount, ""};
    hl_Log("window create " + hl_Quote(caption) + " " + hl_Geometry());
    // From here SIGTERM and SIGINT reach the program as a Close message from a later peek.
    hl_CatchEndRequests();
    return true;
}

const char* hl_LastError() { return s_win.error; }

void hl_Move(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_win.created) return;
    s_win.x = x, s_win.y = y, s_win.w = w, s_win.h = h;
    hl_Log("window move " + hl_Geometry());
}

void hl_Show(PlatShow how) {
    if (!s_win.created) return;
    // Indexed by the value of PlatShow, so the order must match its enumerators.
    static const char* const kNames[] = {"show", "minimise", "restore"};
    hl_Log(std::string("window ") + kNames[static_cast<int>(how)]);
}

// Keeps giving the last size after hl_Destroy, where hl_ClientSize gives 0 x 0.
void hl_OuterSize(int32_t* w, int32_t* h) {
    *w = s_win.w;
    *h = s_win.h;
}

void hl_DesktopSize(int32_t* w, int32_t* h) {
    *w = kHlDesktopWidth;
    *h = kHlDesktopHeight;
}

void hl_Destroy() {
    if (!s_win.created) return;
    s_win.created = false;
    hl_Log("window destroy");
}

int32_t hl_ShowCursor(bool show) {
    int32_t before = s_win.cursorCount;
    s_win.cursorCount += show ? 1 : -1;
    // Only crossing between -1 and 0 is logged: 0 to -1 hides, -1 to -2 is silent, -1 to 0 shows.
    if ((before >= 0) != (s_win.cursorCount >= 0)) hl_Log(s_win.cursorCount >= 0 ? "cursor shown" : "cursor hidden");
    return s_win.cursorCount;
}

void hl_CaptureMouse(bool) {}
void hl_SetOnTop(bool onTop) { hl_Log(onTop ? "window ontop" : "window not ontop"); }
}

void hl_ResetWindowForTest() { s_win = Window{}; }

void hl_ClientSize(int32_t* w, int32_t* h) {
    *w = s_win.created ? s_win.w : 0;
    *h = s_win.created ? s_win.h : 0;
}

void hl_UserResize(int32_t w, int32_t h) {
    if (!s_win.created) return;
    s_win.w = w, s_win.h = h;
    hl_Log("window resize " + std::to_string(w) + " " + std::to_string(h));
    hl_PostMessage({PlatMsgType::Size, uint32_t(w), uint32_t(h)});
}

extern const PlatWindow g_hlWindow;
const PlatWindow g_hlWindow = {
    .registerClass = hl_RegisterClass,
    .adjustRect = hl_AdjustRect,
    .create = hl_Create,
    .lastError = hl_LastError,
    .move = hl_Move,
    .show = hl_Show,
    .outerSize = hl_OuterSize,
    .desktopSize = hl_DesktopSize,
    .workArea = hl_DesktopSize,   // no panels on the headless desktop
    .destroy = hl_Destroy,
    .showCursor = hl_ShowCursor,
    .captureMouse = hl_CaptureMouse,
    .setOnTop = hl_SetOnTop,
};
