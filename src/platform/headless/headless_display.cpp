// The headless display: surfaces and the window's client area in memory. Every picture shown
// becomes a log line with the CRC-32 of its RGB pixels, and a PNG file under ZMX_CAPTURE_DIR.
// ZMX_DISPLAY_MODES replaces the mode list ("WxH" at every depth, or "WxHxD"; separated by
// blanks or commas); without it the device offers the seven player sizes at 8, 16, 24 and 32 bits.
// ZMX_DISPLAY_DIRECT=1 makes it take full-screen frames from the engine's frame buffer itself
// (showFrame), as the SDL display does; without it the engine copies them into the surfaces.
#include "picture/picture.h"
#include "platform/plat_display.h"
#include "platform/mode_sizes.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_display.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {
// A bits value of 0 occurs only in an entry parsed by hl_Listed, where it matches every depth
// asked for.
struct Mode {
    uint32_t width, height, bits;
};
constexpr uint32_t kDepths[] = {8, 16, 24, 32};
constexpr uint32_t kPitchSlack = 32;     // bytes past each surface row, so that pitch is not the width
constexpr uint8_t kWindowGrey = 128;     // the window's background
constexpr uint8_t kLostFill = 0xCD;      // what a lost surface holds once it comes back

// The lost flag travels with the pixels when hl_Flip swaps the two surfaces. While it is set,
// hl_Lock fails for that surface and hl_ShowFrame declines to draw into the front one.
struct Surface {
    std::vector<uint8_t> pixels;
    bool lost = false;
};

// All state of the display, in one static object. The full-screen fields (mode, surfaces, palette)
// and the window fields are kept apart, and hl_Close puts everything back to these defaults.
struct Display {
    bool open = false;
    bool exclusive = false;
    bool fullScreen = false;             // a mode is set
    uint32_t modeWidth = 0, modeHeight = 0, bits = 0, pitch = 0;
    // Index 0 is what hl_PresentFront shows. Flipping exchanges the contents, so the indices keep
    // their meaning.
    Surface surfaces[2];                 // front, back
    bool hasSurfaces = false, hasBack = false;
    uint8_t palette[256][4] = {};
    uint32_t windowWidth = 0, windowHeight = 0, windowBits = 0;
    // Packed rows of windowWidth * 3 bytes, without the slack that the surfaces have.
    std::vector<uint8_t> window;         // the client area, RGB
    bool viewSet = false;                // the window's picture is scaled to the client area
    bool smooth = false;
    struct Overlay {
        std::string text;
        std::vector<uint8_t> coverage;
        uint32_t width = 0, height = 0;
        PlatOverlayPlace place = PlatOverlayPlace::Bottom;
        std::vector<uint8_t> rgb;   // a picture instead of a text
        int32_t x = 0, y = 0;       // PlatOverlayPlace::At
    };
    std::vector<Overlay> overlays;
    std::string overlayLine;                // the last osd line logged
    // The last picture presented, with the overlays already drawn into it.
    HlPicture shown;
} s_disp;

constexpr uint32_t kOverlayMargin = kPlatOverlayMargin;   // between an overlay and the edges of the picture

// lays the overlays over the picture about to be shown: a half-dark box, then white by coverage
// (a picture is copied as it is)
bool hl_ComposeOverlays(HlPicture& picture) {
    // Tells hl_Present whether at least one overlay was drawn, and so whether the log line needs
    // the second CRC.
    bool any = false;
    for (const auto& o : s_disp.overlays) {
        uint32_t x0 = kOverlayMargin, y0 = kOverlayMargin;
        if (o.place == PlatOverlayPlace::At) {
            // The signs are tested first because adding the unsigned width to a negative x would
            // wrap. An overlay that sticks out of the picture is left out whole, not clipped.
            if (o.x < 0 || o.y < 0 || o.x + o.width > picture.width || o.y + o.height > picture.height) continue;
            x0 = uint32_t(o.x), y0 = uint32_t(o.y);
        } else {
            // The margin test must come before the placing below, whose unsigned subtractions
            // would wrap on a picture that is too small. A picture overlay has no coverage, so it
            // is drawn only with the place At.
            if (o.coverage.empty() || o.width + 2 * kOverlayMargin > picture.width ||
                o.height + 2 * kOverlayMargin > picture.height)
                continue;
            if (o.place == PlatOverlayPlace::TopRight) x0 = picture.width - kOverlayMargin - o.width;
            if (o.place == PlatOverlayPlace::Bottom) {
                x0 = (picture.width - o.width) / 2;
                y0 = picture.height - kOverlayMargin - o.height;
            }
        }
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                uint8_t* px = picture.rgb.data() + (size_t(y0 + y) * picture.width + x0 + x) * 3;
                if (!o.rgb.empty()) {
                    std::memcpy(px, o.rgb.data() + (size_t(y) * o.width + x) * 3, 3);
                    continue;
                }
                const uint32_t a = o.coverage[size_t(y) * o.width + x];
                // Halves the pixel, then blends towards white. A value of 200 becomes 100 at
                // coverage 0, (100 * 127 + 255 * 128) / 255 = 177 at coverage 128, and 255 at full
                // coverage.
                for (int c = 0; c < 3; ++c) px[c] = uint8_t(((px[c] / 2) * (255 - a) + 255 * a) / 255);
            }
        any = true;
    }
    return any;
}

// the window's picture (logical size) scaled to the client area: by the largest whole step that
// fits with black margins, or smoothly to the largest size of the same shape
std::vector<uint8_t> hl_ScaleWindow(uint32_t outW, uint32_t outH) {
    const uint32_t inW = s_disp.windowWidth, inH = s_disp.windowHeight;
    std::vector<uint8_t> out(size_t(outW) * outH * 3, 0);
    // Without a logical size there is nothing to scale, and the divisions below would be by zero,
    // so the result stays black.
    if (inW == 0 || inH == 0) return out;
    uint32_t w, h;
    // For a 320x200 picture in a 1000x700 area both quotients are 3, which gives 960x600 with
    // margins of 20 and 50. A step of 0 means that the picture is larger than the area, and it is
    // then shrunk even when smooth is off.
    const uint32_t step = std::min(outW / inW, outH / inH);
    if (step >= 1 && !s_disp.smooth) {
        // Compares the two shapes by cross-multiplying in 64 bits, so nothing is rounded or
        // overflows. For 640x480 into 500x500, 240000 <= 320000 holds, so the width is the limit
        // and the height becomes 500 * 480 / 640 = 375.
        w = inW * step, h = inH * step;
    } else if (uint64_t(outW) * inH <= uint64_t(outH) * inW) {
        w = outW, h = uint32_t(uint64_t(outW) * inH / inW);
    } else {
        h = outH, w = uint32_t(uint64_t(outH) * inW / inH);
    }
    // The division above can round a very flat or narrow picture down to 0, and w and h are
    // divisors in the loops below.
    w = std::max<uint32_t>(w, 1), h = std::max<uint32_t>(h, 1);
    const uint32_t x0 = (outW - w) / 2, y0 = (outH - h) / 2;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + (size_t(y0 + y) * outW + x0) * 3;
        for (uint32_t x = 0; x < w; ++x, row += 3) {
            if (!s_disp.smooth) {
                // Nearest pixel, rounded down: at a step of 3, output rows 0 to 2 read input row 0
                // and row 3 reads row 1.
                const uint8_t* p = s_disp.window.data() + (size_t(y * inH / h) * inW + x * inW / w) * 3;
                std::memcpy(row, p, 3);
                continue;
            }
            // bilinear, from the centres of the output pixels (16.16 fixed point)
            const int64_t fx = std::max<int64_t>(0, (int64_t(2 * x + 1) * inW * 65536 / (2 * w)) - 32768);
            // Subtracting 32768, half a pixel, turns a centre into a position between input
            // pixels. With 200 rows scaled to 400, output row 1 gives 49152 - 32768 = 16384, a
            // quarter of the way from row 0 to row 1. Row 0 would come out negative and is held at
            // 0.
            const int64_t fy = std::max<int64_t>(0, (int64_t(2 * y + 1) * inH * 65536 / (2 * h)) - 32768);
            const uint32_t ix = std::min<uint32_t>(uint32_t(fx >> 16), inW - 1), iy = std::min<uint32_t>(uint32_t(fy >> 16), inH - 1);
            // At the right and bottom edges the neighbour is the last pixel itself, so the blend
            // never reads past the window.
            const uint32_t ix1 = std::min(ix + 1, inW - 1), iy1 = std::min(iy + 1, inH - 1);
            const uint32_t ax = uint32_t(fx & 0xFFFF), ay = uint32_t(fy & 0xFFFF);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](uint32_t px, uint32_t py) {
                    return uint64_t(s_disp.window[(size_t(py) * inW + px) * 3 + c]);
                };
                // The weights of each pair add up to 65536, so the two passes together scale by
                // 2^32. That needs 64 bits, and the 2^31 added before the shift rounds to nearest.
                const uint64_t top = at(ix, iy) * (65536 - ax) + at(ix1, iy) * ax;
                const uint64_t bottom = at(ix, iy1) * (65536 - ax) + at(ix1, iy1) * ax;
                row[c] = uint8_t((top * (65536 - ay) + bottom * ay + (uint64_t(1) << 31)) >> 32);
            }
        }
    }
    return out;
}

std::string hl_Size(uint32_t w, uint32_t h, uint32_t bits) {
    return std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bits);
}

// The number is the frame count that the log line also gives, so a file can be matched to its
// line. A failed write is reported on stderr only and does not stop the program.
void hl_Capture(const HlPicture& picture, uint32_t number) {
    const char* dir = std::getenv("ZMX_CAPTURE_DIR");
    if (!dir || !*dir) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", number);
    const std::vector<uint8_t> png = pic_EncodePng(picture.width, picture.height, picture.rgb.data(), PngSpace::Srgb);
    std::FILE* out = png.empty() ? nullptr : std::fopen((std::string(dir) + name).c_str(), "wb");
    bool ok = out && std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // Buffered data may reach the disk only at fclose, so its result counts as well as that of
    // fwrite.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "headless display: cannot write %s%s\n", dir, name);
}

// the pixels of the surfaces (full-screen) at their depth: through the palette, 5-6-5, or blue,
// green, red
PictureForm hl_SurfaceForm() {
    // The form points into s_disp.palette itself, so an 8-bit picture takes the colours that are
    // set when it is presented, not those set when it was drawn.
    if (s_disp.bits == 8)
        return {.bytesPerPixel = 1, .red = {}, .green = {}, .blue = {}, .palette = &s_disp.palette[0][0],
                .paletteStride = 4};
    return pic_DecodedForm(s_disp.bits, nullptr);
}

// Common end of the full-screen and window paths. The caller must already have put width * height
// RGB pixels into s_disp.shown.rgb. The frame is counted first, so that the log line and the
// capture carry the same new number.
void hl_Present(uint32_t width, uint32_t height, uint32_t bits, bool fullScreen) {
    s_disp.shown.width = width;
    s_disp.shown.height = height;
    s_disp.shown.bits = bits;
    s_disp.shown.fullScreen = fullScreen;
    hl_CountPresentedFrame();
    // with texts over it, the line also gives the picture's own CRC (what lies under them)
    const uint32_t under = uint32_t(crc32(0L, s_disp.shown.rgb.data(), uInt(s_disp.shown.rgb.size())));
    // Changes shown.rgb in place, so the CRC of the bare picture has to be taken before this call
    // and the CRC of the result after it.
    const bool composed = hl_ComposeOverlays(s_disp.shown);
    uint32_t crc = uint32_t(crc32(0L, s_disp.shown.rgb.data(), uInt(s_disp.shown.rgb.size())));
    char line[160];
    int n = std::snprintf(line, sizeof line, "present %u %s %s crc=%08X", hl_PresentedFrames(),
                          hl_Size(width, height, bits).c_str(), fullScreen ? "fullscreen" : "window", crc);
    if (composed) std::snprintf(line + n, sizeof line - size_t(n), " picture=%08X", under);
    hl_Log(line);
    hl_Capture(s_disp.shown, hl_PresentedFrames());
}

// the visible surface as the screen shows it
void hl_PresentFront() {
    // Converts the whole surface afresh each time, so overlays drawn into the previous picture do
    // not remain. The pitch lets the conversion step over the slack after each row.
    const uint32_t w = s_disp.modeWidth, h = s_disp.modeHeight;
    std::vector<uint8_t>& rgb = s_disp.shown.rgb;
    rgb.resize(size_t(w) * h * 3);
    pic_ToRgb(hl_SurfaceForm(), s_disp.surfaces[0].pixels.data(), w, h, s_disp.pitch, rgb.data());
    hl_Present(w, h, s_disp.bits, true);
}

void hl_PresentWindow() {
    int32_t cw = 0, ch = 0;
    hl_ClientSize(&cw, &ch);
    // Scaling needs a view set by hl_SetWindowView and a client area that is not empty and differs
    // from the logical size. Otherwise the picture goes out at its logical size.
    if (s_disp.viewSet && cw > 0 && ch > 0 && (uint32_t(cw) != s_disp.windowWidth || uint32_t(ch) != s_disp.windowHeight)) {
        s_disp.shown.rgb = hl_ScaleWindow(uint32_t(cw), uint32_t(ch));
        hl_Present(uint32_t(cw), uint32_t(ch), s_disp.windowBits, false);
        return;
    }
    // A copy, because hl_Present draws the overlays into shown.rgb and they must not stay in the
    // window's own pixels.
    s_disp.shown.rgb = s_disp.window;
    hl_Present(s_disp.windowWidth, s_disp.windowHeight, s_disp.windowBits, false);
}

bool hl_Listed(const Mode& m) {
    const char* list = std::getenv("ZMX_DISPLAY_MODES");
    // Only an unset variable selects the built-in list. One that is set but has no entries offers
    // no mode at all.
    if (!list) {
        for (const PlatModeSize& s : kPlatModeSizes)
            if (s.width == m.width && s.height == m.height) return m.bits % 8 == 0 && m.bits >= 8 && m.bits <= 32;
        return false;
    }
    for (const char* p = list; *p;) {
        char* end = nullptr;
        Mode entry{0, 0, 0};
        entry.width = uint32_t(std::strtoul(p, &end, 10));
        if (end != p && *end == 'x') {
            p = end + 1;
            entry.height = uint32_t(std::strtoul(p, &end, 10));
            if (*end == 'x') {
                p = end + 1;
                entry.bits = uint32_t(std::strtoul(p, &end, 10));
            }
            // "640x480" leaves bits at 0 and so accepts that size at each depth, while
            // "640x480x16" accepts it at 16 bits only.
            if (entry.width == m.width && entry.height == m.height && (entry.bits == 0 || entry.bits == m.bits))
                return true;
        }
        p = end == p ? p + 1 : end;
    }
    return false;
}

PlatDisplayOpen hl_Open() {
    if (hl_TakeFault("display_missing")) return PlatDisplayOpen::NoDevice;
    s_disp.open = true;
    return PlatDisplayOpen::Ok;
}

// Frees the pixels, so pointers handed out by hl_Lock are no longer valid. The mode stays set, and
// hl_CreateSurfaces can be called again.
void hl_ReleaseSurfaces() {
    s_disp.surfaces[0] = Surface{};
    s_disp.surfaces[1] = Surface{};
    s_disp.hasSurfaces = s_disp.hasBack = false;
}

// Does nothing when no mode is set, so repeated calls log a single line.
void hl_RestoreMode() {
    if (!s_disp.fullScreen) return;
    s_disp.fullScreen = false;
    hl_Log("display desktop");
}

// hl_RestoreMode has to run before the reset, since it reads fullScreen to decide whether to log
// the return to the desktop. The reset also empties the picture that hl_LastPicture returns.
void hl_Close() {
    hl_ReleaseSurfaces();
    hl_RestoreMode();
    s_disp = Display{};
}

// Tries each player size at each depth, so the environment's list acts as a filter here. An entry
// of another size is not reported, though hl_SetMode accepts it.
void hl_ListModes(PlatModeReport report, void* context) {
    for (const PlatModeSize& s : kPlatModeSizes)
        for (uint32_t bits : kDepths)
            if (hl_Listed({s.width, s.height, bits})) report(s.width, s.height, bits, context);
}

bool hl_SetExclusive(bool exclusive) {
    s_disp.exclusive = exclusive;
    return true;
}

bool hl_SetMode(uint32_t width, uint32_t height, uint32_t bits) {
    // The fault is asked for last, so a request that is refused anyway does not use it up.
    if (!s_disp.exclusive || !hl_Listed({width, height, bits}) || hl_TakeFault("mode_refused")) {
        hl_Log("display refused " + hl_Size(width, height, bits));
        return false;
    }
    // Sets the mode only. The pitch and the surfaces keep their old sizes until hl_CreateSurfaces
    // is called.
    s_disp.fullScreen = true;
    s_disp.modeWidth = width;
    s_disp.modeHeight = height;
    s_disp.bits = bits;
    hl_Log("display fullscreen " + hl_Size(width, height, bits));
    return true;
}

bool hl_CreateSurfaces(bool backBuffer) {
    if (!s_disp.fullScreen) return false;
    // A row of 640 pixels at 16 bits takes 1280 bytes and gets a pitch of 1312.
    s_disp.pitch = hl_SurfacePitch(s_disp.modeWidth * (s_disp.bits / 8));
    for (int i = 0; i < (backBuffer ? 2 : 1); ++i)
        s_disp.surfaces[i].pixels.assign(size_t(s_disp.pitch) * s_disp.modeHeight, 0);
    s_disp.hasSurfaces = true;
    s_disp.hasBack = backBuffer;
    return true;
}

PlatColourMasks hl_ColourMasks() { return plat_UsualMasks(s_disp.bits); }

// Gives null before the surfaces are created and for a back surface that was not asked for. The
// functions that take a PlatSurface rely on this test.
Surface* hl_Surface(PlatSurface which) {
    if (!s_disp.hasSurfaces || (which == PlatSurface::Back && !s_disp.hasBack)) return nullptr;
    return &s_disp.surfaces[which == PlatSurface::Back ? 1 : 0];
}

bool hl_IsLost(PlatSurface which) {
    Surface* s = hl_Surface(which);
    if (!s) return false;
    // A surface becomes lost at the moment the caller asks, and stays so until hl_Restore. Front
    // and back are lost separately.
    if (!s->lost && hl_TakeFault("surface_lost")) {
        s->lost = true;
        hl_Log(which == PlatSurface::Front ? "display front lost" : "display back lost");
    }
    return s->lost;
}

void hl_Restore(PlatSurface which) {
    Surface* s = hl_Surface(which);
    if (!s || !s->lost) return;
    s->lost = false;
    // The old picture is not brought back: the caller has to draw it again, or the fill shows up
    // in the next picture and its CRC.
    std::memset(s->pixels.data(), kLostFill, s->pixels.size());
}

bool hl_Lock(PlatSurface which, PlatLock* lock) {
    Surface* s = hl_Surface(which);
    if (!s || s->lost || hl_TakeFault("lock_fail")) return false;
    // Points straight into the surface's memory, with no copy made. On failure the lock is left
    // untouched.
    lock->pixels = s->pixels.data();
    lock->pitch = s_disp.pitch;
    return true;
}

void hl_Unlock(PlatSurface which) {
    // Drawing into the front surface is visible at once, so unlocking it counts as a picture
    // shown. The back surface waits for hl_Flip.
    if (which == PlatSurface::Front && hl_Surface(which)) hl_PresentFront();
}

void hl_Flip() {
    if (!s_disp.hasBack) return;
    // Exchanges the buffers without copying pixels, so the back surface then holds the picture
    // shown before, not the new one.
    std::swap(s_disp.surfaces[0], s_disp.surfaces[1]);
    hl_PresentFront();
}

bool hl_ShowFrame(const uint8_t* frame, uint32_t pitch, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                  int32_t destX, int32_t destY) {
    const char* direct = std::getenv("ZMX_DISPLAY_DIRECT");
    // False tells the caller that nothing was shown and that it has to go through the surfaces
    // itself.
    if (!direct || std::strcmp(direct, "1") != 0 || !s_disp.hasSurfaces || s_disp.surfaces[0].lost) return false;
    // The frame must have the depth of the mode, since its bytes are copied unconverted. Nothing
    // is clipped, so the rectangle has to lie inside both the frame and the surface.
    const uint32_t bpp = s_disp.bits / 8;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(s_disp.surfaces[0].pixels.data() + size_t(destY + r) * s_disp.pitch + size_t(destX) * bpp,
                    frame + size_t(srcY + r) * pitch + size_t(srcX) * bpp, size_t(width) * bpp);
    hl_PresentFront();
    return true;
}

// Shows nothing by itself: the new colours appear with the next picture presented. Window bitmaps
// bring their own colour table and do not use this one.
void hl_SetPalette(const uint8_t (*entries)[4]) { std::memcpy(s_disp.palette, entries, sizeof s_disp.palette); }

// Starts a grey client area of the logical size and discards the old one. No picture is presented
// until something is drawn or erased.
void hl_BeginWindow(uint32_t width, uint32_t height, uint32_t bits) {
    s_disp.windowWidth = width;
    s_disp.windowHeight = height;
    s_disp.windowBits = bits;
    s_disp.window.assign(size_t(width) * height * 3, kWindowGrey);
    hl_Log("display window " + hl_Size(width, height, bits));
}

void hl_DrawBitmap(const PlatBitmap& bitmap, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   int32_t destX, int32_t destY) {
    const uint32_t bpp = bitmap.bitCount / 8;
    // the bitmap's pixels: through its colour table (blue, green, red), 5-5-5, or blue, green, red
    uint8_t table[256 * 3] = {};
    if (bpp == 1)
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t c = 0; c < 3; ++c) table[i * 3 + c] = bitmap.colourTable[i][2 - c];
    // A 16-bit bitmap is read as 5-5-5, unlike a 16-bit surface, so the depth passed on is 15.
    const PictureForm form = pic_DecodedForm(bpp == 2 ? 15 : bitmap.bitCount, table);
    // the part of the rows that lies inside the client area
    const int32_t x0 = std::max(destX, 0);
    // Added in 64 bits so that a large width cannot overflow. With destX -10 and width 100 in a
    // 640 pixel window, x0 is 0 and x1 is 90, and reading starts 10 pixels into the source row.
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(destX) + width, s_disp.windowWidth));
    for (int32_t r = 0; r < height && x0 < x1; ++r) {
        int32_t y = destY + r;
        if (y < 0 || uint32_t(y) >= s_disp.windowHeight) continue;
        // Rows follow each other without padding, bitmap.width pixels apart. Only the destination
        // is clipped, so the source rectangle must lie inside the bitmap.
        const uint8_t* p = bitmap.bits + (size_t(srcY + r) * bitmap.width + size_t(srcX + x0 - destX)) * bpp;
        pic_RowToRgb(form, p, uint32_t(x1 - x0),
                     s_disp.window.data() + (size_t(y) * s_disp.windowWidth + size_t(x0)) * 3);
    }
    // Only the log line uses this depth; the window itself is kept as RGB. The picture is
    // presented even if no part of the bitmap fell inside the window.
    s_disp.windowBits = bitmap.bitCount;
    hl_PresentWindow();
}

// Replaces the whole set and copies the texts and pixels, so the caller's buffers are not needed
// afterwards. The change is seen with the next picture presented.
void hl_SetOverlay(const PlatOverlay* items, uint32_t count) {
    std::string line = "osd";
    s_disp.overlays.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const PlatOverlay& o = items[i];
        Display::Overlay copy;
        copy.text = o.text ? o.text : "";
        // A picture takes precedence: when both are given, the coverage is dropped.
        if (o.coverage && !o.rgb) copy.coverage.assign(o.coverage, o.coverage + size_t(o.width) * o.height);
        if (o.rgb) copy.rgb.assign(o.rgb, o.rgb + size_t(o.width) * o.height * 3);
        copy.width = o.width, copy.height = o.height, copy.place = o.place;
        copy.x = o.x, copy.y = o.y;
        line += ' ';
        // a picture is logged by its size, place and the CRC of its RGB pixels
        if (o.rgb) {
            char text[96];
            std::snprintf(text, sizeof text, "picture %ux%u at %d,%d crc=%08X", unsigned(o.width), unsigned(o.height), int(o.x),
                          int(o.y), unsigned(crc32(0L, copy.rgb.data(), uInt(copy.rgb.size()))));
            line += text;
        } else {
            line += hl_Quote(o.text ? o.text : "");
        }
        s_disp.overlays.push_back(std::move(copy));
    }
    // a new bar under the same texts shows in the pictures, not in the log
    if (!count) line = "osd none";
    // Repeating the same set logs nothing. After hl_Close there is no last line to compare with,
    // so the next call logs again.
    if (line != s_disp.overlayLine) hl_Log(line);
    s_disp.overlayLine = line;
}

// the picture the overlays are laid over: the mode in full-screen, else the client area as shown
void hl_OverlayArea(uint32_t* width, uint32_t* height) {
    if (s_disp.fullScreen && s_disp.hasSurfaces) {
        *width = s_disp.modeWidth;
        *height = s_disp.modeHeight;
        return;
    }
    int32_t cw = 0, ch = 0;
    hl_ClientSize(&cw, &ch);
    // Must stay the same test as in hl_PresentWindow, or overlays would be laid out for a size
    // other than that of the picture they are drawn on.
    const bool scaled = s_disp.viewSet && cw > 0 && ch > 0 && (uint32_t(cw) != s_disp.windowWidth || uint32_t(ch) != s_disp.windowHeight);
    *width = scaled ? uint32_t(cw) : s_disp.windowWidth;
    *height = scaled ? uint32_t(ch) : s_disp.windowHeight;
}

// The size passed in is ignored, because hl_PresentWindow asks for the client size at each
// picture. Once set, the view lasts until hl_Close.
void hl_SetWindowView(uint32_t, uint32_t, bool smooth) {
    s_disp.viewSet = true;
    s_disp.smooth = smooth;
}

void hl_EraseWindow() {
    std::memset(s_disp.window.data(), kWindowGrey, s_disp.window.size());
    hl_PresentWindow();
}
}

// Refers to live state: the next picture presented overwrites it.
const HlPicture& hl_LastPicture() { return s_disp.shown; }
const uint8_t (*hl_SurfacePalette())[4] { return s_disp.palette; }
uint32_t hl_SurfacePitch(uint32_t rowBytes) { return rowBytes + kPitchSlack; }

// A const object at namespace scope is local to its file in C++; this declaration makes it visible
// to others.
extern const PlatDisplay g_hlDisplay;
const PlatDisplay g_hlDisplay = {
    .open = hl_Open,
    .close = hl_Close,
    .listModes = hl_ListModes,
    .setExclusive = hl_SetExclusive,
    .setMode = hl_SetMode,
    .restoreMode = hl_RestoreMode,
    .createSurfaces = hl_CreateSurfaces,
    .releaseSurfaces = hl_ReleaseSurfaces,
    .colourMasks = hl_ColourMasks,
    .isLost = hl_IsLost,
    .restore = hl_Restore,
    .lock = hl_Lock,
    .unlock = hl_Unlock,
    .flip = hl_Flip,
    .showFrame = hl_ShowFrame,
    .setPalette = hl_SetPalette,
    .beginWindow = hl_BeginWindow,
    .drawBitmap = hl_DrawBitmap,
    .eraseWindow = hl_EraseWindow,
    .setOverlay = hl_SetOverlay,
    .overlayArea = hl_OverlayArea,
    .setWindowView = hl_SetWindowView,
};
