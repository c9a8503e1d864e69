// Presentation kernels: a picture of any of the display's pixel formats scaled by a whole step
// into a 32-bit 0x00RRGGBB image in one pass (the palette expansion in the same pass), with
// margins and the on-screen texts composed row by row. Pure code: no window system.
#pragma once

#include <cstddef>
#include <cstdint>

// the pixel formats a picture may come in
enum class BlitFormat : uint8_t {
    Index8,   // palette indexes, through a table of 256 0x00RRGGBB entries
    Rgb555,   // 16 bits, x-5-5-5, little-endian
    Rgb565,   // 16 bits, 5-6-5, little-endian
    Bgr24,    // 3 bytes: blue, green, red
    Xrgb32,   // 4 bytes: blue, green, red, unused
};

// the code that does the work: the plain one, or the vector ones the processor has
enum class BlitKernel : uint8_t { Scalar, Sse2, Avx2 };

// how the vector kernels store the output: through the cache, or streamed past it to memory (the
// same pixels either way; the plain kernel has ordinary stores only)
enum class BlitStores : uint8_t { Cached, Streamed };

// one source row of width pixels written factor times wider into factor rows of dst, each
// dstPitch bytes after the one before; with prev (the row as it was last shown there, or null),
// only the pixels that differ from it are written; with keep (null, or prev itself), the source
// pixels written are copied there too, so that it holds the row shown; true when anything was
// written
using BlitRowFn = bool (*)(const uint8_t* src, const uint8_t* prev, uint8_t* keep, int width, const uint32_t* palette,
                           uint32_t* dst, size_t dstPitch, int factor);

struct BlitPicture {
    const uint8_t* pixels;    // the top left pixel
    size_t pitch;             // bytes from one row to the next
    int width, height;
    BlitFormat format;
    const uint32_t* palette;  // Index8: 256 entries 0x00RRGGBB
};

struct BlitRect {
    int x, y, w, h;
};

// a text's coverage (0 to 255) laid over the output: the box under it halves what is there, then
// white goes over it by the coverage
struct BlitOverlay {
    const uint8_t* coverage;  // width x height bytes, rows top down
    BlitRect place;           // in the output
    const uint8_t* rgb = nullptr;   // a picture instead (coverage unused): RGB pixels, drawn as they are
};

// 32-bit 0x00RRGGBB output: the window's own image
struct BlitOutput {
    uint32_t* pixels;
    size_t pitch;             // bytes
    int width, height;
};

// what one presentation puts into the output
struct BlitScene {
    BlitPicture picture;
    BlitRect dest;            // where the scaled picture stands: picture size times factor, inside view
    int factor;               // whole step, 1 or more
    bool drawPicture;         // false: the picture area was drawn by other code (a filtered scale)
    BlitRect view;            // painted viewColour where the picture does not cover it
    uint32_t viewColour;
    uint32_t outerColour;     // the output outside the view
    bool paintMargins;        // the areas outside the picture are painted (they changed)
    const uint8_t* previous;  // the picture the output shows now, at the same place and in the same
                              // colours (null: unknown); only what differs from it is written
    uint8_t* keep;            // a copy of the picture shown, brought up to date as the picture is
                              // written (null: none); it may be previous itself
    size_t shownPitch;        // bytes between rows of previous and keep (0: the picture's pitch)
    const BlitOverlay* overlays;
    int overlayCount;
};

// the kernel this processor runs best, chosen once
BlitKernel blit_Best();
// true when the processor can run the kernel
bool blit_Supported(BlitKernel kernel);
// the row function of a kernel for a format (null when the processor lacks the kernel)
BlitRowFn blit_RowFunction(BlitKernel kernel, BlitFormat format, BlitStores stores = BlitStores::Cached);
// bytes one pixel of the format takes
int blit_BytesPerPixel(BlitFormat format);
// one presentation into the output: margins (when asked), the scaled picture, the overlays;
// returns the part of the picture's area that was written (h 0: none)
BlitRect blit_Compose(const BlitOutput& out, const BlitScene& scene, BlitKernel kernel = blit_Best());
// the picture at 1x into an output of its size (the start of a filtered scale)
void blit_Convert(const BlitPicture& picture, uint32_t* dst, size_t dstPitch, BlitKernel kernel = blit_Best());
// blends the overlays that cross rows [y0, y1) of the output
void blit_BlendOverlays(const BlitOutput& out, const BlitOverlay* overlays, int count, int y0, int y1);
