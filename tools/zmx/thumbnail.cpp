// The thumbnailer's choice of a frame and its scaling, over libzmx.
#include "thumbnail.h"

#include "picture/picture.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint32_t kDefaultShare = 10;       // per cent of the duration where the search starts
constexpr double kUniformDeviation = 8.0;    // luma standard deviation (of 255) below which a frame is nearly uniform
constexpr uint32_t kMeasureGrid = 64;        // the measure samples at most this many points per axis
constexpr uint64_t kNanosecond = 1000000000;
// a time in seconds that is a whole number of units may be computed a hair above it (2.075 s)
constexpr double kTolerance = 1e-6;

// a decoded frame kept past the call that gave it, as red, green, blue
struct KeptFrame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    double deviation = -1;
};

int thumb_PastDeadline(void* opaque) {
    return std::chrono::steady_clock::now() > *static_cast<const std::chrono::steady_clock::time_point*>(opaque);
}

// standard deviation of the luma (BT.601 weights, 0 to 255) over a grid of sample points
double thumb_LumaDeviation(const zmx_frame& f) {
    uint32_t stepX = std::max(1u, f.width / kMeasureGrid), stepY = std::max(1u, f.height / kMeasureGrid);
    double sum = 0, squares = 0;
    uint32_t count = 0;
    for (uint32_t y = stepY / 2; y < f.height; y += stepY)
        for (uint32_t x = stepX / 2; x < f.width; x += stepX) {
            const uint8_t* p = f.pixels + y * f.stride + 4 * size_t(x);
            double luma = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
            sum += luma;
            squares += luma * luma;
            ++count;
        }
    if (count == 0) return 0;
    double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

void thumb_Keep(const zmx_frame& f, double deviation, KeptFrame& kept) {
    kept.width = f.width;
    kept.height = f.height;
    kept.rgb.resize(size_t(f.width) * f.height * 3);
    // the frame's B, G, R, 0 per pixel
    pic_ToRgb(pic_DecodedForm(32, nullptr), f.pixels, f.width, f.height, f.stride, kept.rgb.data());
    kept.deviation = deviation;
}

Thumbnail thumb_Refused(zmx_context* ctx) {
    Thumbnail t;
    t.outcome = Thumbnail::Outcome::Malformed;
    t.message = zmx_error_message(ctx);
    return t;
}

// the frames up to the reader's own fault, for its message (the walk's, when time runs out first)
Thumbnail thumb_ReadToTheFault(zmx_context* ctx, const ThumbRequest& request) {
    Thumbnail t = thumb_Refused(ctx);
    zmx_frame f;
    int s;
    while ((s = zmx_next_frame(ctx, ZMX_PIXELS_NONE, &f)) == ZMX_OK)
        if (std::chrono::steady_clock::now() > request.deadline) return t;
    if (s == ZMX_ERROR_MALFORMED) t.message = zmx_error_message(ctx);
    return t;
}

// the frame to look at first: the first that starts at or after the wanted time (a tenth of the
// duration unless asked), or the last frame when the wanted time lies past them all; false when
// the time ran out on the way (the context then stands where it stopped)
bool thumb_GoToCandidate(zmx_context* ctx, const zmx_info& info, const ThumbRequest& request, int* status) {
    const double wanted = !request.timed     ? double(info.duration) * kDefaultShare / 100
                          : request.percent ? double(info.duration) * request.time / 100
                                            : request.time * ZMX_CLOCK_RATE;
    // starts are whole units: the first at or after the wanted time is the first at or after w
    const double w = std::ceil(std::max(0.0, wanted - kTolerance));
    uint64_t candidate = 0;
    if (w >= 1) {
        // the frame after the last that starts before w (frames of no interval share a start)
        const uint64_t units = w >= double(UINT64_MAX / kNanosecond) ? UINT64_MAX / kNanosecond : uint64_t(w);
        const uint64_t before = uint64_t((unsigned __int128)units * kNanosecond / ZMX_CLOCK_RATE) - 1;
        zmx_position at{};
        *status = zmx_seek_time(ctx, before, &at);
        if (*status != ZMX_OK && *status != ZMX_END) return false;
        candidate = *status == ZMX_END ? info.frames : at.number + 1;
    }
    *status = zmx_seek_frame(ctx, std::min<uint64_t>(candidate, info.frames - 1), nullptr);
    return *status == ZMX_OK;
}
}  // namespace

zmx_settings thumb_Settings(const ThumbRequest& request) {
    zmx_settings s;
    zmx_default_settings(&s);
    // as the thumbnailer has always decoded true colour: the 24-bit screen's form
    s.flags = ZMX_FLAG_NO_SOUND | ZMX_FLAG_SCREEN24;
    s.seek_memory = 0;
    s.interrupt = thumb_PastDeadline;
    s.interrupt_opaque = const_cast<std::chrono::steady_clock::time_point*>(&request.deadline);
    return s;
}

Thumbnail thumb_Make(zmx_context* ctx, const ThumbRequest& request) {
    zmx_info info;
    int s = zmx_get_info(ctx, &info);
    if (s == ZMX_ERROR_MALFORMED) return thumb_ReadToTheFault(ctx, request);
    const bool known = s == ZMX_OK;
    if (known && info.frames == 0) return Thumbnail{Thumbnail::Outcome::NoFrame, "", 0, 0, {}};
    // when the walk ran out of time, the search starts at the first frame
    if (known && !thumb_GoToCandidate(ctx, info, request, &s) && s == ZMX_ERROR_MALFORMED) return thumb_Refused(ctx);

    // from the candidate on, the first frame that is not nearly uniform; when every one is, the
    // least uniform of them; when time or the frames looked at run out, the best found so far
    KeptFrame chosen;
    zmx_frame f;
    for (uint32_t examined = 0; examined < request.mostExamined; ++examined) {
        s = zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f);
        if (s == ZMX_ERROR_MALFORMED) return thumb_Refused(ctx);
        if (s != ZMX_OK) break;
        const double deviation = request.timed ? 0 : thumb_LumaDeviation(f);
        if (deviation > chosen.deviation) thumb_Keep(f, deviation, chosen);
        if (request.timed || deviation >= kUniformDeviation) break;
        if (std::chrono::steady_clock::now() > request.deadline) break;
    }
    if (chosen.deviation < 0) return Thumbnail{};

    Thumbnail t;
    t.outcome = Thumbnail::Outcome::Made;
    const uint32_t longer = std::max(chosen.width, chosen.height);
    t.width = std::max(1u, uint32_t(std::lround(double(chosen.width) * request.size / longer)));
    t.height = std::max(1u, uint32_t(std::lround(double(chosen.height) * request.size / longer)));
    t.rgb = pic_Scale(chosen.rgb.data(), chosen.width, chosen.height, t.width, t.height);
    return t;
}
