// The element's core: libzmx contexts as the browser's JavaScript sees them. Every call takes a
// context and fills a small table of numbers (doubles, so that 64-bit counts arrive whole) that
// the element reads from the module's memory; a frame comes with all of its sound at once.
// Contexts share nothing, so any number of elements on a page play at once from one module.
#include "zmx/zmx.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr size_t kSoundPiece = 4096;   // frames of sound asked for at a time

// what the element holds for one file: the context, the file's bytes (which the context reads in
// place) and the sound of the frame last given
struct Core {
    zmx_context* ctx = nullptr;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> sound;
};

// the slots of zmxcore_info's table
enum InfoSlot {
    kInfoWidth, kInfoHeight, kInfoDepth, kInfoInterval, kInfoFrames, kInfoDuration, kInfoHasSound,
    kInfoSoundChannels, kInfoSoundRate, kInfoSections, kInfoVariable, kInfoMaxWidth, kInfoMaxHeight,
    kInfoSlots
};

// the slots of zmxcore_next's table
enum FrameSlot {
    kFrameNumber, kFrameStart, kFrameInterval, kFrameWidth, kFrameHeight, kFrameDepth, kFrameNewPicture,
    kFrameStride, kFramePixels, kFrameSound, kFrameSoundFrames, kFrameSlots
};
}

extern "C" {

// a core whose file is size bytes, to be written at zmxcore_bytes before zmxcore_open; null when
// no memory could be had
EMSCRIPTEN_KEEPALIVE Core* zmxcore_new(size_t size) {
    Core* core = new (std::nothrow) Core;
    if (!core) return nullptr;
    try {
        core->bytes.resize(size);
    } catch (const std::bad_alloc&) {
        delete core;
        return nullptr;
    }
    return core;
}

EMSCRIPTEN_KEEPALIVE uint8_t* zmxcore_bytes(Core* core) { return core->bytes.data(); }

// opens the file written into the core's bytes: a status of libzmx
EMSCRIPTEN_KEEPALIVE int zmxcore_open(Core* core) {
    return zmx_open_memory(&core->ctx, core->bytes.data(), core->bytes.size(), nullptr);
}

// the facts of the whole file into the table (kInfoSlots doubles): a status of libzmx
EMSCRIPTEN_KEEPALIVE int zmxcore_info(Core* core, double* out) {
    zmx_info info{};
    const int status = zmx_get_info(core->ctx, &info);
    out[kInfoWidth] = info.width;
    out[kInfoHeight] = info.height;
    out[kInfoDepth] = info.depth;
    out[kInfoInterval] = info.interval;
    out[kInfoFrames] = double(info.frames);
    out[kInfoDuration] = double(info.duration);
    out[kInfoHasSound] = info.has_sound;
    out[kInfoSoundChannels] = info.sound_channels;
    out[kInfoSoundRate] = info.sound_rate;
    out[kInfoSections] = info.sections;
    out[kInfoVariable] = info.variable_interval;
    out[kInfoMaxWidth] = info.max_width;
    out[kInfoMaxHeight] = info.max_height;
    return status;
}

// the next frame as RGBA, and all of its sound, into the table (kFrameSlots doubles; the pixels
// and the sound are addresses in the module's memory, good until the next call on the core)
EMSCRIPTEN_KEEPALIVE int zmxcore_next(Core* core, double* out) {
    zmx_frame frame{};
    const int status = zmx_next_frame(core->ctx, ZMX_PIXELS_RGBA, &frame);
    if (status != ZMX_OK) return status;
    core->sound.clear();
    for (;;) {
        const size_t at = core->sound.size();
        core->sound.resize(at + 2 * kSoundPiece);
        size_t got = 0;
        const int read = zmx_read_sound(core->ctx, core->sound.data() + at, kSoundPiece, &got);
        core->sound.resize(at + 2 * got);
        if (read != ZMX_OK) return read;
        if (got == 0) break;
    }
    out[kFrameNumber] = double(frame.number);
    out[kFrameStart] = double(frame.start);
    out[kFrameInterval] = frame.interval;
    out[kFrameWidth] = frame.width;
    out[kFrameHeight] = frame.height;
    out[kFrameDepth] = frame.depth;
    out[kFrameNewPicture] = frame.new_picture;
    out[kFrameStride] = double(frame.stride);
    out[kFramePixels] = double(reinterpret_cast<uintptr_t>(frame.pixels));
    out[kFrameSound] = double(reinterpret_cast<uintptr_t>(core->sound.data()));
    out[kFrameSoundFrames] = double(core->sound.size() / 2);
    return ZMX_OK;
}

// seeks so that the next frame is the given one; landed[0..1]: its number and start
EMSCRIPTEN_KEEPALIVE int zmxcore_seek_frame(Core* core, double number, double* landed) {
    zmx_position at{};
    const int status = zmx_seek_frame(core->ctx, uint64_t(number), &at);
    landed[0] = double(at.number);
    landed[1] = double(at.start);
    return status;
}

// seeks to the frame that playing shows at time_ns from the start
EMSCRIPTEN_KEEPALIVE int zmxcore_seek_time(Core* core, double timeNs, double* landed) {
    zmx_position at{};
    const int status = zmx_seek_time(core->ctx, uint64_t(timeNs), &at);
    landed[0] = double(at.number);
    landed[1] = double(at.start);
    return status;
}

// the last failure in words: the player's message, then what is wrong and where
EMSCRIPTEN_KEEPALIVE const char* zmxcore_error(Core* core) { return core->ctx ? zmx_error_text(core->ctx) : ""; }

EMSCRIPTEN_KEEPALIVE const char* zmxcore_status_text(int status) { return zmx_status_text(status); }

EMSCRIPTEN_KEEPALIVE void zmxcore_close(Core* core) {
    if (!core) return;
    zmx_close(core->ctx);
    delete core;
}
}
