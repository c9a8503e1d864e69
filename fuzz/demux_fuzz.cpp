// The GStreamer demuxer's way of reading a file, without GStreamer: libzmx contexts over the input,
// one reading it from memory as the element pulls a file, one fed with it in pieces as a pipe
// pushes it, each giving every frame as B, G, R, x and a few pieces of its sound (the rest of a
// frame's sound, however long the frame, passed over by the next frame), then a seek back. Input:
// the file. No input may end the process: every refusal must say what is wrong.
#include "zmx/zmx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int kMostFrames = 64;           // frames of one input, at most
constexpr int kSoundPieces = 3;           // pieces of a frame's sound read, the rest passed over
constexpr size_t kSoundPiece = 4096;      // frames of sound in a piece

void fuzz_RefusalSaysWhy(zmx_context* ctx, int status) {
    if (status >= 0 || status == ZMX_ERROR_INTERRUPTED) return;
    // a refusal always says why, with the player's message where it has one
    if (zmx_error_text(ctx)[0] == '\0') __builtin_trap();
    if (status == ZMX_ERROR_MALFORMED && zmx_error_message(ctx)[0] == '\0') __builtin_trap();
}

// the frames as the element sends them, until the context has no more for now (or there are
// most of them); the status that ended it
int fuzz_Frames(zmx_context* ctx, int* frames, int most = kMostFrames) {
    static std::vector<int16_t> sound(2 * kSoundPiece);
    zmx_frame f;
    int s = ZMX_OK;
    while (*frames < most && (s = zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f)) == ZMX_OK) {
        ++*frames;
        // every byte of the picture is there to be read
        uint32_t sum = 0;
        for (uint32_t y = 0; y < f.height; ++y) sum += f.pixels[y * f.stride + f.width * 4 - 1];
        if (sum != 0) __builtin_trap();   // the fourth byte of B, G, R, x is 0
        size_t got = 0;
        for (int i = 0; i < kSoundPieces && (s = zmx_read_sound(ctx, sound.data(), kSoundPiece, &got)) == ZMX_OK && got;)
            ++i;
        fuzz_RefusalSaysWhy(ctx, s);
    }
    return *frames < most ? s : ZMX_OK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // as the element pulls a file: a few frames, the facts (states are kept from then on), the
    // rest, then a seek to the start (read again) and one back to the middle (a kept state)
    zmx_context* ctx = nullptr;
    int s = zmx_open_memory(&ctx, data, size, nullptr);
    fuzz_RefusalSaysWhy(ctx, s);
    int frames = 0;
    if (s == ZMX_OK) {
        fuzz_RefusalSaysWhy(ctx, fuzz_Frames(ctx, &frames, 3));
        zmx_info info;
        fuzz_RefusalSaysWhy(ctx, zmx_get_info(ctx, &info));
        fuzz_RefusalSaysWhy(ctx, fuzz_Frames(ctx, &frames));
        zmx_position landed;
        for (int target : {0, frames / 2}) {
            s = zmx_seek_frame(ctx, uint64_t(target), &landed);
            fuzz_RefusalSaysWhy(ctx, s);
            int again = target;
            if (s == ZMX_OK) fuzz_RefusalSaysWhy(ctx, fuzz_Frames(ctx, &again, target + 4));
        }
    }
    zmx_close(ctx);

    // as a pipe pushes it, in pieces of a size the input decides
    const size_t piece = 1 + size % 97;
    s = zmx_open_push(&ctx, nullptr);
    frames = 0;
    for (size_t at = 0; s == ZMX_OK || s == ZMX_NEED_MORE_DATA;) {
        s = fuzz_Frames(ctx, &frames);
        if (s != ZMX_NEED_MORE_DATA) break;
        if (at < size) {
            const size_t n = std::min(piece, size - at);
            zmx_send_data(ctx, data + at, n);
            at += n;
        } else {
            zmx_send_end(ctx);
        }
    }
    fuzz_RefusalSaysWhy(ctx, s);
    zmx_close(ctx);
    return 0;
}
