// The web window: the page's stage holds the one window, whose caption is the tab's title and
// whose client area is the canvas. Its outer size is its client size; the desktop is the size the
// player's modes need (1280 x 1024), since the stage scales what it shows.
#include "platform/plat_window.h"
#include "platform/web/web.h"

namespace {
constexpr int32_t kDesktopWidth = 1280, kDesktopHeight = 1024;

struct Window {
    bool created = false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t cursorCount = 0;
} s_win;

bool web_RegisterClass(const char*) { return true; }
PlatRect web_AdjustRect(PlatRect r) { return r; }

bool web_Create(const char*, const char* caption, int32_t x, int32_t y, int32_t w, int32_t h) {
    s_win = Window{true, x, y, w, h, s_win.cursorCount};
    zmxweb_caption(caption);
    return true;
}

const char* web_LastError() { return ""; }

void web_Move(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_win.created) return;
    s_win.x = x, s_win.y = y, s_win.w = w, s_win.h = h;
}

void web_Show(PlatShow) {}

void web_OuterSize(int32_t* w, int32_t* h) {
    *w = s_win.w;
    *h = s_win.h;
}

void web_DesktopSize(int32_t* w, int32_t* h) {
    *w = kDesktopWidth;
    *h = kDesktopHeight;
}

void web_Destroy() { s_win.created = false; }

int32_t web_ShowCursor(bool show) {
    const int32_t before = s_win.cursorCount;
    s_win.cursorCount += show ? 1 : -1;
    if ((before >= 0) != (s_win.cursorCount >= 0)) zmxweb_cursor(s_win.cursorCount >= 0);
    return s_win.cursorCount;
}

void web_CaptureMouse(bool) {}
}

void web_ClientSize(int32_t* w, int32_t* h) {
    *w = s_win.created ? s_win.w : 0;
    *h = s_win.created ? s_win.h : 0;
}

extern const PlatWindow g_webWindow;
const PlatWindow g_webWindow = {
    .registerClass = web_RegisterClass,
    .adjustRect = web_AdjustRect,
    .create = web_Create,
    .lastError = web_LastError,
    .move = web_Move,
    .show = web_Show,
    .outerSize = web_OuterSize,
    .desktopSize = web_DesktopSize,
    .destroy = web_Destroy,
    .showCursor = web_ShowCursor,
    .captureMouse = web_CaptureMouse,
};
