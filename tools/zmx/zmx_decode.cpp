// The engine run headless over a whole ZMX file for the zmx tool.
#include "zmx_decode.h"

#include "zmx.h"

#include "files/file.h"
#include "memory/memory.h"
#include "sys/system.h"
#include "video/handle_source.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// colour layouts of the true-colour forms, as the display would report them
struct FormLayout {
    uint32_t depth;
    // Each pair gives a field's lowest bit and its width: red {11, 5} in the 16-bit form is bits
    // 11 to 15, as zmx_PixelRgb reads it back.
    DecodeField red, green, blue;
};
constexpr FormLayout kLayouts[] = {
    {32, {16, 8}, {8, 8}, {0, 8}},
    {24, {16, 8}, {8, 8}, {0, 8}},
    {16, {11, 5}, {5, 6}, {0, 5}},
    {15, {10, 5}, {5, 5}, {0, 5}},
};

// the output form of a depth for the reader's 24-bit frames (8: none, one index per pixel)
DecodeForm zmx_FormOf(uint32_t form) {
    for (const FormLayout& l : kLayouts)
        if (l.depth == form) return {.depth = form == 15 ? 16 : form, .red = l.red, .green = l.green, .blue = l.blue};
    return {.depth = form};
}
}  // namespace

void zmx_StartEngine() {
    if (!mem_SetupArena()) {
        std::fprintf(stderr, "zmx: not enough memory for the engine's arena\n");
        std::exit(1);
    }
    file_Init();
    file_SetErrorsFatal(1);
}

uint64_t zmx_CountFrames(const char* name) {
    const int64_t size = file_FileSize(name);
    const int32_t handle = size < 0 ? -1 : file_OpenReader(name);
    if (handle < 0) return 0;
    HandleSource source(handle);   // the envelopes through the file layer's reader of its own
    auto scan = std::make_unique<ChunkScan>();
    chunk_StartScan(*scan, source, uint64_t(size));
    while (!chunk_ScanSome(*scan, UINT64_MAX)) {
    }
    file_CloseReader(handle);
    return scan->facts.frames;
}

void zmx_ReportFault(const std::string& message) {
    // as the fatal path shows it: the text up to a character that would end or mark a message
    std::string text = message.substr(0, message.find_first_of("$<"));
    std::fprintf(stderr, "%s: %s\n", kTitle, text.c_str());
}

// 15 / 8 would give 1, hence the special case.
uint32_t zmx_BytesPerPixel(uint32_t depth) { return depth == 15 ? 2 : depth / 8; }

bool zmx_IsTrueColourForm(uint32_t depth) { return depth == 32 || depth == 24 || depth == 16 || depth == 15; }

int zmx_DecodeFile(const char* name, const DecodeOptions& options, const FrameCallback& onFrame) {
    // a missing or not regular file is reported as the player's open reports it
    file_Size(name);
    StreamOptions so;
    so.form24 = zmx_FormOf(options.form24);
    so.sound = options.sound;
    so.rateShift = uint32_t(options.rateShift);
    so.stereo16 = options.stereo16;
    so.seekMemory = 0;
    ZmxStream stream(so);
    StreamStatus s = stream.openFile(name);
    DecodedFrame shown{};
    StreamFrame f;
    while (s == StreamStatus::Ok && (s = stream.next(f)) == StreamStatus::Ok) {
        const uint32_t form = f.depth == 8 ? 8 : options.form24;
        shown = DecodedFrame{uint32_t(f.number), f.width, f.height, form, f.interval, f.pixels, f.size, f.palette, &stream};
        if (onFrame && !onFrame(shown)) return kDecodeStopped;
    }
    if (s == StreamStatus::End) return kDecodeDone;
    if (s == StreamStatus::NoForm) {
        std::fprintf(stderr, "zmx: %s has 24-bit frames, which depth %u cannot hold (use 32, 24, 16 or 15)\n",
                     zmx_Quoted(name).c_str(), options.form24);
        return kDecodeNoForm;
    }
    if (s == StreamStatus::OpenFailed || s == StreamStatus::ReadFailed) {
        std::fprintf(stderr, "zmx: %s: cannot be read\n", zmx_Quoted(name).c_str());
        return kDecodeRefused;
    }
    zmx_ReportFault(anim_FaultMessage(stream.fault()));
    return kDecodeRefused;
}
