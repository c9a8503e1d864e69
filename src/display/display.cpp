// Display output: the window presentation draws a bitmap through its colour table; full-screen
// takes the screen in a mode chosen to fit the picture and copies rows into its surfaces, or
// hands the frame buffer to a device that reads it itself when the frame is shown.
#include "display/display.h"

#include "platform/plat_display.h"
#include "platform/mode_sizes.h"
#include "platform/platform.h"
#include "platform/plat_window.h"
#include "sys/system.h"
#include "sys/pump.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

DisplayState g_disp;

namespace {
constexpr int kMode640 = 3;
constexpr int kMode1024 = 5;
constexpr int kMode1280 = 6;
constexpr uint32_t kMaxBytesPerPixel = 4;

constexpr uint8_t kReservedFlag = 0x01;   // an entry the window system may not share
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr int32_t kPixelsPerMetre = 1000;
constexpr uint32_t kImportantColours = 256;
constexpr int kGreyFirst = 64;            // the logical palette's grey ramp: 64 + i = (2i, 2i, 2i)
constexpr int kGreySteps = 127;

constexpr const char* kNoDevice = "DDCreate: Please Install Direct X";
constexpr const char* kNoInterface = "DDQuery: Please Install Direct X";
constexpr const char* kNoExclusive = "DDSetCoopLevel";

const PlatDisplay& dev() { return *plat().display; }

// the window's client area and place asked for, in force until cleared
struct Geometry {
    bool set, placed;
    int32_t width, height, x, y;
} s_geometry;

// the client area of the window for the display size: the size times the window's scale, but
// never larger than the part of the desktop a window may take; a picture too large for it gets the
// largest whole fraction of its size that fits (1/2, 1/3, ...), or, smoothly scaled, the largest
// size of its shape
void disp_WindowClient(int32_t* w, int32_t* h) {
    int32_t areaWidth = 0, areaHeight = 0;
    if (plat().window->workArea)
        plat().window->workArea(&areaWidth, &areaHeight);
    else
        plat().window->desktopSize(&areaWidth, &areaHeight);
    const int64_t roomW = areaWidth - g_win.frameExtraWidth, roomH = areaHeight - g_win.frameExtraHeight;
    if (s_geometry.set) {
        // a client area asked for (--geometry), no larger than the room
        *w = int32_t(roomW > 0 ? std::min<int64_t>(s_geometry.width, roomW) : s_geometry.width);
        *h = int32_t(roomH > 0 ? std::min<int64_t>(s_geometry.height, roomH) : s_geometry.height);
        return;
    }
    const int64_t pw = g_disp.displayWidth, ph = g_disp.displayHeight;
    const int64_t scale = std::max<uint32_t>(1, g_disp.windowScale);
    *w = int32_t(pw * scale);
    *h = int32_t(ph * scale);
    if (roomW <= 0 || roomH <= 0 || pw == 0 || ph == 0 || (*w <= roomW && *h <= roomH)) return;
    // the largest whole step of the picture that fits, if any does
    const int64_t step = std::min(roomW / pw, roomH / ph);
    if (step >= 1) {
        *w = int32_t(pw * step);
        *h = int32_t(ph * step);
        return;
    }
    if (g_disp.smooth) {
        if (roomW * ph <= roomH * pw) *w = int32_t(roomW), *h = int32_t(std::max<int64_t>(1, roomW * ph / pw));
        else *h = int32_t(roomH), *w = int32_t(std::max<int64_t>(1, roomH * pw / ph));
        return;
    }
    int64_t n = 2;
    while (pw / n > roomW || ph / n > roomH) ++n;
    *w = int32_t(std::max<int64_t>(1, pw / n));
    *h = int32_t(std::max<int64_t>(1, ph / n));
}

// moves the main window, centred on the desktop, so that its client area is the one above
void disp_PlaceWindow() {
    int32_t desktopWidth = 0, desktopHeight = 0;
    plat().window->desktopSize(&desktopWidth, &desktopHeight);
    int32_t cw = 0, ch = 0;
    disp_WindowClient(&cw, &ch);
    const int32_t w = g_win.frameExtraWidth + cw, h = g_win.frameExtraHeight + ch;
    if (s_geometry.set && s_geometry.placed) {
        plat().window->move(s_geometry.x, s_geometry.y, w, h);
        return;
    }
    plat().window->move(std::max(0, (desktopWidth - w) / 2), std::max(0, (desktopHeight - h) / 2), w, h);
}

bool disp_Listed(int size, uint32_t bytesPerPixel) {
    return bytesPerPixel >= 1 && bytesPerPixel <= kMaxBytesPerPixel && g_disp.modeTable[size][bytesPerPixel - 1];
}

void disp_ReportMode(uint32_t width, uint32_t height, uint32_t bits, void*) {
    for (int s = 0; s < kPlatModeSizeCount; ++s)
        if (kPlatModeSizes[s].width == width && kPlatModeSizes[s].height == height && bits % 8 == 0 && bits >= 8 &&
            bits / 8 <= kMaxBytesPerPixel)
            g_disp.modeTable[s][bits / 8 - 1] = 1;
}

// the smallest listed mode at least as wide as the picture (640 x 480, or 1280 x 960 when listed,
// when none is); -1 when that mode is too low for the picture and no listed mode holds it
int disp_ChooseMode(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    int choice = disp_Listed(kMode1280, bytesPerPixel) ? kMode1280 : kMode640;
    for (int s = kMode1024; s >= 0; --s)
        if (width <= kPlatModeSizes[s].width && disp_Listed(s, bytesPerPixel)) choice = s;
    if (width <= kPlatModeSizes[choice].width && height <= kPlatModeSizes[choice].height) return choice;
    // a picture taller than the mode chosen by its width gets the smallest mode that holds it
    for (int s = 0; s < kPlatModeSizeCount; ++s)
        if (width <= kPlatModeSizes[s].width && height <= kPlatModeSizes[s].height && disp_Listed(s, bytesPerPixel))
            return s;
    return -1;
}

ColourField disp_FieldOf(uint32_t mask) {
    if (mask == 0) return {0, 0};
    int low = std::countr_zero(mask);
    int high = 31 - std::countl_zero(mask);
    return {uint8_t(low), uint8_t(high - low + 1)};
}

void disp_SetWindowBitmap(uint32_t width, uint32_t height) {
    BitmapHeader& b = g_disp.bitmap;
    b.size = kBitmapHeaderSize;
    b.width = int32_t(width);
    b.height = -int32_t(height);
    b.planes = 1;
    b.bitCount = uint16_t(g_disp.depth);
    b.compression = 0;
    b.imageSize = width * height;
    b.xPixelsPerMetre = kPixelsPerMetre;
    b.yPixelsPerMetre = kPixelsPerMetre;
    b.coloursUsed = 0;
    b.coloursImportant = kImportantColours;
}

void disp_SetUpWindow() {
    disp_MakeGdiPalette();
    disp_PlaceWindow();
    dev().beginWindow(g_disp.displayWidth, g_disp.displayHeight, g_disp.depth);
    disp_SetWindowBitmap(g_disp.displayWidth, g_disp.displayHeight);
    g_disp.pageFlip = 0;
    if (g_disp.depth == 16) {
        g_disp.red = {10, 5};
        g_disp.green = {5, 5};
        g_disp.blue = {0, 5};
    } else if (g_disp.depth >= 24) {
        g_disp.red = {16, 8};
        g_disp.green = {8, 8};
        g_disp.blue = {0, 8};
    }
    sys_PumpMessages();
    sys_ShowCursor();
}

void disp_OpenDevice() {
    if (g_disp.deviceOpen) return;
    switch (dev().open()) {
    case PlatDisplayOpen::Ok: g_disp.deviceOpen = 1; break;
    case PlatDisplayOpen::NoDevice: sys_SoftwareError(kNoDevice);
    case PlatDisplayOpen::NoInterface: sys_SoftwareError(kNoInterface);
    }
}

void disp_SetUpFullScreen() {
    int mode = disp_ChooseMode(g_disp.displayWidth, g_disp.displayHeight, g_disp.bytesPerPixel);
    // no listed mode holds the picture: a mode of its own size, which a device that scales its
    // modes to the screen shows whole; refused, a window (no larger than the desktop allows)
    g_disp.modeWidth = mode < 0 ? g_disp.displayWidth : kPlatModeSizes[mode].width;
    g_disp.modeHeight = mode < 0 ? g_disp.displayHeight : kPlatModeSizes[mode].height;
    disp_HideCursor();
    disp_OpenDevice();
    if (!dev().setExclusive(true)) sys_SoftwareError(kNoExclusive);
    if (!dev().setMode(g_disp.modeWidth, g_disp.modeHeight, g_disp.depth)) {
        // the exclusive level goes back at once, so that the window works as a window again
        dev().setExclusive(false);
        disp_SetMode(g_disp.modeWidth, g_disp.modeHeight, g_disp.depth, g_disp.pageFlip, 1);
        return;
    }
    g_disp.exclusive = 1;
    g_disp.gdiPaletteMade = 0;
    if (!dev().createSurfaces(g_disp.pageFlip != 0)) {
        // without surfaces nothing could be shown: take a window of the mode's size instead
        disp_SetMode(g_disp.modeWidth, g_disp.modeHeight, g_disp.depth, g_disp.pageFlip, 1);
        return;
    }
    g_disp.hasFront = 1;
    g_disp.hasBack = g_disp.pageFlip ? 1 : 0;
    if (g_disp.depth != 8) {
        PlatColourMasks masks = dev().colourMasks();
        g_disp.red = disp_FieldOf(masks.red);
        g_disp.green = disp_FieldOf(masks.green);
        g_disp.blue = disp_FieldOf(masks.blue);
    } else {
        // the surfaces get the colours in force now, so that a palette set while windowed is not lost
        dev().setPalette(g_disp.palette);
        g_disp.devicePalettePending = 0;
    }
    sys_PumpMessages();
    if (g_win.appActive) plat().window->captureMouse(true);
    disp_Restore();
}

void disp_ClearSurface(PlatSurface surface) {
    if (dev().isLost(surface)) dev().restore(surface);
    PlatLock lock;
    if (!dev().lock(surface, &lock)) return;
    std::memset(lock.pixels, 0, size_t(lock.pitch) * g_disp.modeHeight);
    dev().unlock(surface);
}

// the part of the placement that lies inside the display
void disp_ClipPlacement(int32_t* width, int32_t* height) {
    const Placement& p = g_disp.placement;
    *width = p.width;
    *height = p.height;
    if (int64_t(p.destX) + *width > int64_t(g_disp.displayWidth)) *width = int32_t(g_disp.displayWidth) - p.destX;
    if (int64_t(p.destY) + *height > int64_t(g_disp.displayHeight)) *height = int32_t(g_disp.displayHeight) - p.destY;
}

void disp_BlitWindow(const uint8_t* frame, int32_t width, int32_t height) {
    if (g_disp.gdiPalettePending) {
        if (!g_disp.gdiPaletteMade) disp_MakeGdiPalette();
        if (g_disp.depth == 8) std::memcpy(g_disp.gdiPalette, g_disp.palette, sizeof g_disp.gdiPalette);
        g_disp.gdiPalettePending = 0;
    }
    disp_SetWindowBitmap(g_disp.pictureWidth, g_disp.pictureHeight);
    const Placement& p = g_disp.placement;
    PlatBitmap bitmap{frame, g_disp.pictureWidth, g_disp.pictureHeight, g_disp.depth, g_disp.colourTable};
    dev().drawBitmap(bitmap, p.srcX, p.srcY, width, height, p.destX, p.destY);
}

// the frame's rows into a surface, where the placement puts them in the mode; false when the
// surface cannot be locked
bool disp_CopyFrame(PlatSurface target, const uint8_t* frame, int32_t width, int32_t height) {
    PlatLock lock;
    if (!dev().lock(target, &lock)) return false;
    const Placement& p = g_disp.placement;
    const uint32_t bpp = g_disp.bytesPerPixel;
    const size_t margin = size_t((g_disp.modeHeight - g_disp.displayHeight) / 2) * lock.pitch +
                          size_t((g_disp.modeWidth - g_disp.displayWidth) / 2) * bpp;
    const size_t framePitch = size_t(g_disp.pictureWidth) * bpp;
    const size_t rowBytes = size_t(width) * bpp;
    const uint8_t* src = frame + size_t(p.srcY) * framePitch + size_t(p.srcX) * bpp;
    uint8_t* dst = lock.pixels + margin + size_t(p.destY) * lock.pitch + size_t(p.destX) * bpp;
    for (int32_t r = 0; r < height; ++r, src += framePitch, dst += lock.pitch) std::memcpy(dst, src, rowBytes);
    dev().unlock(target);
    return true;
}

// the device shows the frame from the frame buffer itself; false when it does not take it so
bool disp_ShowFrame(const uint8_t* frame, int32_t width, int32_t height) {
    if (!dev().showFrame) return false;
    const Placement& p = g_disp.placement;
    return dev().showFrame(frame, g_disp.pictureWidth * g_disp.bytesPerPixel, p.srcX, p.srcY, width, height,
                           int32_t((g_disp.modeWidth - g_disp.displayWidth) / 2) + p.destX,
                           int32_t((g_disp.modeHeight - g_disp.displayHeight) / 2) + p.destY);
}

void disp_BlitFullScreen(const uint8_t* frame, int32_t width, int32_t height) {
    PlatSurface target = g_disp.pageFlip ? PlatSurface::Back : PlatSurface::Front;
    if (!(g_disp.pageFlip ? g_disp.hasBack : g_disp.hasFront)) return;
    // a restored surface holds no picture: it is cleared, or its margins would show what it held
    if (dev().isLost(target)) disp_ClearSurface(target);
    if (g_disp.pageFlip && dev().showFrame) {
        // a device that reads the frame itself gets it at the flip: nothing is copied now
        g_disp.pendingFrame = frame;
        g_disp.pendingWidth = width;
        g_disp.pendingHeight = height;
        g_disp.backDrawn = 1;
        return;
    }
    if (!g_disp.pageFlip && disp_ShowFrame(frame, width, height)) return;
    if (disp_CopyFrame(target, frame, width, height)) g_disp.backDrawn = g_disp.pageFlip;
}
}

void disp_SetWindowGeometry(int32_t width, int32_t height, bool placed, int32_t x, int32_t y) {
    s_geometry = {true, placed, width, height, x, y};
}

void disp_ClearWindowGeometry() { s_geometry = Geometry{}; }

void disp_SetWindowScale(uint32_t scale, bool smooth) {
    g_disp.windowScale = std::clamp<uint32_t>(scale, 1, 4);
    g_disp.smooth = smooth ? 1 : 0;
}

void disp_Init() {
    if (g_disp.initialised) return;
    if (!g_disp.deviceOpen) {
        if (dev().open() != PlatDisplayOpen::Ok) return;
        g_disp.deviceOpen = 1;
    }
    std::memset(g_disp.modeTable, 0, sizeof g_disp.modeTable);
    dev().listModes(disp_ReportMode, nullptr);
    g_disp.initialised = 1;
}

void disp_SetMode(uint32_t width, uint32_t height, uint32_t depth, uint32_t pageFlip, uint32_t windowed) {
    sys_PumpMessages();
    g_disp.depth = depth;
    g_disp.bytesPerPixel = depth / 8;
    g_disp.pageFlip = pageFlip;
    g_disp.displayWidth = width;
    g_disp.displayHeight = height;
    g_disp.frameSize = width * height * g_disp.bytesPerPixel;
    g_disp.windowed = windowed;
    g_disp.gdiPalettePending = 1;
    g_disp.devicePalettePending = 1;
    g_disp.modeWidth = width;
    g_disp.modeHeight = height;
    disp_CloseSurfaces();
    // the window's picture at 1x, and how it (or the full-screen mode) is scaled
    if (dev().setWindowView) dev().setWindowView(width, height, g_disp.smooth != 0);
    if (windowed)
        disp_SetUpWindow();
    else
        disp_SetUpFullScreen();
}

void disp_CloseSurfaces() {
    g_disp.pendingFrame = nullptr;
    if (g_disp.hasFront || g_disp.hasBack) dev().releaseSurfaces();
    g_disp.hasBack = 0;
    g_disp.hasFront = 0;
    if (!g_disp.exclusive) return;
    dev().restoreMode();
    dev().setExclusive(false);
    plat().window->captureMouse(false);
    sys_ShowCursor();
    disp_PlaceWindow();
    g_disp.exclusive = 0;
}

void disp_MakeGdiPalette() {
    g_disp.noStaticColours = 1;
    std::memset(g_disp.gdiPalette, 0, sizeof g_disp.gdiPalette);
    for (int i = 0; i < kGreySteps; ++i) {
        uint8_t* e = g_disp.gdiPalette[kGreyFirst + i];
        e[0] = e[1] = e[2] = uint8_t(2 * i);
        e[3] = kReservedFlag;
    }
    uint8_t* white = g_disp.gdiPalette[255];
    white[0] = white[1] = white[2] = 255;
    g_disp.gdiPaletteMade = 1;
}

void disp_Centre(uint32_t pictureWidth, uint32_t pictureHeight) {
    g_disp.pictureWidth = pictureWidth;
    g_disp.pictureHeight = pictureHeight;
    auto axis = [](uint32_t picture, uint32_t display, int32_t* dest, int32_t* src, int32_t* size) {
        *dest = 0;
        *src = 0;
        *size = int32_t(picture);
        if (picture > display) {
            *src = int32_t((picture - display) / 2);
            *size = int32_t(display);
        } else if (picture < display) {
            *dest = int32_t((display - picture) / 2);
        }
    };
    Placement& p = g_disp.placement;
    axis(pictureWidth, g_disp.displayWidth, &p.destX, &p.srcX, &p.width);
    axis(pictureHeight, g_disp.displayHeight, &p.destY, &p.srcY, &p.height);
}

void disp_SetPalette(const uint8_t* palette) {
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = g_disp.palette[i];
        uint8_t* t = g_disp.colourTable[i];
        if (i == 0 || i == 255) {
            e[0] = e[1] = e[2] = uint8_t(i);
            e[3] = 0;
        } else {
            e[0] = palette[3 * i];
            e[1] = palette[3 * i + 1];
            e[2] = palette[3 * i + 2];
            e[3] = kReservedFlag;
        }
        t[0] = e[2];
        t[1] = e[1];
        t[2] = e[0];
        t[3] = e[3];
    }
    g_disp.gdiPalettePending = 1;
    g_disp.devicePalettePending = 1;
    // without page flipping the colours change at once; with it they wait for disp_Flip, and in a
    // window for disp_Blit
    if (!g_disp.windowed && !g_disp.pageFlip && g_disp.exclusive && g_disp.depth == 8) {
        dev().setPalette(g_disp.palette);
        g_disp.devicePalettePending = 0;
    }
}

void disp_Blit(const uint8_t* frame) {
    sys_PumpMessages();
    int32_t width, height;
    disp_ClipPlacement(&width, &height);
    if (width < 1 || height < 1) return;
    if (g_disp.windowed)
        disp_BlitWindow(frame, width, height);
    else
        disp_BlitFullScreen(frame, width, height);
}

void disp_Flip() {
    // a frame that could not be drawn is skipped: flipping would bring back the one before last
    if (!g_disp.pageFlip || !g_disp.hasFront || !g_disp.backDrawn) return;
    g_disp.backDrawn = 0;
    // the held-back colours go to the palette before the flip shows the frame drawn for them
    if (g_disp.depth == 8 && g_disp.devicePalettePending) {
        dev().setPalette(g_disp.palette);
        g_disp.devicePalettePending = 0;
    }
    const uint8_t* frame = std::exchange(g_disp.pendingFrame, nullptr);
    if (frame && disp_ShowFrame(frame, g_disp.pendingWidth, g_disp.pendingHeight)) return;
    if (frame && !disp_CopyFrame(PlatSurface::Back, frame, g_disp.pendingWidth, g_disp.pendingHeight)) return;
    dev().flip();
}

void disp_Restore() {
    if (g_disp.hasFront) disp_ClearSurface(PlatSurface::Front);
    if (g_disp.hasBack) disp_ClearSurface(PlatSurface::Back);
}

void disp_Refresh() {
    if (g_disp.windowed) dev().eraseWindow();
    disp_Restore();
    sys_PumpMessages();
}

void disp_HideCursor() {
    if (!g_disp.windowed) sys_HideCursor();
}

void disp_Suspend() {
    g_disp.suspended = 0;
    if (g_disp.windowed || g_disp.displayWidth == 0) return;
    g_disp.suspended = 1;
    disp_SetMode(g_disp.modeWidth, g_disp.modeHeight, g_disp.depth, g_disp.pageFlip, 1);
}

void disp_Resume() {
    if (!g_disp.suspended) return;
    g_disp.suspended = 0;
    disp_SetMode(g_disp.modeWidth, g_disp.modeHeight, g_disp.depth, g_disp.pageFlip, 0);
}

void disp_Activate() {
    disp_MakeGdiPalette();
    if (g_disp.depth == 8) std::memcpy(g_disp.gdiPalette, g_disp.palette, sizeof g_disp.gdiPalette);
    if (g_disp.hasFront) disp_Restore();
}

void disp_Deactivate() { g_disp.noStaticColours = 0; }

void disp_Shutdown() {
    disp_CloseSurfaces();
    g_disp.noStaticColours = 0;
    g_disp.gdiPaletteMade = 0;
    if (g_disp.deviceOpen) dev().close();
    g_disp.deviceOpen = 0;
}

void disp_ResetForTest() {
    if (g_disp.deviceOpen) dev().close();
    g_disp = DisplayState{};
    s_geometry = Geometry{};
}
