// libzmx: the C interface over a ZMX stream. Nothing thrown crosses it: the machine's memory
// running out is ZMX_ERROR_MEMORY.
#include "zmx/zmx.h"

#include "zmx_stream.h"

#include "format/bytes.h"
#include "picture/picture.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef ZMX_VERSION
// A build that sets no version of its own still compiles, and zmx_version then returns this word.
#define ZMX_VERSION "unknown"
#endif

namespace {
// 32 << 20 is 33,554,432 bytes. It limits the decoder states kept for seeking; it applies only
// through zmx_default_settings, so a caller who fills in the settings with 0 keeps no states at
// all.
constexpr uint64_t kDefaultSeekMemory = 32ull << 20;
constexpr uint32_t kTrueColourDepth = 32;   // 24-bit sections are decoded as B, G, R, 0
// (ZMX_FLAG_SCREEN24: the 24-bit screen's picture, decoded in the 32-bit frame buffer, whose
// decoder is twice as fast as the 24-bit one)
}  // namespace

// Owns all that the interface hands out: the error texts and the frame pixels point into its
// members or into the stream's frame buffer. They hold only until a later call changes them or
// zmx_close deletes the context.
struct zmx_context {
    zmx_settings settings{};
    ZmxStream stream;
    std::string path;
    std::string errorText, errorMessage;
    // UINT64_MAX stands for "no offset", since 0 is a real place in a file.
    uint64_t errorOffset = UINT64_MAX;
    std::vector<uint8_t> pixels;     // a frame converted
    std::vector<uint8_t> row;        // one row of it as red, green, blue
    std::vector<uint8_t> sound;      // a piece of sound as the mixer writes it

    // Static because it runs in the constructor's initializer list, before the stream exists; it
    // reads only the settings passed in.
    static StreamOptions optionsOf(const zmx_settings& s) {
        StreamOptions o;
        o.form24 = DecodeForm{.depth = kTrueColourDepth, .screen24 = (s.flags & ZMX_FLAG_SCREEN24) != 0};
        o.sound = (s.flags & ZMX_FLAG_NO_SOUND) ? StreamSound::Skip : StreamSound::Mix;
        o.seekMemory = s.seek_memory;
        o.interrupt = s.interrupt;
        o.interruptUser = s.interrupt_opaque;
        return o;
    }
    explicit zmx_context(const zmx_settings& s) : settings(s), stream(optionsOf(s)) {}
};

namespace {
// Clears the message and the offset too, so that the fault of an earlier failure cannot be read
// together with the new text.
void zmx_SetError(zmx_context* ctx, const std::string& text) {
    ctx->errorText = text;
    ctx->errorMessage.clear();
    ctx->errorOffset = UINT64_MAX;
}

// the status of the stream's result, with the words of a failure kept for zmx_error_text
int zmx_Status(zmx_context* ctx, StreamStatus s) {
    // The first three cases return without touching the error fields, so the words of an earlier
    // failure stay readable after a call that succeeds.
    switch (s) {
    case StreamStatus::Ok: return ZMX_OK;
    case StreamStatus::End: return ZMX_END;
    case StreamStatus::NeedMoreData: return ZMX_NEED_MORE_DATA;
    case StreamStatus::Malformed:
    case StreamStatus::ReadFailed: {
        const AnimFault& f = ctx->stream.fault();
        ctx->errorText = anim_FaultText(f);
        ctx->errorMessage = anim_FaultMessage(f);
        ctx->errorOffset = f.offset;
        return s == StreamStatus::Malformed ? ZMX_ERROR_MALFORMED : ZMX_ERROR_READ;
    }
    case StreamStatus::OpenFailed: {
        // The number is errno or one that FileSource::open chose itself. EINVAL and EISDIR get
        // their own words because strerror's text for them would not tell the caller what is wrong
        // with the path.
        const int e = ctx->stream.openError();
        zmx_SetError(ctx, "cannot open " + ctx->path + ": " +
                              (e == EINVAL ? "not a regular file" : e == EISDIR ? "a folder, not a file" : std::strerror(e)));
        return ZMX_ERROR_OPEN;
    }
    case StreamStatus::NoForm:
    case StreamStatus::Unsupported:
        // One status covers two situations, told apart by the source: sending bytes to an opened
        // file gives the first text, seeking in a pushed stream the second.
        zmx_SetError(ctx, ctx->stream.seekable() ? "not possible with this context"
                                                 : "the source cannot seek, or the context does not take pushed bytes");
        return ZMX_ERROR_UNSUPPORTED;
    case StreamStatus::Interrupted: zmx_SetError(ctx, "interrupted"); return ZMX_ERROR_INTERRUPTED;
    }
    return ZMX_ERROR_ARGUMENT;
}

int zmx_NoMemory(zmx_context* ctx) {
    if (ctx) zmx_SetError(ctx, "not enough memory");
    return ZMX_ERROR_MEMORY;
}

// the status work gives, the machine's memory running out as ZMX_ERROR_MEMORY
template <class Work>
int zmx_Guarded(zmx_context* ctx, Work work) {
    // The work passed in both calls the stream and turns its result into a status, so memory
    // running out while the error text is built is caught here as well.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return zmx_NoMemory(ctx);
    }
}

// a new context for the settings given (the defaults for none)
int zmx_Make(zmx_context** out, const zmx_settings* settings) {
    if (out == nullptr) return ZMX_ERROR_ARGUMENT;
    *out = nullptr;
    zmx_settings s;
    zmx_default_settings(&s);
    // The caller's settings replace the defaults whole; a zero field in them stays zero and does
    // not fall back to its default.
    if (settings) s = *settings;
    *out = new (std::nothrow) zmx_context(s);
    return *out ? ZMX_OK : ZMX_ERROR_MEMORY;
}

// a new context in *out, opened by open(context) when the arguments are right (*out null when not)
template <class Open>
int zmx_Open(zmx_context** out, bool argumentsRight, const zmx_settings* settings, Open open) {
    if (!argumentsRight) {
        if (out) *out = nullptr;
        return ZMX_ERROR_ARGUMENT;
    }
    if (int s = zmx_Make(out, settings); s != ZMX_OK) return s;
    zmx_context* ctx = *out;
    // A failed open still leaves the context in *out, so that zmx_error_text can explain it. The
    // caller must therefore close it after a failure too.
    return zmx_Guarded(ctx, [&] { return zmx_Status(ctx, open(*ctx)); });
}

// the frame buffer (palette indexes, or B, G, R, 0) in a pixel format, through the pictures' one
// conversion to red, green and blue
void zmx_Convert(zmx_context* ctx, const StreamFrame& f, uint32_t format, zmx_frame* out) {
    out->stride = 0;
    out->pixels = nullptr;
    // The stream has already decoded the frame by now, so this format saves only the conversion
    // and leaves a null pointer with stride 0.
    if (format == ZMX_PIXELS_NONE) return;
    const size_t pixels = size_t(f.width) * f.height;
    const uint32_t bytes = format == ZMX_PIXELS_RGB ? 3 : 4;
    // true colour comes as B, G, R, 0 or, on a 24-bit screen, B, G, R
    const uint32_t from = f.depth == 8 || pixels == 0 ? 1 : uint32_t(f.size / pixels);
    out->stride = size_t(f.width) * bytes;
    // The one path without a copy: the pointer goes straight into the stream's frame buffer, which
    // the next decoded frame or a seek overwrites. It needs fourth bytes that are still 0; after
    // an 8-bit frame inside a true-colour section the flag is false, and the loop below writes the
    // zeros itself.
    if (f.depth != 8 && from == 4 && format == ZMX_PIXELS_BGRX && f.cleanFourthBytes) {
        out->pixels = f.pixels;   // as the decoder left it
        return;
    }
    // the display shows entries 0 and 255 as black and white, whatever the palette holds
    uint8_t shown[768];
    if (f.depth == 8) pic_ShownPalette(f.palette, shown);
    const PictureForm form = pic_DecodedForm(f.depth == 8 ? 8 : from * 8, shown);
    // The buffer belongs to the context and is reused, so frames of one size allocate once and
    // each conversion overwrites the one before.
    ctx->pixels.resize(pixels * bytes);
    if (format == ZMX_PIXELS_RGB) {
        pic_ToRgb(form, f.pixels, f.width, f.height, size_t(f.width) * from, ctx->pixels.data());
        out->pixels = ctx->pixels.data();
        return;
    }
    // The four-byte formats go through one row of three-byte pixels, which the loop then widens.
    ctx->row.resize(size_t(f.width) * 3);
    uint8_t* to = ctx->pixels.data();
    for (uint32_t y = 0; y < f.height; ++y) {
        pic_RowToRgb(form, f.pixels + size_t(y) * f.width * from, f.width, ctx->row.data());
        for (const uint8_t* rgb = ctx->row.data(); rgb != ctx->row.data() + ctx->row.size(); rgb += 3, to += 4) {
            // A pixel of red 10, green 20, blue 30 is stored as 30, 20, 10, 0 for BGRX, and as 10,
            // 20, 30, 255 otherwise.
            if (format == ZMX_PIXELS_BGRX) to[0] = rgb[2], to[1] = rgb[1], to[2] = rgb[0], to[3] = 0;
            else to[0] = rgb[0], to[1] = rgb[1], to[2] = rgb[2], to[3] = 255;
        }
    }
    out->pixels = ctx->pixels.data();
}
}  // namespace

extern "C" {

const char* zmx_version(void) { return ZMX_VERSION; }

// The major number is in the high 16 bits, so versions compare as plain integers: major 1, minor 2
// would be 65,538.
unsigned zmx_api_version(void) { return (ZMX_API_VERSION_MAJOR << 16) | ZMX_API_VERSION_MINOR; }

void zmx_default_settings(zmx_settings* settings) {
    if (settings == nullptr) return;
    *settings = zmx_settings{};
    settings->seek_memory = kDefaultSeekMemory;
}

int zmx_open_file(zmx_context** out, const char* path, const zmx_settings* settings) {
    return zmx_Open(out, path != nullptr, settings, [&](zmx_context& c) {
        // Kept before the open, because the text of a failed open names the path.
        c.path = path;
        return c.stream.openFile(path);
    });
}

int zmx_open_memory(zmx_context** out, const void* data, size_t size, const zmx_settings* settings) {
    // A null pointer is accepted for zero bytes. The bytes are not copied: MemorySource keeps the
    // pointer, so the caller's memory must outlive the context.
    return zmx_Open(out, data != nullptr || size == 0, settings, [&](zmx_context& c) {
        return c.stream.openMemory(static_cast<const uint8_t*>(data), size);
    });
}

int zmx_open_io(zmx_context** out, const zmx_io* io, void* opaque, const zmx_settings* settings) {
    // Only read is required. Without both seek and size, or with a size that comes back negative,
    // the stream reads the source once from front to back and seeks are refused.
    return zmx_Open(out, io != nullptr && io->read != nullptr, settings, [&](zmx_context& c) {
        return c.stream.openIo(IoCallbacks{io->read, io->seek, io->size, opaque});
    });
}

int zmx_open_push(zmx_context** out, const zmx_settings* settings) {
    // Succeeds before any byte has come; the header is read by the first zmx_next_frame that finds
    // enough bytes waiting.
    return zmx_Open(out, true, settings, [](zmx_context& c) { return c.stream.openPush(); });
}

int zmx_send_data(zmx_context* ctx, const void* data, size_t size) {
    if (ctx == nullptr || (data == nullptr && size != 0)) return ZMX_ERROR_ARGUMENT;
    // The bytes are copied into the queue, so the caller may reuse its buffer on return. Sending
    // after zmx_send_end is refused as unsupported.
    return zmx_Guarded(ctx, [&] { return zmx_Status(ctx, ctx->stream.send(static_cast<const uint8_t*>(data), size)); });
}

int zmx_send_end(zmx_context* ctx) {
    if (ctx == nullptr) return ZMX_ERROR_ARGUMENT;
    // From here on the total pushed counts as the file's size, and a read that lacks bytes meets
    // the end instead of asking for more.
    return zmx_Status(ctx, ctx->stream.sendEnd());
}

int zmx_get_info(zmx_context* ctx, zmx_info* info) {
    if (ctx == nullptr || info == nullptr) return ZMX_ERROR_ARGUMENT;
    *info = zmx_info{};
    return zmx_Guarded(ctx, [&] {
        ChunkFacts f;
        // On a seekable source the first call walks the chunks of the whole file, which can take
        // long; later calls reuse the result. A pushed stream reports only what has been read so
        // far.
        StreamStatus s = ctx->stream.facts(f);
        // An interrupted walk has no facts to give, so info stays zeroed, and the next call goes
        // on where the walk stopped. A malformed file does not return here: what was found is
        // filled in and the fault comes back as the status.
        if (s == StreamStatus::Interrupted) return zmx_Status(ctx, s);
        info->file_size = ctx->stream.fileSize();
        info->width = f.width;
        info->height = f.height;
        info->depth = f.depth;
        info->interval = f.interval;
        info->max_width = f.maxWidth;
        info->max_height = f.maxHeight;
        info->sections = f.sections;
        info->variable_interval = f.variableInterval;
        info->frames = f.frames;
        info->duration = f.duration;
        info->has_sound = f.soundChunks != 0;
        info->sound_channels = f.soundChannels;
        info->sound_rate = f.soundRate;
        info->output_rate = ZMX_SOUND_RATE;
        info->complete = f.complete;
        info->depths = (f.has8 ? ZMX_DEPTH_8 : 0) | (f.has24 ? ZMX_DEPTH_24 : 0);
        return zmx_Status(ctx, s);
    });
}

int zmx_next_frame(zmx_context* ctx, uint32_t format, zmx_frame* frame) {
    // The range check relies on ZMX_PIXELS_NONE being the highest format value.
    if (ctx == nullptr || frame == nullptr || format > ZMX_PIXELS_NONE) return ZMX_ERROR_ARGUMENT;
    *frame = zmx_frame{};
    return zmx_Guarded(ctx, [&] {
        StreamFrame f;
        // Passes over any sound of the previous frame that was not read, so zmx_read_sound belongs
        // between two calls of this.
        StreamStatus s = ctx->stream.next(f);
        if (s != StreamStatus::Ok) return zmx_Status(ctx, s);
        frame->number = f.number;
        frame->start = f.start;
        frame->interval = f.interval;
        frame->width = f.width;
        frame->height = f.height;
        frame->depth = f.depth;
        frame->new_picture = f.newPicture;
        frame->format = format;
        frame->sound_frames = f.soundFrames;
        zmx_Convert(ctx, f, format, frame);
        return ZMX_OK;
    });
}

int zmx_read_sound(zmx_context* ctx, int16_t* samples, size_t max_frames, size_t* got) {
    if (ctx == nullptr || got == nullptr || (samples == nullptr && max_frames != 0)) return ZMX_ERROR_ARGUMENT;
    *got = 0;
    uint64_t n = 0;
    // the mixer writes little-endian samples: on such a machine straight into the caller's memory
    StreamStatus s;
    if constexpr (std::endian::native == std::endian::little) {
        // A sound frame is two 16-bit samples, four bytes: max_frames of 100 needs room for 200
        // samples.
        s = ctx->stream.readSound(reinterpret_cast<uint8_t*>(samples), max_frames, &n);
    } else {
        try {
            ctx->sound.resize(max_frames * 4);
        } catch (const std::bad_alloc&) {
            return zmx_NoMemory(ctx);
        }
        s = ctx->stream.readSound(ctx->sound.data(), max_frames, &n);
        // Three frames give six samples, read from byte offsets 0, 2, 4, 6, 8 and 10.
        for (uint64_t i = 0; i < 2 * n; ++i) samples[i] = int16_t(bytes_Read16(ctx->sound.data() + 2 * i));
    }
    *got = size_t(n);
    return zmx_Status(ctx, s);
}

int zmx_seek_frame(zmx_context* ctx, uint64_t number, zmx_position* landed) {
    if (ctx == nullptr) return ZMX_ERROR_ARGUMENT;
    return zmx_Guarded(ctx, [&] {
        uint64_t start = 0;
        // Decodes up to the frame before the one asked for; the frame itself is what the next
        // zmx_next_frame delivers.
        StreamStatus s = ctx->stream.seekFrame(number, &start);
        if (landed) *landed = {number, start};
        if (landed && s == StreamStatus::End) {
            // no such frame: where the frames end
            ChunkFacts f;
            // The seek has already walked the file, so this only copies the facts. Asking for
            // frame 500 of 300 lands at number 300, with the whole duration as its start.
            ctx->stream.facts(f);
            *landed = {f.frames, f.duration};
        }
        return zmx_Status(ctx, s);
    });
}

int zmx_seek_time(zmx_context* ctx, uint64_t time_ns, zmx_position* landed) {
    if (ctx == nullptr) return ZMX_ERROR_ARGUMENT;
    return zmx_Guarded(ctx, [&] {
        uint64_t number = 0, start = 0;
        StreamStatus s = ctx->stream.seekTime(time_ns, &number, &start);
        // No correction for the end is needed here: for a time past the last frame seekTime
        // already gives the frame count and the duration.
        if (landed) *landed = {number, start};
        return zmx_Status(ctx, s);
    });
}

const char* zmx_error_text(const zmx_context* ctx) { return ctx ? ctx->errorText.c_str() : ""; }
const char* zmx_error_message(const zmx_context* ctx) { return ctx ? ctx->errorMessage.c_str() : ""; }
uint64_t zmx_error_offset(const zmx_context* ctx) { return ctx ? ctx->errorOffset : UINT64_MAX; }

// Needs no context, so it can explain an open that made none; zmx_error_text has the details of
// one failure.
const char* zmx_status_text(int status) {
    switch (status) {
    case ZMX_OK: return "done";
    case ZMX_END: return "the end of the file";
    case ZMX_NEED_MORE_DATA: return "needs more data";
    case ZMX_ERROR_MALFORMED: return "the file is refused";
    case ZMX_ERROR_OPEN: return "the file cannot be opened";
    case ZMX_ERROR_READ: return "the source cannot be read";
    case ZMX_ERROR_MEMORY: return "not enough memory";
    case ZMX_ERROR_ARGUMENT: return "a wrong argument";
    case ZMX_ERROR_UNSUPPORTED: return "not possible with this source";
    case ZMX_ERROR_INTERRUPTED: return "interrupted";
    }
    return "an unknown status";
}

// Deleting null does nothing. Any text or pixel pointer taken from the context dies with it.
void zmx_close(zmx_context* ctx) { delete ctx; }

}  // extern "C"
