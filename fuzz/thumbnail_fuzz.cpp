// The thumbnailer's choice and scaling (tools/zmx/thumbnail.cpp) over any file: the frame at a
// tenth of the duration, or the least uniform one after it within its budget of frames, scaled
// to a size and a time that the input's last byte decides. Input: the file.
#include "thumbnail.h"

#include <cstdint>

namespace {
constexpr uint32_t kMostExamined = 40;   // frames looked at, at most (the wall-time budget is left out: runs repeat)
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThumbRequest request;
    request.mostExamined = kMostExamined;
    const uint8_t last = size ? data[size - 1] : 0;
    request.size = 1 + last % 80;
    request.timed = last & 0x80;
    request.percent = last & 0x40;
    request.time = request.percent ? last % 101 : last % 7;
    const zmx_settings settings = thumb_Settings(request);
    zmx_context* ctx = nullptr;
    if (zmx_open_memory(&ctx, data, size, &settings) == ZMX_OK) {
        Thumbnail t = thumb_Make(ctx, request);
        if (t.outcome == Thumbnail::Outcome::Made && t.rgb.size() != size_t(t.width) * t.height * 3) __builtin_trap();
        if (t.outcome == Thumbnail::Outcome::Malformed && t.message.empty()) __builtin_trap();
    }
    zmx_close(ctx);
    return 0;
}
