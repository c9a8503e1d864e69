// The demo video: procedural pictures and music.
#include "encode/encode_demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Makes the demo clip from formulas and fixed-seed noise, so the same request gives the same
// pictures and sound. demo_IsDemo recognises the input, and demo_Parse then turns it into sizes
// and lengths for two sections. demo_Draw picks a scene by section and time and fills one RGB
// picture, sharing rows or columns among threads. A picture depends on its arguments alone, so
// times may be asked for in any order. demo_Music adds voices bar by bar into a float mix, then
// squeezes that to 8-bit samples. The noise lattice and the landscape are built once, at first
// use.
constexpr const char* kDemoPrefix = "demo:";
constexpr uint32_t kDefaultWidth = 320, kDefaultHeight = 240;
constexpr double kDefaultSeconds = 20.0;
// The error text in demo_Parse spells these limits out as 32 and 4096, so they must change
// together.
constexpr uint32_t kMinSide = 32, kMaxSide = 4096;
constexpr double kMaxSeconds = 3600.0;
constexpr double kTau = 6.283185307179586;
constexpr uint32_t kMaxThreads = 4;

// ---- small tools -------------------------------------------------------------------------------

struct Rgb {
    double r, g, b;
};

Rgb demo_Mix(const Rgb& a, const Rgb& b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Adding 0.5 before the cut to int rounds to nearest: 0.5 becomes 128. The clamp comes after the
// conversion, so colours lit beyond full, such as 1.2 (306), end at 255 instead of wrapping round.
uint8_t demo_Byte(double v) { return uint8_t(std::clamp(int(v * 255.0 + 0.5), 0, 255)); }

void demo_Put(uint8_t* p, const Rgb& c) {
    p[0] = demo_Byte(c.r);
    p[1] = demo_Byte(c.g);
    p[2] = demo_Byte(c.b);
}

// runs draw(first, end) over bands of [0, count) on a few threads: the pictures are drawn as fast
// as the encoder takes them
template <typename Draw>
void demo_Parallel(uint32_t count, Draw draw) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp then leaves one
    // thread, the calling one.
    const uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    std::vector<std::thread> workers;
    // Multiplying before dividing makes neighbouring bands meet exactly, with no row lost or drawn
    // twice: 10 rows on 4 threads give 0-2, 2-5, 5-7 and 7-10. Bands run at once, so draw may
    // write only the pixels of its own band.
    for (uint32_t i = 1; i < threads; ++i)
        workers.emplace_back([=] { draw(count * i / threads, count * (i + 1) / threads); });
    draw(0, count / threads);
    // Joining before the return is what lets callers capture their local variables by reference in
    // draw.
    for (std::thread& t : workers) t.join();
}

// a smooth cyclic colour ramp: a + b cos(2 pi (c t + d)) per channel
Rgb demo_Ramp(double t, const Rgb& a, const Rgb& b, const Rgb& c, const Rgb& d) {
    return {a.r + b.r * std::cos(kTau * (c.r * t + d.r)), a.g + b.g * std::cos(kTau * (c.g * t + d.g)),
            a.b + b.b * std::cos(kTau * (c.b * t + d.b))};
}

double demo_Smooth(double t) {
    // Callers rely on this clamp: they pass values well outside 0 to 1 to say "not started" or
    // "finished". The curve is flat at both ends, so blends start and stop without a visible edge;
    // 0.25 gives 0.156.
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// value noise on a 256-cell wrapping lattice, summed over octaves
struct Noise {
    std::array<float, 256 * 256> lattice;
    Noise() {
        uint32_t seed = 12345;
        for (float& v : lattice) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float's precision exactly, so the result is at least 0 and
            // stays below 1.
            v = float(seed >> 8) / float(1u << 24);
        }
    }
    // the lattice repeats every period cells (a power of two up to 256), shifted by offset
    double At(double x, double y, int period, int offset) const {
        // floor, unlike a cast, rounds downwards for negative coordinates too, which keeps the
        // fractions below in 0 to 1.
        int xi = int(std::floor(x)), yi = int(std::floor(y));
        double fx = demo_Smooth(x - xi), fy = demo_Smooth(y - yi);
        // The cell is wrapped to the period first and shifted afterwards. With a period of 4, cell
        // 4 reads the same entry as cell 0 whatever the offset, so the pattern stays seamless
        // while different offsets read different parts of the lattice.
        auto v = [&](int a, int b) {
            return lattice[size_t((((b & (period - 1)) + offset) & 255) * 256 + (((a & (period - 1)) + offset * 3) & 255))];
        };
        double top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * fx;
        double bottom = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * fx;
        return top + (bottom - top) * fy;
    }
};

const Noise& demo_Noise() {
    static const Noise noise;
    return noise;
}

// ---- 8 bits: a zoom into the fractal, then a plasma ---------------------------------------------

constexpr double kZoomX = -0.743643887037151, kZoomY = 0.131825904205330;   // a valley of spirals
constexpr double kZoomStart = 3.2, kZoomRate = 1.05;                       // view width, e-folds a second
constexpr double kFractalShare = 0.55;                                     // of the 8-bit section

void demo_Fractal(double t, uint8_t* rgb, uint32_t w, uint32_t h) {
    // The view narrows by the same factor in equal times, which looks like a steady zoom: 3.2 wide
    // at the start, about 1.12 after one second.
    const double view = kZoomStart * std::exp(-kZoomRate * t);
    const double step = view / w;
    // Deeper views need more iterations to tell the edge of the set from its inside, so the limit
    // grows with the zoom: 64 at the start, 274 after ten seconds.
    const int limit = 64 + int(20.0 * kZoomRate * t);
    const double turn = 0.03 * t;
    const double ct = std::cos(turn), st = std::sin(turn);
    demo_Parallel(h, [=](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                double dx = (x - w / 2.0) * step, dy = (y - h / 2.0) * step;
                // The offset from the picture's middle is rotated before the target is added, so
                // the picture turns about the point it zooms into and that point stays in the
                // middle.
                double cx = kZoomX + dx * ct - dy * st, cy = kZoomY + dx * st + dy * ct;
                double zx = 0, zy = 0, zx2 = 0, zy2 = 0;
                int n = 0;
                // the main cardioid and the disc left of it are inside: no need to iterate there
                double qx = cx - 0.25, q = qx * qx + cy * cy;
                if (q * (q + qx) <= 0.25 * cy * cy || (cx + 1) * (cx + 1) + cy * cy <= 0.0625) n = limit;
                // Escape is tested at a squared length of 256, far beyond the 4 that would settle
                // it, because the smooth count below is more accurate for a large z. Points preset
                // to limit skip the loop.
                for (; n < limit && zx2 + zy2 < 256.0; ++n) {
                    zy = 2 * zx * zy + cy;
                    zx = zx2 - zy2 + cx;
                    zx2 = zx * zx;
                    zy2 = zy * zy;
                }
                Rgb c{0.01, 0.02, 0.09};   // inside the set
                if (n < limit) {
                    // A count below limit means the loop ended by escaping, so the squared length
                    // is at least 256 and both logarithms are defined. Half the log of the squared
                    // length is the log of the length; subtracting its log2 turns the whole-number
                    // count into a continuous one, which removes colour bands.
                    double mu = n + 1 - std::log2(std::log(zx2 + zy2) * 0.5);
                    c = demo_Ramp(mu * 0.035 + 0.6, {0.5, 0.45, 0.5}, {0.5, 0.45, 0.45}, {1.0, 1.0, 1.0}, {0.0, 0.12, 0.25});
                }
                demo_Put(rgb + (size_t(y) * w + x) * 3, c);
            }
    });
}

void demo_Plasma(double t, uint8_t* rgb, uint32_t w, uint32_t h) {
    // One scale serves both axes, so shapes keep their proportions; the width spans 8 units
    // whatever the resolution.
    const double s = 8.0 / w;
    demo_Parallel(h, [=](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                double u = x * s, v = y * s;
                double a = std::sin(u + t * 1.3) + std::sin(v * 0.8 - t * 0.9) + std::sin((u + v) * 0.6 + t * 0.7);
                double cx = u - 4.0 + 2.0 * std::sin(t * 0.5), cy = v - 3.0 + 1.5 * std::cos(t * 0.4);
                // The fourth wave runs in rings round a wandering centre. Four sines keep the sum
                // within -4 to 4, which is what the division by 8 below counts on.
                a += std::sin(std::sqrt(cx * cx + cy * cy) * 1.4 - t * 2.0);
                double heat = 0.5 + a / 8.0;                    // 0 to 1
                heat = heat * 0.85 + 0.15 * (1.0 - double(y) / h);   // hotter at the bottom
                // Three blends take over in turn as heat rises: dark to red up to 0.5, towards
                // yellow from 0.4 to 0.9, and towards white from about 0.73. At 0.3 the first is
                // 0.648 of the way and the other two are clamped to nothing.
                Rgb c = demo_Mix(Rgb{0.08, 0.0, 0.12}, Rgb{0.85, 0.1, 0.05}, demo_Smooth(heat * 2.0));
                c = demo_Mix(c, Rgb{1.0, 0.75, 0.2}, demo_Smooth(heat * 2.0 - 0.8));
                c = demo_Mix(c, Rgb{1.0, 1.0, 0.85}, demo_Smooth(heat * 3.0 - 2.2));
                demo_Put(rgb + (size_t(y) * w + x) * 3, c);
            }
    });
}

// ---- true colour: a flight over a landscape, then soft light -------------------------------------

constexpr int kMapSide = 512;
constexpr double kWater = 0.26;
constexpr double kFlightShare = 0.6;   // of the true-colour section
constexpr double kDissolve = 0.6;      // seconds of the flight dissolving into the soft light
constexpr double kFadeOut = 0.8;       // seconds of fading to black at the end of the demo

// A square height map with a ready-lit colour for each cell. Lookups wrap by masking with kMapSide
// - 1, so the side must stay a power of two, and the flight can go on past any edge.
struct Landscape {
    std::vector<float> height;   // 0 to 1
    std::vector<Rgb> colour;     // lit ground colour
    // colour takes its size from height, which works because height is declared first and so is
    // initialised first.
    Landscape() : height(size_t(kMapSide) * kMapSide), colour(height.size()) {
        const Noise& n = demo_Noise();
        for (int y = 0; y < kMapSide; ++y)
            for (int x = 0; x < kMapSide; ++x) {
                // octaves of 4 to 128 cells across the map, so that it wraps without a seam
                double v = 0, amp = 0.5;
                // Each octave has twice the cells and half the weight of the one before. The
                // weights add up to 0.984, hence the divisor below, and the power of 1.5 then
                // flattens low ground more than peaks: 0.5 becomes about 0.35.
                for (int o = 0, cells = 4; o < 6; ++o, amp *= 0.5, cells *= 2)
                    v += amp * n.At(double(x) * cells / kMapSide, double(y) * cells / kMapSide, cells, o * 37);
                height[size_t(y) * kMapSide + x] = float(std::pow(v / 0.984, 1.5));
            }
        // A second pass, since the slope at a cell needs the finished heights of its neighbours,
        // including those across the wrapped edges.
        for (int y = 0; y < kMapSide; ++y)
            for (int x = 0; x < kMapSide; ++x) {
                double hgt = height[size_t(y) * kMapSide + x];   // below the water line too
                double slope = At(x + 1, y) - At(x - 1, y) + At(x, y + 1) - At(x, y - 1);
                // Level ground gets 0.75. Ground that rises towards larger x or y is darkened and
                // ground that falls is brightened: a slope of 0.05 gives 0.3, one of -0.05 gives
                // 1.2.
                double light = std::clamp(0.75 - slope * 9.0, 0.25, 1.2);
                Rgb c;
                // Water is shaded by its true depth but takes full light, so the slope of the bed
                // near the shore does not show on it.
                if (hgt < kWater) c = demo_Mix(Rgb{0.04, 0.14, 0.32}, Rgb{0.12, 0.36, 0.52}, hgt / kWater), light = 1.0;
                else if (hgt < kWater + 0.015) c = {0.76, 0.7, 0.5};
                else if (hgt < 0.55) c = demo_Mix(Rgb{0.2, 0.45, 0.15}, Rgb{0.3, 0.4, 0.18}, (hgt - kWater) / 0.23);
                else if (hgt < 0.72) c = demo_Mix(Rgb{0.35, 0.33, 0.25}, Rgb{0.5, 0.47, 0.42}, (hgt - 0.55) / 0.17);
                else c = demo_Mix(Rgb{0.8, 0.8, 0.82}, Rgb{0.97, 0.97, 1.0}, (hgt - 0.72) / 0.28);
                colour[size_t(y) * kMapSide + x] = {c.r * light, c.g * light, c.b * light};
            }
    }
    // Heights below the water line are raised to it, so that the flight sees a level surface.
    // Masking also wraps negative coordinates: -1 reads the last cell.
    double At(int x, int y) const {
        return std::max<double>(height[size_t(y & (kMapSide - 1)) * kMapSide + (x & (kMapSide - 1))], kWater);
    }
    double Sample(double x, double y) const {
        int xi = int(std::floor(x)), yi = int(std::floor(y));
        double fx = x - xi, fy = y - yi;
        double top = At(xi, yi) + (At(xi + 1, yi) - At(xi, yi)) * fx;
        double bottom = At(xi, yi + 1) + (At(xi + 1, yi + 1) - At(xi, yi + 1)) * fx;
        return top + (bottom - top) * fy;
    }
    Rgb Colour(double x, double y) const {
        int xi = int(std::floor(x)), yi = int(std::floor(y));
        double fx = x - xi, fy = y - yi;
        auto c = [&](int a, int b) { return colour[size_t(b & (kMapSide - 1)) * kMapSide + (a & (kMapSide - 1))]; };
        return demo_Mix(demo_Mix(c(xi, yi), c(xi + 1, yi), fx), demo_Mix(c(xi, yi + 1), c(xi + 1, yi + 1), fx), fy);
    }
};

const Landscape& demo_Landscape() {
    // Built on the first call and kept, as the map is too costly to make for each picture.
    // demo_Flight fetches it before starting its threads.
    static const Landscape land;
    return land;
}

void demo_Flight(double t, uint8_t* rgb, uint32_t w, uint32_t h) {
    const Landscape& land = demo_Landscape();
    const double heading = 0.3 + 0.25 * std::sin(t * 0.35);
    // The position comes straight from the time rather than from adding up steps, so a picture can
    // be drawn without the ones before it.
    const double camX = 100.0 + t * 38.0 * std::cos(heading), camY = 60.0 + t * 38.0 * std::sin(heading);
    // Looking 20 units ahead as well as straight down lifts the camera before it reaches rising
    // ground.
    const double ground = std::max(land.Sample(camX, camY), land.Sample(camX + 20 * std::cos(heading), camY + 20 * std::sin(heading)));
    // Map heights are scaled by 120, here and in the ray loop alike, and the camera keeps 28 above
    // the higher of the two samples: over water, 0.26 gives 59.2.
    const double camH = ground * 120.0 + 28.0;
    const double horizon = h * 0.42;
    const double scale = h * 0.9;
    const double fov = 1.0;
    const double far = 420.0;
    const Rgb skyTop{0.18, 0.35, 0.75}, skyLow{0.85, 0.8, 0.75}, fog{0.78, 0.8, 0.85};
    // The sky covers the whole picture first; the columns then paint over it, and whatever no
    // ground reaches stays sky.
    for (uint32_t y = 0; y < h; ++y) {
        double k = std::clamp((y - horizon * 0.2) / (horizon * 1.1), 0.0, 1.0);
        Rgb c = demo_Mix(skyTop, skyLow, k * k);
        for (uint32_t x = 0; x < w; ++x) demo_Put(rgb + (size_t(y) * w + x) * 3, c);
    }
    // Split by columns, not rows, because each column carries its own state from near to far.
    // Threads touch the same rows but never the same pixels.
    demo_Parallel(w, [&](uint32_t x0, uint32_t x1) {
        for (uint32_t x = x0; x < x1; ++x) {
            double a = heading + (double(x) / w - 0.5) * fov;
            double dx = std::cos(a), dy = std::sin(a);
            int bottom = int(h);
            // Marches outwards from the camera. Steps grow by 1.2% each, since distant ground
            // covers fewer pixels and needs less detail; the march ends early once the column is
            // full.
            for (double z = 2.0, dz = 0.25; z < far && bottom > 0; z += dz, dz *= 1.012) {
                double px = camX + dx * z, py = camY + dy * z;
                double hgt = land.Sample(px, py) * 120.0;
                // Perspective: the drop from camera to ground, divided by the distance, gives rows
                // below the horizon. With a height of 240, a drop of 28 at distance 100 lands on
                // row 161.
                int top = int((camH - hgt) / z * scale + horizon);
                // bottom is the highest row painted so far. Ground that projects no higher is
                // hidden behind nearer ground, so no pixel of the column is painted with ground
                // twice.
                if (top >= bottom) continue;
                double mist = demo_Smooth(z / far);
                // The two fog weights add up to 1 at full distance, so the farthest ground melts
                // into the fog colour instead of ending in a hard edge.
                Rgb c = demo_Mix(land.Colour(px, py), fog, mist * mist * 0.9 + mist * 0.1);
                for (int y = std::max(top, 0); y < bottom; ++y) demo_Put(rgb + (size_t(y) * w + x) * 3, c);
                bottom = std::max(top, 0);
            }
        }
    });
}

void demo_SoftLight(double t, uint8_t* rgb, uint32_t w, uint32_t h) {
    struct Glow {
        double x, y, speed, radius;
        Rgb colour;
    };
    const Glow glows[] = {
        {0.3, 0.4, 0.5, 0.35, {1.0, 0.55, 0.2}},
        {0.7, 0.6, 0.37, 0.3, {0.3, 0.5, 1.0}},
        {0.5, 0.3, 0.61, 0.25, {0.9, 0.3, 0.6}},
        {0.4, 0.75, 0.29, 0.4, {0.2, 0.8, 0.6}},
    };
    // These arrays and the loops over them are sized by hand and must match the number of glows
    // above.
    double gx[4], gy[4];
    for (int i = 0; i < 4; ++i) {
        gx[i] = glows[i].x + 0.22 * std::sin(t * glows[i].speed * 2.1 + i);
        gy[i] = glows[i].y + 0.18 * std::cos(t * glows[i].speed * 1.7 + 2 * i);
    }
    const double aspect = double(w) / h;
    demo_Parallel(h, [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                double u = double(x) / w, v = double(y) / h;
                Rgb c = demo_Mix(Rgb{0.04, 0.03, 0.1}, Rgb{0.12, 0.05, 0.15}, v);
                for (int i = 0; i < 4; ++i) {
                    // Horizontal distances are stretched by the aspect ratio so that the glows
                    // come out round on a wide picture.
                    double du = (u - gx[i]) * aspect, dv = v - gy[i];
                    double k = std::exp(-(du * du + dv * dv) / (glows[i].radius * glows[i].radius));
                    c.r += glows[i].colour.r * k * 0.7;
                    c.g += glows[i].colour.g * k * 0.7;
                    c.b += glows[i].colour.b * k * 0.7;
                }
                // a gentle tone curve keeps the brightest overlaps from flattening out
                c = {1.0 - std::exp(-c.r * 1.6), 1.0 - std::exp(-c.g * 1.6), 1.0 - std::exp(-c.b * 1.6)};
                demo_Put(rgb + (size_t(y) * w + x) * 3, c);
            }
    });
}

// ---- music --------------------------------------------------------------------------------------

constexpr double kBeat = 0.5;        // 120 beats a minute
constexpr double kBar = 4 * kBeat;
constexpr double kEighth = kBeat / 2;
constexpr int kBars = 4;             // A minor, F, C, G, then again
constexpr int kBassRoots[kBars] = {45, 41, 48, 43};
constexpr int kChords[kBars][3] = {{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}};

// The tune advances by these lengths, so the eighths of each bar in kTune add up to 8; otherwise
// the melody would drift away from the chords.
struct Note {
    int pitch;    // MIDI note number; 0 for a rest
    int eighths;
};
// one bar of the tune over each chord
constexpr Note kTune[kBars][5] = {
    {{76, 2}, {74, 1}, {72, 1}, {69, 2}, {72, 2}},
    {{77, 2}, {76, 1}, {74, 1}, {72, 2}, {69, 2}},
    {{79, 2}, {76, 1}, {72, 1}, {76, 2}, {79, 2}},
    {{74, 2}, {71, 1}, {67, 1}, {71, 2}, {74, 2}},
};

// Equal temperament: 69 is 440 Hz and 12 steps double it, so the bass root 45 is 110 Hz.
double demo_Hz(int pitch) { return 440.0 * std::pow(2.0, (pitch - 69) / 12.0); }

struct Mixdown {
    uint32_t rate;
    std::vector<float> left, right;
    // Snare and hats draw from this one sequence, so adding or reordering noisy voices changes the
    // sound of those that follow. It starts afresh with each Mixdown.
    uint32_t noise = 22222;
    float Noise() {
        noise = noise * 1664525u + 1013904223u;
        return float(noise >> 8) / float(1u << 23) - 1.0f;
    }
    // adds a voice from start for length seconds: shape(t) is the sound, pan -1 left to 1 right
    template <typename Shape>
    void Add(double start, double length, double pan, Shape shape) {
        size_t first = size_t(start * rate), count = size_t(length * rate);
        // The squares of the two gains add up to 1, so a voice keeps its power wherever it is
        // placed: -0.3 gives 0.806 left and 0.592 right.
        double gl = std::sqrt(0.5 * (1.0 - pan)), gr = std::sqrt(0.5 * (1.0 + pan));
        // Anything beyond the end of the buffers is dropped, so callers may start voices or let
        // them ring past the end of the section.
        for (size_t i = 0; i < count && first + i < left.size(); ++i) {
            double v = shape(double(i) / rate);
            left[first + i] += float(v * gl);
            right[first + i] += float(v * gr);
        }
    }
};

// an envelope: quick rise, then a decay towards sustain, then a release after the note's length
double demo_Envelope(double t, double length, double decay, double sustain) {
    // Starting from zero over 8 milliseconds avoids a click at the start of the note.
    double rise = std::min(1.0, t / 0.008);
    double level = sustain + (1.0 - sustain) * std::exp(-t / decay);
    if (t > length) level *= std::exp(-(t - length) / 0.06);
    return rise * level;
}

void demo_Bar(Mixdown& m, int section, int bar, double start) {
    const int chord = bar % kBars;
    // bass: eighths on the root, the octave on the off-beats of the second half
    for (int e = 0; e < 8; ++e) {
        int pitch = kBassRoots[chord] + ((e == 5 || e == 7) ? 12 : 0);
        double hz = demo_Hz(pitch);
        // The voice lasts longer than the note so that the release can die away: it starts at 0.2
        // s and the voice stops at 0.45 s, when it is down to under 2%.
        m.Add(start + e * kEighth, kEighth + 0.2, 0.0, [=](double t) {
            double phase = std::fmod(t * hz, 1.0);
            double saw = 2.0 * phase - 1.0;
            double sine = std::sin(kTau * phase);
            return 0.22 * (0.6 * sine + 0.4 * saw * std::exp(-t * 12.0)) * demo_Envelope(t, kEighth * 0.8, 0.15, 0.5);
        });
    }
    // melody: a soft square with a little vibrato; in the second section an octave higher at times
    double at = start;
    for (const Note& n : kTune[chord]) {
        double length = n.eighths * kEighth;
        int pitch = n.pitch + ((section == 1 && bar % 2 == 1) ? 12 : 0);
        // The rest test uses the written pitch, because the octave shift could turn a 0 into 12. A
        // rest still moves the time on below.
        if (n.pitch) {
            double hz = demo_Hz(pitch);
            m.Add(at, length + 0.3, -0.3, [=](double t) {
                double vib = 1.0 + 0.004 * std::sin(kTau * 5.5 * t) * std::min(1.0, t * 4);
                double s = std::tanh(3.0 * std::sin(kTau * hz * vib * t));
                return 0.13 * s * demo_Envelope(t, length * 0.9, 0.25, 0.6);
            });
        }
        at += length;
    }
    // chords: plucked arpeggio in sixteenths, to the right
    for (int s = 0; s < 16; ++s) {
        // Climbs the three chord notes, then the same three an octave up, and repeats every six
        // steps: the first bar starts 57, 60, 64, 69, 72, 76.
        int pitch = kChords[chord][s % 3] + (s % 6 >= 3 ? 12 : 0);
        double hz = demo_Hz(pitch);
        double gain = section == 0 ? 0.05 : 0.075;
        m.Add(start + s * kEighth / 2, 0.4, 0.45, [=](double t) {
            return gain * (std::sin(kTau * hz * t) + 0.3 * std::sin(kTau * 2 * hz * t)) * std::exp(-t * 9.0);
        });
    }
    // drums: kick on one and three, snare on two and four, hats on the eighths
    for (int beat = 0; beat < 4; ++beat) {
        double b = start + beat * kBeat;
        if (beat % 2 == 0)
            m.Add(b, 0.3, 0.0, [](double t) {
                // The pitch term falls quickly from 140 towards 50 Hz, which gives the kick its
                // thump.
                double hz = 50.0 + 90.0 * std::exp(-t * 30.0);
                return 0.5 * std::sin(kTau * hz * t) * std::exp(-t * 9.0);
            });
        else
            m.Add(b, 0.2, 0.1, [&m](double t) {
                return (0.18 * m.Noise() + 0.12 * std::sin(kTau * 185.0 * t)) * std::exp(-t * 22.0);
            });
    }
    for (int e = 0; e < 8; ++e) {
        double gain = (e % 2) ? 0.07 : 0.045;
        // last remembers the previous noise value between samples, hence the mutable lambda; each
        // hit gets its own copy, starting at 0.
        m.Add(start + e * kEighth, 0.06, 0.35, [&m, gain, last = 0.0f](double t) mutable {
            float n = m.Noise();
            float high = n - last;   // a difference of noise leans to the high end
            last = n;
            return gain * high * std::exp(-t * 70.0);
        });
    }
}
}

bool demo_IsDemo(const std::string& input) { return input.rfind(kDemoPrefix, 0) == 0; }

bool demo_Parse(const std::string& input, DemoPlan& plan, std::string& error) {
    unsigned w = kDefaultWidth, h = kDefaultHeight;
    double seconds = kDefaultSeconds;
    // Skips the prefix without checking for it, so the input must already have passed demo_IsDemo.
    const char* rest = input.c_str() + std::strlen(kDemoPrefix);
    char tail = 0;
    // An empty rest keeps the defaults. The extra %c catches trailing text: "320x240:20s" yields
    // four fields, not three, and is refused. Writing the test as !(seconds > 0) refuses NaN as
    // well.
    if (*rest && (std::sscanf(rest, "%ux%u:%lf%c", &w, &h, &seconds, &tail) != 3 || !(seconds > 0) ||
                  seconds > kMaxSeconds)) {
        error = "demo input must be demo: or demo:WIDTHxHEIGHT:SECONDS, e.g. demo:320x240:20";
        return false;
    }
    // Also catches negative sizes, which %u wraps to huge numbers. The plan is not touched until
    // every check has passed.
    if (w % 4 || h % 4 || w < kMinSide || h < kMinSide || w > kMaxSide || h > kMaxSide) {
        error = "demo size " + std::to_string(w) + "x" + std::to_string(h) + " must be multiples of 4 from 32 to 4096";
        return false;
    }
    // the 8-bit section is a sixth lower, so that the true-colour one brings a new display set-up
    plan.width[0] = w;
    // Clearing the two low bits rounds down to a multiple of 4: 240 gives 200, 100 gives 83 and
    // then 80. At the smallest heights the minimum wins, and 32 stays 32.
    plan.height[0] = std::max(kMinSide, (h * 5 / 6) & ~3u);
    plan.width[1] = w;
    plan.height[1] = h;
    plan.seconds[0] = plan.seconds[1] = seconds / 2;
    return true;
}

// t and seconds both belong to the section, not to the whole demo, and rgb must have room for
// width * height * 3 bytes.
void demo_Draw(int section, double t, double seconds, uint8_t* rgb, uint32_t width, uint32_t height) {
    if (section == 0) {
        if (t < seconds * kFractalShare) demo_Fractal(t, rgb, width, height);
        else demo_Plasma(t, rgb, width, height);
    } else {
        // the flight dissolves into the soft light, and the whole fades to black at the end
        const double cut = seconds * kFlightShare;
        const size_t bytes = size_t(width) * height * 3;
        if (t < cut - kDissolve) {
            demo_Flight(t, rgb, width, height);
        } else if (t < cut) {
            // Both scenes are drawn in full at the same t, so neither jumps when the dissolve
            // begins or ends. In a 10-second section it runs from 5.4 to 6 seconds, and at 5.7 the
            // two are mixed half and half.
            std::vector<uint8_t> light(bytes);
            demo_Flight(t, rgb, width, height);
            demo_SoftLight(t, light.data(), width, height);
            const double k = demo_Smooth((t - (cut - kDissolve)) / kDissolve);
            for (size_t i = 0; i < bytes; ++i) rgb[i] = uint8_t(std::lround(rgb[i] + (light[i] - rgb[i]) * k));
        } else {
            demo_SoftLight(t, rgb, width, height);
        }
        // Applied after whichever scene was drawn, so a very short section fades correctly even
        // while still in flight.
        const double fade = std::clamp((seconds - t) / kFadeOut, 0.0, 1.0);
        if (fade < 1.0)
            for (size_t i = 0; i < bytes; ++i) rgb[i] = uint8_t(std::lround(rgb[i] * fade));
    }
}

void demo_Music(int section, double seconds, uint32_t rate, std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
    Mixdown m;
    m.rate = rate;
    size_t samples = size_t(std::llround(seconds * rate));
    m.left.assign(samples, 0.0f);
    m.right.assign(samples, 0.0f);
    // Rounded up so that a part bar is still filled; Add cuts off the excess. Ten seconds make 5
    // bars, the fifth going back to the first chord.
    int bars = int(std::ceil(seconds / kBar));
    for (int bar = 0; bar < bars; ++bar) demo_Bar(m, section, bar, bar * kBar);
    // the last half second fades out, so that the section ends quietly
    const double fade = 0.5;
    left.resize(samples);
    right.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        double t = double(i) / rate;
        double g = std::clamp((seconds - t) / fade, 0.0, 1.0);
        // tanh bends loud sums gently towards the limits where plain clipping would distort.
        // Silence is 128, the midpoint of unsigned samples, so a gain of 0 ends there and not at
        // 0.
        auto to8 = [g](float v) { return uint8_t(std::clamp(std::lround(128.0 + 127.0 * std::tanh(v * g)), 0L, 255L)); };
        left[i] = to8(m.left[i]);
        right[i] = to8(m.right[i]);
    }
}
