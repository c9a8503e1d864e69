// The SDL display. Full-screen modes are the desktop in full-screen with the mode's picture
// scaled to the screen (in whole steps where they fit, letterboxed), so every listed size works
// as a real mode change would. The mode's surfaces are memory of the mode's own format; the
// window shows a bitmap of the engine 1:1 or scaled to the client area. Either way the picture
// goes in one pass into the window's own image (under X11 a shared-memory image): our kernels
// scale it, expand 8-bit indexes through the palette and lay the on-screen texts over it, with no
// renderer and no texture in between. The margins are painted only when they change.
//
// A full-screen frame is read from the engine's frame buffer itself (showFrame): the visible
// surface is the copy of what is shown, so only the pixels that differ from it are scaled and
// written, and they are copied into it in the same pass.
#include "platform/plat_display.h"
#include "platform/blit/blit.h"
#include "platform/mode_sizes.h"
#include "platform/sdl/sdl_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr uint32_t kDepths[] = {8, 16, 24, 32};
constexpr uint32_t kWindowGrey = 0x808080;   // the window's background
constexpr uint32_t kBlack = 0;
constexpr int kOverlayMargin = int(kPlatOverlayMargin);
constexpr size_t kMaxOverlays = 8;

enum class Shown { Nothing, Grey, Picture, FullScreen };

struct Overlay {
    std::vector<uint8_t> coverage;
    int width = 0, height = 0;
    PlatOverlayPlace place = PlatOverlayPlace::Bottom;
    std::vector<uint8_t> rgb;   // a picture instead of a text
    int x = 0, y = 0;           // PlatOverlayPlace::At
};

// what the last presentation painted outside the picture, so that it is painted again only
// when something of it changes
struct Painted {
    SDL_Surface* surface = nullptr;
    int width = 0, height = 0;
    BlitRect dest{}, view{};
    uint32_t viewColour = 0;
    bool overlays = false;
};

struct Display {
    bool exclusive = false;
    bool fullScreen = false;
    bool leaving = false;                // the mode was given back but the window is still full-screen
    uint32_t modeWidth = 0, modeHeight = 0, bits = 0, pitch = 0;
    std::vector<uint8_t> surfaces[2];    // the mode's front and back surfaces, in its own format
    bool hasSurfaces = false, hasBack = false;
    uint32_t palette[256] = {};          // the surfaces' palette as 0x00RRGGBB
    uint32_t paletteVersion = 0;         // counts the palette's changes
    // the surface whose picture the window's image holds, and in which colours: after a flip the
    // back surface holds what was shown before, so only what differs from it is drawn again
    const uint8_t* shownSurface = nullptr;
    uint32_t shownPalette = 0;
    bool flipping = false;               // the presentation under way is the one of a flip
    // the engine's frame a showFrame presents (pixels null otherwise): its part to show and where
    // that goes in the mode
    struct {
        const uint8_t* pixels;
        size_t pitch;
        int x, y, w, h;
    } frame{};
    // the window's picture: the engine's bitmap, which it keeps until it erases the window or
    // draws the next one, so it is read again (not copied) when the window must be repainted
    const uint8_t* bitmap = nullptr;
    uint32_t bitmapWidth = 0, bitmapBits = 0;
    uint32_t colours[256] = {};          // the bitmap's colour table as 0x00RRGGBB
    uint32_t coloursVersion = 0;         // counts the colour table's changes
    // the window's picture as the image shows it, kept in the scaling pass: a new bitmap is
    // compared with it and only what differs is written; an uncovered window is repainted from it
    // (the engine may be decoding the next frame into its bitmap by then)
    struct {
        std::vector<uint8_t> pixels;     // width x height pixels of the bitmap's format, no gap
        bool valid = false;              // it holds the picture the image shows
        uint32_t bits = 0, colours = 0;
        int width = 0, height = 0;
    } windowShown;
    bool newBitmap = false;              // the presentation under way is the one of drawBitmap
    SDL_Rect pictureSource{}, pictureDest{};
    Shown shown = Shown::Nothing;
    bool viewSet = false;                // the window's picture is scaled to the client area
    bool smooth = false;
    int viewWidth = 0, viewHeight = 0;   // the window's picture at 1x
    std::vector<Overlay> overlays;
    bool hintsSet = false;
    Painted painted;
    std::vector<uint32_t> filtered;      // --smooth and scaling down: the picture at 1x in 32 bits
    std::vector<uint32_t> converted;     // a window image of another format: the output before SDL converts it
} s_disp;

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
    return {(outWidth - w) / 2, (outHeight - h) / 2, std::max(w, 1), std::max(h, 1)};
}

BlitFormat sdl_FormatOf(uint32_t bits, bool window) {
    switch (bits) {
    case 8: return BlitFormat::Index8;
    case 16: return window ? BlitFormat::Rgb555 : BlitFormat::Rgb565;
    case 24: return BlitFormat::Bgr24;
    default: return BlitFormat::Xrgb32;
    }
}

// the window's own image, made by SDL's video driver itself (no graphics library behind it)
SDL_Surface* sdl_WindowImage() {
    SDL_Window* window = sdl_MainWindow();
    if (!window) return nullptr;
    if (SDL_Surface* own = sdl_ShmImage(window)) return own;
    if (!s_disp.hintsSet) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        s_disp.hintsSet = true;
    }
    return SDL_GetWindowSurface(window);
}

bool sdl_IsXrgb(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
}

BlitRect sdl_Blit(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

// the overlays where they stand in an output of this size (one too large for it is left out)
int sdl_PlaceOverlays(int outWidth, int outHeight, BlitOverlay* placed) {
    int count = 0;
    for (const Overlay& o : s_disp.overlays) {
        if (o.width + 2 * kOverlayMargin > outWidth || o.height + 2 * kOverlayMargin > outHeight) continue;
        BlitRect r{kOverlayMargin, kOverlayMargin, o.width, o.height};
        if (o.place == PlatOverlayPlace::TopRight) r.x = outWidth - kOverlayMargin - o.width;
        if (o.place == PlatOverlayPlace::Bottom) r.x = (outWidth - o.width) / 2, r.y = outHeight - kOverlayMargin - o.height;
        if (o.place == PlatOverlayPlace::At) {
            if (o.x < 0 || o.y < 0 || o.x + o.width > outWidth || o.y + o.height > outHeight) continue;
            r.x = o.x, r.y = o.y;
        }
        placed[count++] = {o.coverage.data(), r, o.rgb.empty() ? nullptr : o.rgb.data()};
    }
    return count;
}

// what is shown now, as a picture, where it goes and what surrounds it
bool sdl_Scene(int outWidth, int outHeight, BlitScene* scene) {
    *scene = BlitScene{};
    scene->outerColour = kBlack;
    switch (s_disp.shown) {
    case Shown::Nothing: return false;
    case Shown::FullScreen: {
        if (!s_disp.hasSurfaces) return false;
        const int w = int(s_disp.modeWidth), h = int(s_disp.modeHeight);
        const SDL_Rect dest = sdl_FitRect(outWidth, outHeight, w, h, !s_disp.smooth);
        scene->picture = {s_disp.surfaces[0].data(), s_disp.pitch, w, h, sdl_FormatOf(s_disp.bits, false), s_disp.palette};
        scene->dest = scene->view = sdl_Blit(dest);
        scene->drawPicture = true;
        scene->viewColour = kBlack;
        if (s_disp.frame.pixels) {
            // the frame's part, scaled by the mode's step, where it stands in the mode; the
            // visible surface, which holds the picture shown, is compared and brought up to date
            const auto& f = s_disp.frame;
            const int step = dest.w / w;
            const size_t bpp = s_disp.bits / 8;
            scene->picture.pixels = f.pixels;
            scene->picture.pitch = f.pitch;
            scene->picture.width = f.w;
            scene->picture.height = f.h;
            scene->dest = {dest.x + f.x * step, dest.y + f.y * step, f.w * step, f.h * step};
            scene->keep = s_disp.surfaces[0].data() + size_t(f.y) * s_disp.pitch + size_t(f.x) * bpp;
            scene->shownPitch = s_disp.pitch;
            if (s_disp.shownSurface == s_disp.surfaces[0].data() && s_disp.shownPalette == s_disp.paletteVersion)
                scene->previous = scene->keep;
            return true;
        }
        if (s_disp.flipping && s_disp.hasBack && s_disp.shownSurface == s_disp.surfaces[1].data() &&
            s_disp.shownPalette == s_disp.paletteVersion)
            scene->previous = s_disp.surfaces[1].data();
        return true;
    }
    case Shown::Grey:
    case Shown::Picture: {
        const bool scaled = s_disp.viewSet && s_disp.viewWidth > 0 && s_disp.viewHeight > 0 &&
                            (outWidth != s_disp.viewWidth || outHeight != s_disp.viewHeight);
        // the 1x area scaled into the client area, black around it, the window's grey inside it
        const SDL_Rect view = scaled ? sdl_FitRect(outWidth, outHeight, s_disp.viewWidth, s_disp.viewHeight, !s_disp.smooth)
                                     : SDL_Rect{0, 0, outWidth, outHeight};
        scene->view = sdl_Blit(view);
        scene->viewColour = kWindowGrey;
        if (s_disp.shown == Shown::Grey || !s_disp.bitmap) return true;
        const SDL_Rect& d = s_disp.pictureDest;
        const SDL_Rect& src = s_disp.pictureSource;
        SDL_Rect dest = d;
        if (scaled)
            dest = {view.x + int(int64_t(d.x) * view.w / s_disp.viewWidth), view.y + int(int64_t(d.y) * view.h / s_disp.viewHeight),
                    int(int64_t(d.w) * view.w / s_disp.viewWidth), int(int64_t(d.h) * view.h / s_disp.viewHeight)};
        const uint32_t bpp = s_disp.bitmapBits / 8;
        const size_t pitch = size_t(s_disp.bitmapWidth) * bpp;
        auto& kept = s_disp.windowShown;
        const bool same = kept.valid && kept.bits == s_disp.bitmapBits && kept.colours == s_disp.coloursVersion &&
                          kept.width == src.w && kept.height == src.h;
        const size_t keptPitch = size_t(src.w) * bpp;
        scene->picture = {s_disp.bitmap + size_t(src.y) * pitch + size_t(src.x) * bpp, pitch, src.w, src.h,
                          sdl_FormatOf(s_disp.bitmapBits, true), s_disp.colours};
        if (same && !s_disp.newBitmap) {
            scene->picture.pixels = kept.pixels.data();
            scene->picture.pitch = keptPitch;
        } else {
            kept.pixels.resize(keptPitch * size_t(src.h));
            scene->keep = kept.pixels.data();
            scene->shownPitch = keptPitch;
            if (same) scene->previous = scene->keep;
        }
        scene->dest = sdl_Blit(dest);
        scene->drawPicture = true;
        return true;
    }
    }
    return false;
}

// scales that are not a whole step (--smooth, or a window smaller than the picture): the picture
// at 1x in 32 bits, stretched by SDL into its place; the slower path
void sdl_StretchPicture(SDL_Surface* target, const BlitScene& scene) {
    const BlitPicture& p = scene.picture;
    s_disp.filtered.resize(size_t(p.width) * p.height);
    blit_Convert(p, s_disp.filtered.data(), size_t(p.width) * 4);
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(s_disp.filtered.data(), p.width, p.height, 32, p.width * 4,
                                                           target->format->format);
    if (!from) return;
    SDL_Rect dest{scene.dest.x, scene.dest.y, scene.dest.w, scene.dest.h};
    // full-screen, a picture larger than the screen is scaled down smoothly (no pixels dropped)
    const bool down = s_disp.shown == Shown::FullScreen && (dest.w < p.width || dest.h < p.height);
    if (s_disp.smooth || down)
        SDL_SoftStretchLinear(from, nullptr, target, &dest);
    else
        SDL_SoftStretch(from, nullptr, target, &dest);
    SDL_FreeSurface(from);
}

// one presentation: the scene into the window's image, then that image to the screen (only the
// picture's rectangle when nothing else changed)
void sdl_Render(bool wholeWindow = false) {
    SDL_Window* window = sdl_MainWindow();
    SDL_Surface* image = sdl_WindowImage();
    BlitScene scene;
    const bool known = window && image && sdl_Scene(image->w, image->h, &scene);
    s_disp.shownSurface = nullptr;
    if (!known) return;
    const bool direct = sdl_IsXrgb(image);
    BlitOverlay overlays[kMaxOverlays];
    scene.overlayCount = sdl_PlaceOverlays(image->w, image->h, overlays);
    scene.overlays = overlays;
    const int pw = scene.picture.width, ph = scene.picture.height;
    scene.factor = pw > 0 ? scene.dest.w / pw : 1;
    const bool wholeStep = scene.drawPicture && pw > 0 && ph > 0 && scene.factor >= 1 && scene.dest.w == pw * scene.factor &&
                           scene.dest.h == ph * scene.factor;
    Painted now{image, image->w, image->h, scene.dest, scene.view, scene.viewColour, scene.overlayCount > 0};
    Painted& last = s_disp.painted;
    scene.paintMargins = wholeWindow || !direct || now.surface != last.surface || now.width != last.width ||
                         now.height != last.height || std::memcmp(&now.dest, &last.dest, sizeof now.dest) != 0 ||
                         std::memcmp(&now.view, &last.view, sizeof now.view) != 0 || now.viewColour != last.viewColour ||
                         now.overlays || last.overlays;
    last = now;
    if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) return;
    if (s_disp.shown == Shown::FullScreen && scene.drawPicture && wholeStep) {
        s_disp.shownSurface = s_disp.surfaces[0].data();
        s_disp.shownPalette = s_disp.paletteVersion;
    }
    BlitOutput out{static_cast<uint32_t*>(image->pixels), size_t(image->pitch), image->w, image->h};
    if (!direct) {
        s_disp.converted.resize(size_t(image->w) * image->h);
        out = {s_disp.converted.data(), size_t(image->w) * 4, image->w, image->h};
    }
    SDL_Surface* target = direct ? image
                                 : SDL_CreateRGBSurfaceWithFormatFrom(out.pixels, out.width, out.height, 32,
                                                                      int(out.pitch), SDL_PIXELFORMAT_RGB888);
    if (target && scene.drawPicture && !wholeStep) {
        sdl_StretchPicture(target, scene);
        scene.drawPicture = false;
    }
    const BlitRect written = blit_Compose(out, scene);
    // the window picture's copy holds what the image shows when the kernels wrote the picture
    auto& kept = s_disp.windowShown;
    if (s_disp.shown == Shown::Picture && scene.keep) {
        kept.valid = scene.drawPicture;
        kept.bits = s_disp.bitmapBits;
        kept.colours = s_disp.coloursVersion;
        kept.width = scene.picture.width;
        kept.height = scene.picture.height;
    } else if (s_disp.shown == Shown::Picture && !scene.drawPicture) {
        kept.valid = false;
    }
    if (SDL_MUSTLOCK(image)) SDL_UnlockSurface(image);
    if (target && !direct) {
        SDL_BlitSurface(target, nullptr, image, nullptr);
        SDL_FreeSurface(target);
    }
    // the whole image, or only the rows of the picture that changed, go to the screen
    const SDL_Rect changed = scene.paintMargins || !scene.drawPicture ? SDL_Rect{0, 0, image->w, image->h}
                                                                      : SDL_Rect{written.x, written.y, written.w, written.h};
    if (changed.h <= 0) return;
    if (sdl_IsShmImage(image))
        sdl_ShmSend(&changed, 1);
    else
        SDL_UpdateWindowSurfaceRects(window, &changed, 1);
}

// the screen was uncovered or resized: show the last picture again
void sdl_WatchEvent(const SDL_Event& e) {
    if (e.type != SDL_WINDOWEVENT) return;
    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) sdl_Render(true);
}

void sdl_PresentFront() {
    if (!s_disp.hasSurfaces) return;
    s_disp.windowShown.valid = false;
    s_disp.shown = Shown::FullScreen;
    sdl_Render();
}

PlatDisplayOpen sdl_Open() {
    if (!sdl_InitVideo()) return PlatDisplayOpen::NoDevice;
    if (!sdl_WindowImage()) return PlatDisplayOpen::NoInterface;
    sdl_AddEventWatch(sdl_WatchEvent);
    return PlatDisplayOpen::Ok;
}

void sdl_ReleaseSurfaces() {
    for (std::vector<uint8_t>& s : s_disp.surfaces) std::vector<uint8_t>().swap(s);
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
    s_disp.shown = Shown::Nothing;
}

void sdl_FinishLeaving(bool restorePlace) {
    if (!s_disp.leaving) return;
    s_disp.leaving = false;
    sdl_LeaveFullScreen(restorePlace);
}

// The device closes on the way out, or before a message box: the window leaves full-screen so
// that nothing covers the box, but is not moved back into its place, for which SDL waits (up to
// 100 ms per move) on the window manager.
void sdl_Close() {
    sdl_ReleaseSurfaces();
    // on the way out the server takes the image away with the connection
    if (!sdl_IsEnding()) sdl_ShmRelease();
    sdl_RestoreMode();
    sdl_FinishLeaving(false);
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
    if (!s_disp.exclusive || !sdl_MainWindow()) return false;
    if (!s_disp.leaving && SDL_SetWindowFullscreen(sdl_MainWindow(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    s_disp.leaving = false;
    s_disp.fullScreen = true;
    s_disp.modeWidth = width;
    s_disp.modeHeight = height;
    s_disp.bits = bits;
    return true;
}

bool sdl_CreateSurfaces(bool backBuffer) {
    if (!s_disp.fullScreen) return false;
    s_disp.pitch = s_disp.modeWidth * (s_disp.bits / 8);
    for (int i = 0; i < (backBuffer ? 2 : 1); ++i) s_disp.surfaces[i].assign(size_t(s_disp.pitch) * s_disp.modeHeight, 0);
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
    lock->pixels = s_disp.surfaces[which == PlatSurface::Back ? 1 : 0].data();
    lock->pitch = s_disp.pitch;
    return true;
}

void sdl_Unlock(PlatSurface which) {
    if (s_disp.hasSurfaces && which == PlatSurface::Front) sdl_PresentFront();
}

void sdl_Flip() {
    if (!s_disp.hasBack) return;
    std::swap(s_disp.surfaces[0], s_disp.surfaces[1]);
    s_disp.flipping = true;
    sdl_PresentFront();
    s_disp.flipping = false;
}

// the frame is presented from the engine's buffer when the mode goes into the window's image by a
// whole step; otherwise it is copied into the visible surface and presented from there
bool sdl_ShowFrame(const uint8_t* frame, uint32_t pitch, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   int32_t destX, int32_t destY) {
    if (!s_disp.hasSurfaces) return false;
    const size_t bpp = s_disp.bits / 8;
    const uint8_t* from = frame + size_t(srcY) * pitch + size_t(srcX) * bpp;
    SDL_Surface* image = sdl_WindowImage();
    const int w = int(s_disp.modeWidth), h = int(s_disp.modeHeight);
    const SDL_Rect fit = image ? sdl_FitRect(image->w, image->h, w, h, !s_disp.smooth) : SDL_Rect{};
    const bool wholeStep = image && sdl_IsXrgb(image) && !s_disp.smooth && fit.w >= w && fit.w % w == 0 &&
                           fit.h == h * (fit.w / w);
    if (!wholeStep) {
        uint8_t* to = s_disp.surfaces[0].data() + size_t(destY) * s_disp.pitch + size_t(destX) * bpp;
        for (int32_t r = 0; r < height; ++r) std::memcpy(to + size_t(r) * s_disp.pitch, from + size_t(r) * pitch, size_t(width) * bpp);
        sdl_PresentFront();
        return true;
    }
    s_disp.frame = {from, pitch, destX, destY, width, height};
    sdl_PresentFront();
    s_disp.frame = {};
    return true;
}

void sdl_SetPalette(const uint8_t (*entries)[4]) {
    for (int i = 0; i < 256; ++i)
        s_disp.palette[i] = (uint32_t(entries[i][0]) << 16) | (uint32_t(entries[i][1]) << 8) | entries[i][2];
    ++s_disp.paletteVersion;
}

void sdl_BeginWindow(uint32_t, uint32_t, uint32_t) {
    sdl_FinishLeaving(true);
    s_disp.bitmap = nullptr;
    s_disp.windowShown.valid = false;
    s_disp.shown = Shown::Grey;
    sdl_Render();
}

void sdl_DrawBitmap(const PlatBitmap& bitmap, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                    int32_t destX, int32_t destY) {
    if (bitmap.bitCount == 8) {
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = bitmap.colourTable[i];
            colours[i] = (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0];
        }
        if (std::memcmp(colours, s_disp.colours, sizeof colours) != 0) {
            std::memcpy(s_disp.colours, colours, sizeof colours);
            ++s_disp.coloursVersion;
        }
    }
    s_disp.bitmap = bitmap.bits;
    s_disp.bitmapWidth = bitmap.width;
    s_disp.bitmapBits = bitmap.bitCount;
    s_disp.pictureSource = {srcX, srcY, width, height};
    s_disp.pictureDest = {destX, destY, width, height};
    s_disp.shown = Shown::Picture;
    s_disp.newBitmap = true;
    sdl_Render();
    s_disp.newBitmap = false;
}

void sdl_EraseWindow() {
    s_disp.bitmap = nullptr;
    s_disp.windowShown.valid = false;
    s_disp.shown = Shown::Grey;
    sdl_Render();
}

void sdl_SetOverlay(const PlatOverlay* items, uint32_t count) {
    s_disp.overlays.clear();
    for (uint32_t i = 0; i < count && s_disp.overlays.size() < kMaxOverlays; ++i) {
        const PlatOverlay& o = items[i];
        if ((!o.coverage && !o.rgb) || o.width == 0 || o.height == 0) continue;
        const size_t pixels = size_t(o.width) * o.height;
        s_disp.overlays.push_back({o.rgb ? std::vector<uint8_t>() : std::vector<uint8_t>(o.coverage, o.coverage + pixels),
                                   int(o.width), int(o.height), o.place,
                                   o.rgb ? std::vector<uint8_t>(o.rgb, o.rgb + pixels * 3) : std::vector<uint8_t>(), o.x, o.y});
    }
}

// the window's size, which its image has and the overlays are laid over: the screen in full-screen
void sdl_OverlayArea(uint32_t* width, uint32_t* height) {
    int w = 0, h = 0;
    if (SDL_Window* window = sdl_MainWindow()) SDL_GetWindowSize(window, &w, &h);
    *width = uint32_t(std::max(w, 0));
    *height = uint32_t(std::max(h, 0));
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
    .showFrame = sdl_ShowFrame,
    .setPalette = sdl_SetPalette,
    .beginWindow = sdl_BeginWindow,
    .drawBitmap = sdl_DrawBitmap,
    .eraseWindow = sdl_EraseWindow,
    .setOverlay = sdl_SetOverlay,
    .overlayArea = sdl_OverlayArea,
    .setWindowView = sdl_SetWindowView,
};
