// The SDL display. Full-screen modes are the desktop in full-screen with the mode's picture
// scaled to the screen (in whole steps where they fit, letterboxed), so every listed size works
// as a real mode change would. The surfaces of 16 to 32 bits are streaming textures of the
// matching pixel format, locked for writing, so a frame is copied once into them and scaled from
// there; 8-bit surfaces live in memory and go through the palette straight into the texture
// shown. Window presentation draws the bitmap 1:1 into the client area.
#include "platform/display.h"
#include "platform/posix/posix_png.h"
#include "platform/mode_sizes.h"
#include "platform/sdl/sdl_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr uint32_t kDepths[] = {8, 16, 24, 32};
constexpr uint8_t kWindowGrey = 128;   // the window's background

enum class Shown { Nothing, Grey, Picture, FullScreen };

struct Texture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint32_t format = 0;
};

struct Display {
    SDL_Renderer* renderer = nullptr;
    bool exclusive = false;
    bool fullScreen = false;
    bool leaving = false;                // the mode was given back but the window is still full-screen
    uint32_t modeWidth = 0, modeHeight = 0, bits = 0, pitch = 0;
    std::vector<uint8_t> surfaces[2];    // 8 bits: front and back palette indexes
    bool hasSurfaces = false, hasBack = false;
    uint32_t palette[256] = {};          // the surfaces' palette as 0x00RRGGBB
    Texture screen[2];                   // full-screen: the front (shown) and, above 8 bits, the back
    Texture picture;                     // window: the bitmap
    SDL_Rect pictureSource{}, pictureDest{};
    Shown shown = Shown::Nothing;
    bool viewSet = false;                // the window's picture is scaled to the client area
    bool smooth = false;
    int viewWidth = 0, viewHeight = 0;   // the window's picture at 1x
    struct Overlay {
        SDL_Texture* texture = nullptr;  // white, with the coverage as alpha
        int width = 0, height = 0;
        PlatOverlayPlace place = PlatOverlayPlace::Bottom;
    };
    std::vector<Overlay> overlays;
} s_disp;

constexpr int kOverlayMargin = 8;
constexpr uint8_t kOverlayShade = 128;   // the box behind a text halves what is under it

void sdl_DropOverlays() {
    for (auto& o : s_disp.overlays)
        if (o.texture) SDL_DestroyTexture(o.texture);
    s_disp.overlays.clear();
}

// the overlays over the whole output, after the picture
void sdl_DrawOverlays() {
    if (s_disp.overlays.empty()) return;
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(s_disp.renderer, &outWidth, &outHeight);
    SDL_SetRenderDrawBlendMode(s_disp.renderer, SDL_BLENDMODE_BLEND);
    for (const auto& o : s_disp.overlays) {
        if (!o.texture || o.width + 2 * kOverlayMargin > outWidth || o.height + 2 * kOverlayMargin > outHeight) continue;
        SDL_Rect r{kOverlayMargin, kOverlayMargin, o.width, o.height};
        if (o.place == PlatOverlayPlace::TopRight) r.x = outWidth - kOverlayMargin - o.width;
        if (o.place == PlatOverlayPlace::Bottom) r.x = (outWidth - o.width) / 2, r.y = outHeight - kOverlayMargin - o.height;
        SDL_SetRenderDrawColor(s_disp.renderer, 0, 0, 0, kOverlayShade);
        SDL_RenderFillRect(s_disp.renderer, &r);
        SDL_RenderCopy(s_disp.renderer, o.texture, nullptr, &r);
    }
    SDL_SetRenderDrawBlendMode(s_disp.renderer, SDL_BLENDMODE_NONE);
}

// where a picture of w x h goes in an output: the largest whole multiple that fits (or, smoothly
// and when even one step does not fit, the largest size of its shape), centred
SDL_Rect sdl_FitRect(int outWidth, int outHeight, int pw, int ph, bool wholeSteps) {
    int step = std::min(outWidth / pw, outHeight / ph);
    int w = pw * step, h = ph * step;
    if (step < 1 || !wholeSteps) {
        if (int64_t(outWidth) * ph <= int64_t(outHeight) * pw)
            w = outWidth, h = int(int64_t(outWidth) * ph / pw);
        else
            h = outHeight, w = int(int64_t(outHeight) * pw / ph);
    }
    return {(outWidth - w) / 2, (outHeight - h) / 2, w, h};
}

// where the window's picture (its 1x area) goes in the client area
SDL_Rect sdl_ViewRect(int outWidth, int outHeight) {
    return sdl_FitRect(outWidth, outHeight, s_disp.viewWidth, s_disp.viewHeight, !s_disp.smooth);
}

// the texture format that takes a surface or bitmap of this depth as it is (8 bits: converted)
uint32_t sdl_FormatFor(uint32_t bits, bool window) {
    switch (bits) {
    case 16: return window ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;
    default: return SDL_PIXELFORMAT_RGB888;
    }
}

// The picture is drawn by the processor straight into the window's shared image: a graphics
// library would cost far more memory and threads than the scaling of a small picture saves.
// SDL_RENDER_DRIVER in the environment still picks another renderer; a video driver without a
// window image of its own gets SDL's default renderer.
SDL_Renderer* sdl_Renderer() {
    if (s_disp.renderer || !sdl_MainWindow()) return s_disp.renderer;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    s_disp.renderer = SDL_CreateRenderer(sdl_MainWindow(), -1, 0);
    if (!s_disp.renderer) {
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        s_disp.renderer = SDL_CreateRenderer(sdl_MainWindow(), -1, 0);
    }
    return s_disp.renderer;
}

void sdl_DropTexture(Texture* t) {
    if (t->texture) SDL_DestroyTexture(t->texture);
    *t = Texture{};
}

// a streaming texture of this size and format, made anew only when either changes
SDL_Texture* sdl_TextureOf(Texture* t, int width, int height, uint32_t format) {
    if (t->texture && t->width == width && t->height == height && t->format == format) return t->texture;
    sdl_DropTexture(t);
    if (!sdl_Renderer()) return nullptr;
    t->texture = SDL_CreateTexture(s_disp.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (t->texture) t->width = width, t->height = height, t->format = format;
    return t->texture;
}

// where the mode's picture goes on the screen: the largest whole multiple that fits, or scaled
// down to fit when even one step does not (smoothly: the largest size of its shape); centred, the
// rest black
SDL_Rect sdl_ScaledRect(int outWidth, int outHeight) {
    return sdl_FitRect(outWidth, outHeight, int(s_disp.modeWidth), int(s_disp.modeHeight), !s_disp.smooth);
}

// paints the output outside the picture's rectangle (the picture covers the rest)
void sdl_FillAround(const SDL_Rect& inner, uint8_t level) {
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(s_disp.renderer, &outWidth, &outHeight);
    const int right = inner.x + inner.w, bottom = inner.y + inner.h;
    const SDL_Rect parts[4] = {{0, 0, outWidth, inner.y},
                               {0, bottom, outWidth, outHeight - bottom},
                               {0, inner.y, inner.x, inner.h},
                               {right, inner.y, outWidth - right, inner.h}};
    SDL_Rect fill[4];
    int count = 0;
    for (const SDL_Rect& r : parts)
        if (r.w > 0 && r.h > 0) fill[count++] = r;
    SDL_SetRenderDrawColor(s_disp.renderer, level, level, level, 255);
    if (count) SDL_RenderFillRects(s_disp.renderer, fill, count);
}

void sdl_Render() {
    if (!s_disp.renderer) return;
    switch (s_disp.shown) {
    case Shown::Nothing: return;
    case Shown::FullScreen: {
        int outWidth = 0, outHeight = 0;
        SDL_GetRendererOutputSize(s_disp.renderer, &outWidth, &outHeight);
        const SDL_Rect dest = sdl_ScaledRect(outWidth, outHeight);
        sdl_FillAround(dest, 0);
        if (s_disp.screen[0].texture) {
            SDL_SetTextureScaleMode(s_disp.screen[0].texture, s_disp.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_RenderCopy(s_disp.renderer, s_disp.screen[0].texture, nullptr, &dest);
        }
        break;
    }
    case Shown::Grey:
    case Shown::Picture: {
        int outWidth = 0, outHeight = 0;
        SDL_GetRendererOutputSize(s_disp.renderer, &outWidth, &outHeight);
        const bool scaled = s_disp.viewSet && s_disp.viewWidth > 0 && s_disp.viewHeight > 0 &&
                            (outWidth != s_disp.viewWidth || outHeight != s_disp.viewHeight);
        if (!scaled) {
            if (s_disp.shown == Shown::Grey) {
                SDL_SetRenderDrawColor(s_disp.renderer, kWindowGrey, kWindowGrey, kWindowGrey, 255);
                SDL_RenderClear(s_disp.renderer);
                break;
            }
            sdl_FillAround(s_disp.pictureDest, kWindowGrey);
            if (s_disp.picture.texture)
                SDL_RenderCopy(s_disp.renderer, s_disp.picture.texture, &s_disp.pictureSource, &s_disp.pictureDest);
            break;
        }
        // the 1x area scaled into the client area, black around it, the window's grey inside it
        const SDL_Rect view = sdl_ViewRect(outWidth, outHeight);
        sdl_FillAround(view, 0);
        SDL_SetRenderDrawColor(s_disp.renderer, kWindowGrey, kWindowGrey, kWindowGrey, 255);
        SDL_RenderFillRect(s_disp.renderer, &view);
        if (s_disp.shown == Shown::Picture && s_disp.picture.texture) {
            const SDL_Rect& d = s_disp.pictureDest;
            const SDL_Rect dest{view.x + int(int64_t(d.x) * view.w / s_disp.viewWidth),
                                view.y + int(int64_t(d.y) * view.h / s_disp.viewHeight),
                                int(int64_t(d.w) * view.w / s_disp.viewWidth), int(int64_t(d.h) * view.h / s_disp.viewHeight)};
            SDL_SetTextureScaleMode(s_disp.picture.texture, s_disp.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_RenderCopy(s_disp.renderer, s_disp.picture.texture, &s_disp.pictureSource, &dest);
        }
        break;
    }
    }
    sdl_DrawOverlays();
    SDL_RenderPresent(s_disp.renderer);
}

// width x height palette indexes (rows pitch bytes apart) turned into 0x00RRGGBB pixels of a
// locked texture
void sdl_ConvertIndexes(const uint8_t* from, uint32_t fromPitch, int width, int height, const uint32_t* colours,
                        void* pixels, int pitch) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = from + size_t(y) * fromPitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
        for (int x = 0; x < width; ++x) out[x] = colours[row[x]];
    }
}

// the screen was uncovered or resized: show the last picture again
void sdl_WatchEvent(const SDL_Event& e) {
    if (e.type != SDL_WINDOWEVENT) return;
    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) sdl_Render();
}

void sdl_PresentFront() {
    SDL_Texture* texture = s_disp.screen[0].texture;
    if (!texture) return;
    if (s_disp.bits == 8) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        sdl_ConvertIndexes(s_disp.surfaces[0].data(), s_disp.pitch, int(s_disp.modeWidth), int(s_disp.modeHeight),
                           s_disp.palette, pixels, pitch);
        SDL_UnlockTexture(texture);
    }
    s_disp.shown = Shown::FullScreen;
    sdl_Render();
}

PlatDisplayOpen sdl_Open() {
    if (!sdl_InitVideo()) return PlatDisplayOpen::NoDevice;
    if (!sdl_Renderer()) return PlatDisplayOpen::NoInterface;
    sdl_AddEventWatch(sdl_WatchEvent);
    return PlatDisplayOpen::Ok;
}

void sdl_ReleaseSurfaces() {
    for (std::vector<uint8_t>& s : s_disp.surfaces) std::vector<uint8_t>().swap(s);
    for (Texture& t : s_disp.screen) sdl_DropTexture(&t);
    s_disp.hasSurfaces = s_disp.hasBack = false;
    if (s_disp.shown == Shown::FullScreen) s_disp.shown = Shown::Nothing;
}

// Every set-up gives the mode back before it takes one, at each loop of a file for instance.
// The window stays full-screen until a window presentation really starts, so that a new mode
// does not bring the desktop into view for a moment.
void sdl_RestoreMode() {
    if (!s_disp.fullScreen) return;
    s_disp.fullScreen = false;
    s_disp.leaving = true;
    for (Texture& t : s_disp.screen) sdl_DropTexture(&t);
    s_disp.shown = Shown::Nothing;
}

void sdl_FinishLeaving() {
    if (!s_disp.leaving) return;
    s_disp.leaving = false;
    sdl_LeaveFullScreen();
}

void sdl_Close() {
    sdl_ReleaseSurfaces();
    sdl_RestoreMode();
    sdl_FinishLeaving();
    sdl_DropTexture(&s_disp.picture);
    sdl_DropOverlays();
    if (s_disp.renderer) SDL_DestroyRenderer(s_disp.renderer);
    s_disp = Display{};
}

// the picture is scaled to the screen, so every size can be offered at every depth
void sdl_ListModes(PlatModeReport report, void* context) {
    for (const PlatModeSize& size : kPlatModeSizes)
        for (uint32_t bits : kDepths) report(size.width, size.height, bits, context);
}

bool sdl_SetExclusive(bool exclusive) {
    if (exclusive && !sdl_MainWindow()) return false;
    s_disp.exclusive = exclusive;
    return true;
}

bool sdl_SetMode(uint32_t width, uint32_t height, uint32_t bits) {
    if (!s_disp.exclusive || !sdl_Renderer()) return false;
    if (!s_disp.leaving && SDL_SetWindowFullscreen(sdl_MainWindow(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    s_disp.leaving = false;
    s_disp.fullScreen = true;
    s_disp.modeWidth = width;
    s_disp.modeHeight = height;
    s_disp.bits = bits;
    return true;
}

// a cleared texture for a surface of the mode
bool sdl_MakeScreenTexture(Texture* t) {
    const int w = int(s_disp.modeWidth), h = int(s_disp.modeHeight);
    SDL_Texture* texture = sdl_TextureOf(t, w, h, sdl_FormatFor(s_disp.bits, false));
    void* pixels = nullptr;
    int pitch = 0;
    if (!texture || SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    std::memset(pixels, 0, size_t(pitch) * h);
    SDL_UnlockTexture(texture);
    return true;
}

bool sdl_CreateSurfaces(bool backBuffer) {
    if (!s_disp.fullScreen) return false;
    const int surfaces = backBuffer ? 2 : 1;
    if (s_disp.bits == 8) {
        s_disp.pitch = s_disp.modeWidth;
        for (int i = 0; i < surfaces; ++i) s_disp.surfaces[i].assign(size_t(s_disp.pitch) * s_disp.modeHeight, 0);
        if (!sdl_MakeScreenTexture(&s_disp.screen[0])) return false;
    } else {
        for (int i = 0; i < surfaces; ++i)
            if (!sdl_MakeScreenTexture(&s_disp.screen[i])) return false;
    }
    s_disp.hasSurfaces = true;
    s_disp.hasBack = backBuffer;
    return true;
}

PlatColourMasks sdl_ColourMasks() { return plat_UsualMasks(s_disp.bits); }

// memory surfaces are never taken away, so there is nothing to give back
bool sdl_IsLost(PlatSurface) { return false; }
void sdl_Restore(PlatSurface) {}

bool sdl_Lock(PlatSurface which, PlatLock* lock) {
    if (!s_disp.hasSurfaces || (which == PlatSurface::Back && !s_disp.hasBack)) return false;
    const int i = which == PlatSurface::Back ? 1 : 0;
    if (s_disp.bits == 8) {
        lock->pixels = s_disp.surfaces[i].data();
        lock->pitch = s_disp.pitch;
        return true;
    }
    // streaming textures keep their pixels between locks, so the margins stay as they were drawn
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(s_disp.screen[i].texture, nullptr, &pixels, &pitch) != 0) return false;
    lock->pixels = static_cast<uint8_t*>(pixels);
    lock->pitch = uint32_t(pitch);
    return true;
}

void sdl_Unlock(PlatSurface which) {
    if (!s_disp.hasSurfaces) return;
    if (s_disp.bits != 8) SDL_UnlockTexture(s_disp.screen[which == PlatSurface::Back ? 1 : 0].texture);
    if (which == PlatSurface::Front) sdl_PresentFront();
}

void sdl_Flip() {
    if (!s_disp.hasBack) return;
    if (s_disp.bits == 8)
        std::swap(s_disp.surfaces[0], s_disp.surfaces[1]);
    else
        std::swap(s_disp.screen[0], s_disp.screen[1]);
    sdl_PresentFront();
}

void sdl_SetPalette(const uint8_t (*entries)[4]) {
    for (int i = 0; i < 256; ++i)
        s_disp.palette[i] = (uint32_t(entries[i][0]) << 16) | (uint32_t(entries[i][1]) << 8) | entries[i][2];
}

void sdl_BeginWindow(uint32_t, uint32_t, uint32_t) {
    sdl_FinishLeaving();
    if (!sdl_Renderer()) return;
    s_disp.shown = Shown::Grey;
    sdl_Render();
}

void sdl_DrawBitmap(const PlatBitmap& bitmap, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                    int32_t destX, int32_t destY) {
    const uint32_t bpp = bitmap.bitCount / 8;
    SDL_Texture* texture =
        sdl_TextureOf(&s_disp.picture, int(bitmap.width), int(bitmap.height), sdl_FormatFor(bitmap.bitCount, true));
    if (!texture) return;
    const SDL_Rect source{srcX, srcY, width, height};
    const uint8_t* first = bitmap.bits + (size_t(srcY) * bitmap.width + size_t(srcX)) * bpp;
    if (bpp == 1) {
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = bitmap.colourTable[i];
            colours[i] = (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0];
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, &source, &pixels, &pitch) != 0) return;
        sdl_ConvertIndexes(first, bitmap.width, width, height, colours, pixels, pitch);
        SDL_UnlockTexture(texture);
    } else {
        SDL_UpdateTexture(texture, &source, first, int(bitmap.width * bpp));
    }
    s_disp.pictureSource = source;
    s_disp.pictureDest = {destX, destY, width, height};
    s_disp.shown = Shown::Picture;
    sdl_Render();
}

void sdl_EraseWindow() {
    s_disp.shown = Shown::Grey;
    sdl_Render();
}

void sdl_SetOverlay(const PlatOverlay* items, uint32_t count) {
    sdl_DropOverlays();
    if (!sdl_Renderer()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const PlatOverlay& o = items[i];
        if (!o.coverage || o.width == 0 || o.height == 0) continue;
        SDL_Texture* t = SDL_CreateTexture(s_disp.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           int(o.width), int(o.height));
        if (!t) continue;
        std::vector<uint32_t> pixels(size_t(o.width) * o.height);
        for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = uint32_t(o.coverage[p]) << 24 | 0xFFFFFFu;
        SDL_UpdateTexture(t, nullptr, pixels.data(), int(o.width * 4));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        s_disp.overlays.push_back({t, int(o.width), int(o.height), o.place});
    }
}

void sdl_SetWindowView(uint32_t width, uint32_t height, bool smooth) {
    s_disp.viewSet = true;
    s_disp.viewWidth = int(width);
    s_disp.viewHeight = int(height);
    s_disp.smooth = smooth;
}
}

extern const PlatDisplay g_sdlDisplay;
const PlatDisplay g_sdlDisplay = {
    .open = sdl_Open,
    .close = sdl_Close,
    .listModes = sdl_ListModes,
    .setExclusive = sdl_SetExclusive,
    .setMode = sdl_SetMode,
    .restoreMode = sdl_RestoreMode,
    .createSurfaces = sdl_CreateSurfaces,
    .releaseSurfaces = sdl_ReleaseSurfaces,
    .colourMasks = sdl_ColourMasks,
    .isLost = sdl_IsLost,
    .restore = sdl_Restore,
    .lock = sdl_Lock,
    .unlock = sdl_Unlock,
    .flip = sdl_Flip,
    .setPalette = sdl_SetPalette,
    .beginWindow = sdl_BeginWindow,
    .drawBitmap = sdl_DrawBitmap,
    .eraseWindow = sdl_EraseWindow,
    .setOverlay = sdl_SetOverlay,
    .setWindowView = sdl_SetWindowView,
    .writePng = posix_WritePng,
};
