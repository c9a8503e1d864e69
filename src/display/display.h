// Display output: presents the frame buffer in the window or full-screen, keeps the screen
// palette, centres the picture and gives the screen back when the desktop must be seen.
#pragma once

#include "platform/mode_sizes.h"

#include <cstdint>

struct ColourField {
    uint8_t shift;   // bit position of the lowest bit
    uint8_t bits;    // number of bits
};

struct Placement {
    int32_t destX, destY;   // where the picture lands in the display
    int32_t srcX, srcY;     // first pixel of the picture that is copied
    int32_t width, height;  // the copied size
};

// the header of the window presentation's bitmap
struct BitmapHeader {
    uint32_t size;              // 40
    int32_t width;
    int32_t height;             // negative: rows run top down
    uint16_t planes;            // 1
    uint16_t bitCount;
    uint32_t compression;       // 0: none
    uint32_t imageSize;         // width x height, in pixels
    int32_t xPixelsPerMetre, yPixelsPerMetre;
    uint32_t coloursUsed;       // 0
    uint32_t coloursImportant;  // 256
};

struct DisplayState {
    uint32_t windowed;          // 1: window presentation; 0: full-screen (0 until the first set-up)
    uint32_t depth;             // bits per pixel of the frame buffer: 8, 16, 24 or 32
    uint32_t bytesPerPixel;     // depth / 8
    uint32_t pageFlip;          // full-screen with a back surface
    uint32_t displayWidth;      // the size asked for by the last disp_SetMode
    uint32_t displayHeight;
    uint32_t frameSize;         // display width x height x bytes per pixel
    uint32_t modeWidth;         // the screen mode (the display size in a window)
    uint32_t modeHeight;
    uint32_t exclusive;         // exclusive full-screen is held
    uint32_t suspended;         // a suspend really left full-screen
    uint32_t initialised;       // disp_Init has listed the modes
    Placement placement;        // from disp_Centre
    uint32_t pictureWidth;      // the picture the placement was made for
    uint32_t pictureHeight;
    ColourField red, green, blue;   // colour layout for depths above 8
    uint8_t palette[256][4];    // red, green, blue, flags: the screen palette
    BitmapHeader bitmap;        // the window bitmap's header, followed by
    uint8_t colourTable[256][4];   // blue, green, red, reserved: its colour table
    uint32_t gdiPalettePending;
    uint32_t devicePalettePending;
    uint8_t modeTable[kPlatModeSizeCount][4];    // listed modes: the seven sizes by 1 to 4 bytes per pixel
    uint32_t deviceOpen;        // the display device is open
    uint32_t hasFront, hasBack; // the full-screen surfaces exist
    uint32_t backDrawn;         // a frame was drawn into the back surface since the last flip
    uint32_t gdiPaletteMade;    // the window's logical palette exists
    uint8_t gdiPalette[256][4]; // its entries: red, green, blue, flags
    uint32_t noStaticColours;   // the window's palette may use all but black and white (while active)
    uint32_t windowScale;       // the window's client area is the display size times this (1 to 4)
    uint32_t smooth;            // the window's picture is scaled smoothly, keeping its shape
    const uint8_t* pendingFrame;   // full-screen: the frame disp_Flip shows, when the device reads it itself
    int32_t pendingWidth, pendingHeight;   // its part inside the display
};

extern DisplayState g_disp;

// the window at scale times the display size (0 counts as 1), smoothly scaled or by whole steps;
// taken at the next window set-up
void disp_SetWindowScale(uint32_t scale, bool smooth);
// the window's client area at width x height (no larger than the work area), at x, y (outer
// position) when placed, else centred; the picture is scaled to it as after a resize; until cleared
void disp_SetWindowGeometry(int32_t width, int32_t height, bool placed, int32_t x, int32_t y);
void disp_ClearWindowGeometry();
// lists the screen modes; failures are silent
void disp_Init();
// sets the presentation up for a picture; a refused mode falls back to a window
void disp_SetMode(uint32_t width, uint32_t height, uint32_t depth, uint32_t pageFlip, uint32_t windowed);
// gives back the full-screen surfaces, the mode and the exclusive level
void disp_CloseSurfaces();
// makes the window's logical palette afresh: black, a grey ramp, white
void disp_MakeGdiPalette();
// centres the current picture (its width and height) in the display
void disp_Centre(uint32_t pictureWidth, uint32_t pictureHeight);
// takes a 768-byte palette (entries 0 and 255 shown black and white)
void disp_SetPalette(const uint8_t* palette);
// draws the frame; skipped silently when the surface cannot be locked
void disp_Blit(const uint8_t* frame);
// shows the drawn frame
void disp_Flip();
// restores surfaces the system took away and clears them
void disp_Restore();
// redraws or clears after the end of a file
void disp_Refresh();
// hides the cursor in full-screen presentation; does nothing in a window
void disp_HideCursor();
// leaves full-screen so that the desktop (a dialog, a message box) can be seen
void disp_Suspend();
// returns to the presentation that was suspended
void disp_Resume();
// the application became active / lost activation
void disp_Activate();
void disp_Deactivate();
// releases the display device
void disp_Shutdown();
// returns the display to its start state (the device closed)
void disp_ResetForTest();
