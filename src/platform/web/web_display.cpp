// The web display: full-screen modes are pictures of the mode's size that the page's stage shows
// scaled by whole steps (in the browser's own full screen when the page may have it); the window
// is the canvas at its client size. Every presentation is composed by the blit kernels (the
// palette, the scale, black margins and the on-screen texts) into a 32-bit image and handed to
// the page as RGBA.
#include "platform/blit/blit.h"
#include "platform/mode_sizes.h"
#include "platform/plat_display.h"
#include "platform/web/web.h"

#include <algorithm>
#include <vector>

namespace {
// Keeps the program's pictures in ordinary memory and turns them into RGBA images for the page.
// For full screen, web_SetExclusive, web_SetMode and web_CreateSurfaces come in that order; pixels
// are then written through web_Lock and shown by web_Unlock of the front surface or by web_Flip.
// For a window, web_BeginWindow makes the picture, and web_DrawBitmap or web_EraseWindow changes
// and shows it. Both paths end in web_Show and share s_disp, so a palette or overlay set in
// between appears at the next presentation.
constexpr uint32_t kDepths[] = {8, 16, 24, 32};
constexpr uint32_t kOverlayMargin = kPlatOverlayMargin;   // between a text and the edges of the picture
constexpr uint32_t kWindowGrey = 0x808080;  // the window's background

struct Surface {
    std::vector<uint8_t> pixels;
};

struct Overlay {
    std::vector<uint8_t> coverage;
    uint32_t width = 0, height = 0;
    PlatOverlayPlace place = PlatOverlayPlace::Bottom;
};

struct Display {
    bool exclusive = false;
    bool fullScreen = false;
    uint32_t modeWidth = 0, modeHeight = 0, bits = 0, pitch = 0;
    // Index 0 is the front and 1 the back; web_Flip swaps their contents, so the roles stay with
    // the index.
    Surface surfaces[2];
    bool hasSurfaces = false, hasBack = false;
    uint32_t palette[256] = {};             // 0x00RRGGBB
    uint32_t windowWidth = 0, windowHeight = 0;
    std::vector<uint32_t> window;           // the window's picture, 0x00RRGGBB
    bool viewSet = false;
    std::vector<Overlay> overlays;
    std::vector<uint32_t> composed;         // what is shown, 0x00RRGGBB
    std::vector<uint8_t> rgba;
} s_disp;

BlitFormat web_Format(uint32_t bits) {
    switch (bits) {
    case 8: return BlitFormat::Index8;
    case 16: return BlitFormat::Rgb565;
    case 24: return BlitFormat::Bgr24;
    default: return BlitFormat::Xrgb32;
    }
}

// the texts' places over an output of this size (a text that does not fit is left out)
std::vector<BlitOverlay> web_Places(uint32_t width, uint32_t height) {
    // The result points into s_disp.overlays, so it must be used before web_SetOverlay replaces
    // them.
    std::vector<BlitOverlay> out;
    for (const Overlay& o : s_disp.overlays) {
        // The sizes are unsigned: without this test the subtractions below would wrap for a text
        // larger than the output.
        if (o.coverage.empty() || o.width + 2 * kOverlayMargin > width || o.height + 2 * kOverlayMargin > height) continue;
        uint32_t x = kOverlayMargin, y = kOverlayMargin;
        if (o.place == PlatOverlayPlace::TopRight) x = width - kOverlayMargin - o.width;
        if (o.place == PlatOverlayPlace::Bottom) {
            x = (width - o.width) / 2;
            y = height - kOverlayMargin - o.height;
        }
        out.push_back({o.coverage.data(), {int(x), int(y), int(o.width), int(o.height)}});
    }
    return out;
}

// composes the picture at a whole step, centred in an output of outW x outH, with the texts,
// and shows it
void web_Show(const BlitPicture& picture, uint32_t outW, uint32_t outH, bool fullScreen) {
    // Integer division gives the whole step: a 640 x 480 picture in 1300 x 1000 gets min(2, 2) =
    // 2, is drawn at 1280 x 960 and starts at (10, 20). An empty picture keeps 1, which avoids
    // dividing by zero.
    int factor = 1;
    if (picture.width > 0 && picture.height > 0)
        factor = std::max(1, int(std::min(outW / uint32_t(picture.width), outH / uint32_t(picture.height))));
    // An output smaller than the picture grows to hold it, so the centring below never goes
    // negative.
    outW = std::max(outW, uint32_t(picture.width)), outH = std::max(outH, uint32_t(picture.height));
    s_disp.composed.assign(size_t(outW) * outH, 0);
    const std::vector<BlitOverlay> places = web_Places(outW, outH);
    BlitScene scene{};
    scene.picture = picture;
    scene.factor = factor;
    scene.dest = {int(outW - uint32_t(picture.width * factor)) / 2, int(outH - uint32_t(picture.height * factor)) / 2,
                  picture.width * factor, picture.height * factor};
    scene.drawPicture = true;
    scene.view = {0, 0, int(outW), int(outH)};
    scene.paintMargins = true;
    scene.overlays = places.data();
    scene.overlayCount = int(places.size());
    blit_Compose({s_disp.composed.data(), size_t(outW) * 4, int(outW), int(outH)}, scene);
    // The bytes are written one by one in the page's order, with full alpha: 0x00FF8000 becomes
    // 255, 128, 0, 255.
    s_disp.rgba.resize(s_disp.composed.size() * 4);
    uint8_t* out = s_disp.rgba.data();
    for (uint32_t p : s_disp.composed) {
        *out++ = uint8_t(p >> 16), *out++ = uint8_t(p >> 8), *out++ = uint8_t(p), *out++ = 255;
    }
    zmxweb_present(s_disp.rgba.data(), int32_t(outW), int32_t(outH), fullScreen);
}

void web_PresentFront() {
    BlitPicture picture{s_disp.surfaces[0].pixels.data(), s_disp.pitch, int(s_disp.modeWidth), int(s_disp.modeHeight),
                        web_Format(s_disp.bits), s_disp.palette};
    // The output has the mode's own size, so the step is 1 and there are no margins.
    web_Show(picture, s_disp.modeWidth, s_disp.modeHeight, true);
}

void web_PresentWindow() {
    int32_t cw = 0, ch = 0;
    web_ClientSize(&cw, &ch);
    BlitPicture picture{reinterpret_cast<const uint8_t*>(s_disp.window.data()), size_t(s_disp.windowWidth) * 4,
                        int(s_disp.windowWidth), int(s_disp.windowHeight), BlitFormat::Xrgb32, nullptr};
    // Until web_SetWindowView has been called, or while the client area is empty, the picture goes
    // out at its own size.
    const bool scaled = s_disp.viewSet && cw > 0 && ch > 0;
    web_Show(picture, scaled ? uint32_t(cw) : s_disp.windowWidth, scaled ? uint32_t(ch) : s_disp.windowHeight, false);
}

PlatDisplayOpen web_Open() { return PlatDisplayOpen::Ok; }

void web_ReleaseSurfaces() {
    s_disp.surfaces[0] = Surface{};
    s_disp.surfaces[1] = Surface{};
    s_disp.hasSurfaces = s_disp.hasBack = false;
}

// The surfaces stay until web_ReleaseSurfaces, but new ones are refused until a mode is set again.
void web_RestoreMode() { s_disp.fullScreen = false; }

// Forgets the overlays, the palette and the window view along with the surfaces.
void web_Close() { s_disp = Display{}; }

void web_ListModes(PlatModeReport report, void* context) {
    for (const PlatModeSize& s : kPlatModeSizes)
        for (uint32_t bits : kDepths) report(s.width, s.height, bits, context);
}

bool web_SetExclusive(bool exclusive) {
    s_disp.exclusive = exclusive;
    return true;
}

// Accepts only what web_ListModes reports, and only in exclusive mode. It allocates nothing, so
// web_CreateSurfaces must follow to give the surfaces the new size and pitch.
bool web_SetMode(uint32_t width, uint32_t height, uint32_t bits) {
    const bool listed = std::any_of(std::begin(kPlatModeSizes), std::end(kPlatModeSizes),
                                    [&](const PlatModeSize& s) { return s.width == width && s.height == height; }) &&
                        std::find(std::begin(kDepths), std::end(kDepths), bits) != std::end(kDepths);
    if (!s_disp.exclusive || !listed) return false;
    s_disp.fullScreen = true;
    s_disp.modeWidth = width, s_disp.modeHeight = height, s_disp.bits = bits;
    return true;
}

bool web_CreateSurfaces(bool backBuffer) {
    if (!s_disp.fullScreen) return false;
    // Rows have no padding: 640 x 480 at 16 bits gives a pitch of 1280 and 614400 zeroed bytes a
    // surface.
    s_disp.pitch = s_disp.modeWidth * (s_disp.bits / 8);
    for (int i = 0; i < (backBuffer ? 2 : 1); ++i) s_disp.surfaces[i].pixels.assign(size_t(s_disp.pitch) * s_disp.modeHeight, 0);
    s_disp.hasSurfaces = true;
    s_disp.hasBack = backBuffer;
    return true;
}

PlatColourMasks web_ColourMasks() { return plat_UsualMasks(s_disp.bits); }

// Null means the surface was not created; web_Lock then fails and web_Unlock shows nothing.
Surface* web_Surface(PlatSurface which) {
    if (!s_disp.hasSurfaces || (which == PlatSurface::Back && !s_disp.hasBack)) return nullptr;
    return &s_disp.surfaces[which == PlatSurface::Back ? 1 : 0];
}

// The surfaces are plain memory of the module, which nothing takes away, so there is nothing to
// restore.
bool web_IsLost(PlatSurface) { return false; }
void web_Restore(PlatSurface) {}

// The pointer goes straight into the surface's vector. After web_Flip the same memory belongs to
// the other surface, so lock again for each frame.
bool web_Lock(PlatSurface which, PlatLock* lock) {
    Surface* s = web_Surface(which);
    if (!s) return false;
    lock->pixels = s->pixels.data();
    lock->pitch = s_disp.pitch;
    return true;
}

void web_Unlock(PlatSurface which) {
    // Writing to the back surface shows nothing until web_Flip.
    if (which == PlatSurface::Front && web_Surface(which)) web_PresentFront();
}

void web_Flip() {
    if (!s_disp.hasBack) return;
    // Swapping vectors exchanges their buffers without copying pixels; the back surface then holds
    // the picture shown before, not a copy of the new one.
    std::swap(s_disp.surfaces[0], s_disp.surfaces[1]);
    web_PresentFront();
}

// Entries are red, green, blue and an ignored fourth byte: {255, 128, 0, x} becomes 0xFF8000.
// Nothing is redrawn here.
void web_SetPalette(const uint8_t (*entries)[4]) {
    for (int i = 0; i < 256; ++i) s_disp.palette[i] = uint32_t(entries[i][0]) << 16 | uint32_t(entries[i][1]) << 8 | entries[i][2];
}

// The grey picture is not shown until web_DrawBitmap or web_EraseWindow presents it.
void web_BeginWindow(uint32_t width, uint32_t height, uint32_t) {
    s_disp.windowWidth = width, s_disp.windowHeight = height;
    s_disp.window.assign(size_t(width) * height, kWindowGrey);
}

void web_DrawBitmap(const PlatBitmap& bitmap, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t destX,
                    int32_t destY) {
    // the part that lies inside both the bitmap and the window
    if (destX < 0) srcX -= destX, width += destX, destX = 0;
    // What hangs over the top or left edge is cut from the source too: destX -10 with srcX 0 and
    // width 100 becomes destX 0, srcX 10, width 90.
    if (destY < 0) srcY -= destY, height += destY, destY = 0;
    // The arithmetic is signed, so a destination past the right or bottom edge gives a negative
    // size and the test below skips the drawing.
    width = std::min({width, int32_t(s_disp.windowWidth) - destX, int32_t(bitmap.width) - srcX});
    height = std::min({height, int32_t(s_disp.windowHeight) - destY, int32_t(bitmap.height) - srcY});
    // A source that starts before the bitmap is not clipped but left undrawn.
    if (width > 0 && height > 0 && srcX >= 0 && srcY >= 0) {
        const int bpp = int(bitmap.bitCount / 8);
        uint32_t table[256] = {};
        if (bitmap.bitCount == 8)
            for (int i = 0; i < 256; ++i)   // blue, green, red, reserved
                table[i] = uint32_t(bitmap.colourTable[i][2]) << 16 | uint32_t(bitmap.colourTable[i][1]) << 8 | bitmap.colourTable[i][0];
        // web_Format does not serve here: 16-bit bitmaps are read as 5-5-5, while 16-bit surfaces
        // are 5-6-5.
        const BlitFormat format = bitmap.bitCount == 8 ? BlitFormat::Index8 : bitmap.bitCount == 16 ? BlitFormat::Rgb555
                                  : bitmap.bitCount == 24 ? BlitFormat::Bgr24 : BlitFormat::Xrgb32;
        // The pitch comes from the whole bitmap's width, not the clipped one, so each row starts
        // at the right place.
        const size_t pitch = size_t(bitmap.width) * size_t(bpp);
        BlitPicture part{bitmap.bits + size_t(srcY) * pitch + size_t(srcX) * size_t(bpp), pitch, width, height, format, table};
        blit_Convert(part, s_disp.window.data() + size_t(destY) * s_disp.windowWidth + size_t(destX), size_t(s_disp.windowWidth) * 4);
    }
    // Presents even when nothing was drawn.
    web_PresentWindow();
}

void web_EraseWindow() {
    std::fill(s_disp.window.begin(), s_disp.window.end(), kWindowGrey);
    web_PresentWindow();
}

// Replaces the whole set and copies the coverage, so the caller may free its own afterwards. An
// item without coverage is kept, but web_Places passes over it.
void web_SetOverlay(const PlatOverlay* items, uint32_t count) {
    s_disp.overlays.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const PlatOverlay& o = items[i];
        Overlay copy;
        if (o.coverage) copy.coverage.assign(o.coverage, o.coverage + size_t(o.width) * o.height);
        copy.width = o.width, copy.height = o.height, copy.place = o.place;
        s_disp.overlays.push_back(std::move(copy));
    }
}

// The arguments are not used: web_PresentWindow asks web_ClientSize for the size each time, so a
// resized window is followed at its next presentation.
void web_SetWindowView(uint32_t, uint32_t, bool) { s_disp.viewSet = true; }
}

extern const PlatDisplay g_webDisplay;
const PlatDisplay g_webDisplay = {
    .open = web_Open,
    .close = web_Close,
    .listModes = web_ListModes,
    .setExclusive = web_SetExclusive,
    .setMode = web_SetMode,
    .restoreMode = web_RestoreMode,
    .createSurfaces = web_CreateSurfaces,
    .releaseSurfaces = web_ReleaseSurfaces,
    .colourMasks = web_ColourMasks,
    .isLost = web_IsLost,
    .restore = web_Restore,
    .lock = web_Lock,
    .unlock = web_Unlock,
    .flip = web_Flip,
    .showFrame = nullptr,
    .setPalette = web_SetPalette,
    .beginWindow = web_BeginWindow,
    .drawBitmap = web_DrawBitmap,
    .eraseWindow = web_EraseWindow,
    .setOverlay = web_SetOverlay,
    .setWindowView = web_SetWindowView,
};
