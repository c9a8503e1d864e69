// The generated test pattern.
#include "encode/encode_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Paints one frame of an animation into an RGB buffer. Every position and hue is computed from the
// frame number alone, with nothing kept between calls, so frames can be drawn in any order and
// repeat exactly. The layers go down back to front, each overwriting the last: gradient, hue band,
// ball, box, bar, counter. All pixels pass through the canvas's clipping, so shapes may hang over
// the edges.
constexpr double kUnitsPerSecond = 120.0;
constexpr uint32_t kSchemeChangeUnits = 240;   // patterns of 2 s or more change scheme halfway
constexpr double kSweepSpeed = 0.125;          // hue turns per second
constexpr double kBarTurnsPerSecond = 0.25;
constexpr int kDigits = 5;

struct Scheme {
    uint8_t top[3], bottom[3];   // background gradient
    uint8_t ball[3], box[3], bar[3], counter[3], counterBack[3];
};

constexpr Scheme kSchemes[2] = {
    {{16, 24, 64}, {40, 96, 112}, {240, 200, 32}, {224, 48, 64}, {240, 240, 240}, {64, 255, 96}, {0, 0, 0}},
    {{80, 16, 8}, {200, 120, 40}, {40, 160, 255}, {32, 200, 120}, {24, 16, 40}, {255, 224, 64}, {48, 0, 32}},
};

// segments a..g of the digits 0-9
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Borrows the caller's buffer, which must hold width x height x 3 bytes.
struct Canvas {
    uint8_t* rgb;
    int width, height;
    void Put(int x, int y, const uint8_t* c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = rgb + (size_t(y) * width + x) * 3;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
    // x1 and y1 are exclusive; clamping the loops first spares walking the parts outside the
    // picture.
    void Fill(int x0, int y0, int x1, int y1, const uint8_t* c) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) Put(x, y, c);
    }
};

// h counts turns and wraps, negative values included. In each sixth of the circle one channel is
// full, one is zero and one ramps: 0.25 becomes 1.5, so sector 1 at half way, giving 128, 255, 0.
void pattern_Hue(double h, uint8_t* out) {
    h = (h - std::floor(h)) * 6.0;
    // A tiny negative h can round up to exactly 6.0 above; the remainder keeps the table index in
    // range.
    int sector = int(h) % 6;
    double f = h - std::floor(h);
    uint8_t up = uint8_t(std::lround(255 * f)), down = uint8_t(std::lround(255 * (1 - f)));
    const uint8_t table[6][3] = {{255, up, 0}, {down, 255, 0}, {0, 255, up}, {0, down, 255}, {up, 0, 255}, {255, 0, down}};
    std::copy(table[sector], table[sector] + 3, out);
}

// The rows of seg follow the bit order of kSegments; digit must be 0 to 9.
void pattern_Digit(Canvas& c, int x, int y, int size, int digit, const uint8_t* colour) {
    int t = std::max(1, size / 5), w = size, h = size * 2;
    const int seg[7][4] = {{t, 0, w - t, t},         {w - t, t, w, h / 2},     {w - t, h / 2, w, h - t},
                           {t, h - t, w - t, h},     {0, h / 2, t, h - t},     {0, t, t, h / 2},
                           {t, h / 2 - t / 2, w - t, h / 2 + t - t / 2}};
    for (int s = 0; s < 7; ++s)
        if (kSegments[digit] & (1 << s)) c.Fill(x + seg[s][0], y + seg[s][1], x + seg[s][2], y + seg[s][3], colour);
}
}

void pattern_Draw(uint8_t* rgb, uint32_t width, uint32_t height, uint32_t frame, uint32_t count, uint32_t interval) {
    Canvas c{rgb, int(width), int(height)};
    // The product is widened to 64 bits so that long patterns don't wrap. With 60 frames of
    // interval 8 (480 units) the second scheme starts at frame 30.
    const Scheme& s = kSchemes[(uint64_t(count) * interval >= kSchemeChangeUnits && frame >= count / 2) ? 1 : 0];
    const double t = frame * double(interval) / kUnitsPerSecond;
    const int w = c.width, h = c.height;
    for (int y = 0; y < h; ++y) {
        uint8_t row[3];
        // Signed arithmetic lets a channel fall as well as rise; the max avoids dividing by zero
        // in a picture one row high.
        for (int a = 0; a < 3; ++a) row[a] = uint8_t(s.top[a] + (s.bottom[a] - s.top[a]) * y / std::max(1, h - 1));
        for (int x = 0; x < w; ++x) c.Put(x, y, row);
    }
    // the colour sweep: a band of every hue, drifting to the left
    int band = std::max(4, h / 6);
    for (int x = 0; x < w; ++x) {
        uint8_t hue[3];
        pattern_Hue(double(x) / w + t * kSweepSpeed, hue);
        for (int y = 0; y < band; ++y) {
            uint8_t shade[3];
            for (int a = 0; a < 3; ++a) shade[a] = uint8_t(hue[a] * (band * 2 - y) / (band * 2));
            c.Put(x, y, shade);
        }
    }
    // a ball bouncing between the walls and the floor
    int r = std::max(2, h / 10);
    // phaseX runs 0 to 2 and is folded into a there-and-back sweep of 5 s; the absolute sine gives
    // the sharp turn at the floor.
    double phaseX = std::fmod(t * 0.4, 2.0), phaseY = std::fabs(std::sin(t * 2.2));
    int cx = r + int((phaseX < 1 ? phaseX : 2 - phaseX) * (w - 2 * r));
    // At phaseY 1 this comes to band + r, so the ball's top just meets the colour band.
    int cy = h - r - int(phaseY * (h - band - 2 * r));
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) c.Put(x, y, s.ball);
    // a box sliding across the middle
    int side = std::max(4, h / 6);
    // Starts wholly off the left edge and wraps only once wholly past the right one, so the box
    // never jumps in view.
    int boxX = int(std::fmod(t * w / 3.0, double(w + side))) - side;
    c.Fill(boxX, h / 2 - side / 2, boxX + side, h / 2 + side / 2, s.box);
    // a bar turning about the centre
    double angle = t * kBarTurnsPerSecond * 2 * M_PI;
    double ux = std::cos(angle), uy = std::sin(angle);
    int length = std::min(w, h) / 3, thick = std::max(1, h / 60);
    for (int y = h / 2 - length; y <= h / 2 + length; ++y)
        for (int x = w / 2 - length; x <= w / 2 + length; ++x) {
            double dx = x - w / 2, dy = y - h / 2;
            // Turns the offset from the centre into the bar's own axes, so a plain rectangle test
            // works at any angle.
            double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
            if (std::fabs(along) <= length && std::fabs(across) <= thick) c.Put(x, y, s.bar);
        }
    // the frame counter
    int size = std::max(3, h / 16), gap = size / 2;
    int boxW = kDigits * (size + gap) + gap, boxH = size * 2 + 2 * gap;
    int x0 = w - boxW - gap, y0 = h - boxH - gap;
    c.Fill(x0, y0, x0 + boxW, y0 + boxH, s.counterBack);
    uint32_t n = frame;
    // Fills from the rightmost digit: frame 42 reads 00042, and 123456 keeps only 23456.
    for (int d = kDigits - 1; d >= 0; --d, n /= 10)
        pattern_Digit(c, x0 + gap + d * (size + gap), y0 + gap, size, int(n % 10), s.counter);
}
