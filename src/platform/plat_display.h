// Display device facility: screen modes, the exclusive level, the full-screen surfaces with an
// optional back buffer, their palette, and drawing a bitmap into the main window.
#pragma once

#include <cstdint>

// the outcome of opening the display device
enum class PlatDisplayOpen : uint8_t {
    Ok,
    NoDevice,      // there is no display device at all
    NoInterface,   // a device, but not the drawing interface the player needs
};

// the two full-screen surfaces: the visible one and the back buffer of page flipping
enum class PlatSurface : uint8_t { Front, Back };

// a locked surface: its first byte and the bytes from one row to the next
struct PlatLock {
    uint8_t* pixels;
    uint32_t pitch;
};

// where red, green and blue lie in a pixel of the visible surface (depths above 8)
struct PlatColourMasks {
    uint32_t red, green, blue;
};

// the masks of a device whose 16-bit pixels are 5-6-5 and whose wider ones are 8-8-8
constexpr PlatColourMasks plat_UsualMasks(uint32_t bits) {
    if (bits == 16) return {0xF800, 0x07E0, 0x001F};
    if (bits == 24 || bits == 32) return {0xFF0000, 0x00FF00, 0x0000FF};
    return {0, 0, 0};
}

// a picture to draw into the window: rows top down with no gap between rows
struct PlatBitmap {
    const uint8_t* bits;
    uint32_t width, height;           // in pixels
    uint32_t bitCount;                // 8: colour-table indexes; 16: 5-5-5; 24: B,G,R; 32: B,G,R,unused
    const uint8_t (*colourTable)[4];  // 256 entries of blue, green, red, reserved (bit count 8)
};

// where an overlay stands on the picture shown, kPlatOverlayMargin pixels from the edges
enum class PlatOverlayPlace : uint8_t { TopLeft, TopRight, Bottom, At };
inline constexpr uint32_t kPlatOverlayMargin = 8;

// a text laid over every picture presented, until the next setOverlay: white where the coverage
// says (0 to 255), over a half-dark box of its size; the device composes it at presentation and
// never keeps it in a surface or the window's picture
struct PlatOverlay {
    const char* text;           // what it says (for logs); good until the next setOverlay
    const uint8_t* coverage;    // width x height bytes, rows top down; null: nothing to draw
    uint32_t width, height;
    PlatOverlayPlace place;
    // a picture instead of a text (coverage unused): width x height RGB pixels, drawn as they are
    const uint8_t* rgb = nullptr;
    int32_t x = 0, y = 0;       // PlatOverlayPlace::At: its top left corner in the output
};

// receives one screen mode of the device's list
using PlatModeReport = void (*)(uint32_t width, uint32_t height, uint32_t bits, void* context);

struct PlatDisplay {
    // opens the display device
    PlatDisplayOpen (*open)();
    // closes the device; surfaces and mode have been given back before
    void (*close)();
    // reports every screen mode the device offers
    void (*listModes)(PlatModeReport report, void* context);
    // takes (true) or gives back (false) exclusive use of the screen for the main window
    bool (*setExclusive)(bool exclusive);
    // changes the screen mode; false when the mode is refused
    bool (*setMode)(uint32_t width, uint32_t height, uint32_t bits);
    // returns the screen to the desktop's own mode
    void (*restoreMode)();
    // makes the visible surface of the mode, with a back buffer for page flipping
    bool (*createSurfaces)(bool backBuffer);
    // releases both surfaces
    void (*releaseSurfaces)();
    // the colour masks of the visible surface
    PlatColourMasks (*colourMasks)();
    // true when the system took the surface's memory away
    bool (*isLost)(PlatSurface surface);
    // gives a lost surface its memory back (its content is undefined)
    void (*restore)(PlatSurface surface);
    // locks a surface for writing; false when it cannot be locked
    bool (*lock)(PlatSurface surface, PlatLock* lock);
    // unlocks a surface; unlocking the front surface shows it
    void (*unlock)(PlatSurface surface);
    // shows the back buffer; the two surfaces change places
    void (*flip)();
    // shows width x height pixels of the engine's frame (rows pitch bytes apart, in the mode's
    // format) from (srcX, srcY) at (destX, destY) of the visible surface, read from the frame itself
    // rather than copied into a surface by the engine; the visible surface holds them afterwards.
    // false when the device does not take a frame this way (the engine copies it into a surface
    // then); optional
    bool (*showFrame)(const uint8_t* frame, uint32_t pitch, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                      int32_t destX, int32_t destY);
    // sets the 256 entries (red, green, blue, flags) of the surfaces' palette; seen from the next picture shown
    void (*setPalette)(const uint8_t (*entries)[4]);
    // starts window presentation: client area of this size, background painted, pictures of this depth
    void (*beginWindow)(uint32_t width, uint32_t height, uint32_t bits);
    // draws width x height pixels of a bitmap from (srcX, srcY) 1:1 at (destX, destY) of the client area,
    // which shows it
    void (*drawBitmap)(const PlatBitmap& bitmap, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                       int32_t destX, int32_t destY);
    // paints the window background over the whole client area and shows it
    void (*eraseWindow)();
    // the overlays laid over the pictures presented from now on (count 0: none); the device copies them
    void (*setOverlay)(const PlatOverlay* items, uint32_t count);
    // the size of the output the overlays are laid over now (the window's client area, or the
    // screen); optional
    void (*overlayArea)(uint32_t* width, uint32_t* height);
    // the window's picture is width x height (as begun by beginWindow); the device scales it to fit
    // the client area, by whole steps with black margins, or smoothly keeping its shape
    void (*setWindowView)(uint32_t width, uint32_t height, bool smooth);
};
