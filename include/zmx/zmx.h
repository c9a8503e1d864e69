/* libzmx: ZMX video files decoded as the ZMX Player decodes them.
 *
 * A context reads one file: from a path, from memory, from read and seek callbacks, or from
 * bytes pushed into it as they come. It gives the frames one by one, each as 32-bit BGRx, RGBA or
 * RGB pixels, with the sound that plays during the frame as 16-bit stereo at 22050 Hz, sample for
 * sample what `zmx export --wav` mixes. It seeks to a frame or to a time exactly (the frame that
 * playing shows then, and the sound from there on). A file the player refuses is refused here
 * with the player's message and the byte where the fault lies; nothing in a file can end the
 * program that reads it. Contexts share nothing: any number of them may run at once, each on a
 * thread of its own (one context is used by one thread at a time).
 *
 *     zmx_context *ctx;
 *     if (zmx_open_file(&ctx, "clip.zmx", NULL) != ZMX_OK) ...
 *     zmx_frame f;
 *     while (zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f) == ZMX_OK) {
 *         ... f.pixels: f.height rows of f.stride bytes ...
 *         int16_t sound[2 * 4096];
 *         size_t got;
 *         while (zmx_read_sound(ctx, sound, 4096, &got) == ZMX_OK && got != 0) ...
 *     }
 *     zmx_close(ctx);
 *
 * Times are in the file's own unit, 1/120 s, unless a name says otherwise. Every function returns
 * a status: ZMX_OK (0), a positive outcome that is not a failure, or a negative failure whose
 * words zmx_error_text gives. */
#ifndef ZMX_ZMX_H
#define ZMX_ZMX_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZMX_API __attribute__((visibility("default")))
#else
#define ZMX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZMX_API_VERSION_MAJOR 1
#define ZMX_API_VERSION_MINOR 0

/* statuses */
#define ZMX_OK 0
#define ZMX_END 1                   /* no frame left; a seek past the last frame's end */
#define ZMX_NEED_MORE_DATA 2        /* a pushed stream: send more bytes (or the end) first */
#define ZMX_ERROR_MALFORMED (-1)    /* the file is refused: zmx_error_text says what and where */
#define ZMX_ERROR_OPEN (-2)         /* the file cannot be opened: missing, not allowed, not a regular file */
#define ZMX_ERROR_READ (-3)         /* the source failed to give bytes that its size says it has */
#define ZMX_ERROR_MEMORY (-4)       /* the machine gave no memory */
#define ZMX_ERROR_ARGUMENT (-5)     /* a null pointer, an unknown pixel format */
#define ZMX_ERROR_UNSUPPORTED (-6)  /* seeking a source that cannot seek; pushing into one that reads */
#define ZMX_ERROR_INTERRUPTED (-7)  /* the interrupt callback asked to stop; calling again goes on */

/* pixel formats of zmx_next_frame */
#define ZMX_PIXELS_BGRX 0   /* 4 bytes a pixel: blue, green, red, 0 */
#define ZMX_PIXELS_RGBA 1   /* 4 bytes a pixel: red, green, blue, 255 */
#define ZMX_PIXELS_RGB 2    /* 3 bytes a pixel: red, green, blue */
#define ZMX_PIXELS_NONE 3   /* the frame is decoded but not converted: pixels is NULL */

/* settings flags */
#define ZMX_FLAG_NO_SOUND 1u   /* sound chunks are passed over: no sound is mixed or checked */
/* true-colour frames decoded as a screen of 24 bits a pixel shows them (the player's 24-bit
 * output form, in which pixels of four- and two-colour blocks whose colour has no red keep what
 * the frame before left), not as the 32-bit screen it presents them on */
#define ZMX_FLAG_SCREEN24 2u

#define ZMX_SOUND_RATE 22050   /* frames a second of zmx_read_sound */
#define ZMX_CLOCK_RATE 120     /* the file's time unit: 1/120 s */

typedef struct zmx_context zmx_context;

typedef struct zmx_settings {
    /* bytes for the decoder states kept on the way, from which a seek decodes forward (the
     * default is 32 MiB; 0 keeps none, so that every seek back decodes from the start) */
    uint64_t seek_memory;
    uint32_t flags;                   /* ZMX_FLAG_... */
    /* called now and then during long work (walking the file's chunks, passing over a long
     * frame's sound, decoding forward for a seek); nonzero stops that call with
     * ZMX_ERROR_INTERRUPTED, and calling it again goes on where it stopped. NULL: never. */
    int (*interrupt)(void *opaque);
    void *interrupt_opaque;
    uint32_t reserved[8];             /* zero */
} zmx_settings;

/* a source of bytes read through callbacks (a pull-mode element, a stream of a player) */
typedef struct zmx_io {
    /* reads up to size bytes at the current position into buffer: the count read, 0 at the end,
     * -1 on a failure */
    int64_t (*read)(void *opaque, void *buffer, size_t size);
    /* moves the position to offset bytes from the start: 0, or -1 when it cannot. NULL: the
     * source cannot seek (it is read once, from its start; no facts of the whole file, no seek) */
    int (*seek)(void *opaque, uint64_t offset);
    /* the source's size in bytes, or -1 when it is not known. NULL: not known */
    int64_t (*size)(void *opaque);
} zmx_io;

/* facts of the file */
typedef struct zmx_info {
    uint64_t file_size;        /* bytes; 0 when not known */
    uint32_t width, height;    /* the first header's picture, pixels */
    uint32_t depth;            /* 8 (palettised) or 24 (true colour): the first header's frames */
    uint32_t interval;         /* the first header's frame interval, 1/120 s */
    uint32_t max_width;        /* the widest and the highest picture of any header */
    uint32_t max_height;
    uint32_t sections;         /* header chunks: a later one may change the size, depth or interval */
    int variable_interval;     /* the frames' intervals differ */
    uint64_t frames;           /* frame chunks */
    uint64_t duration;         /* every frame's interval added up, 1/120 s */
    int has_sound;             /* the file holds sound chunks */
    uint32_t sound_channels;   /* 1 or 2: the records of the first sound chunk */
    uint32_t sound_rate;       /* Hz of the first sound chunk's first record */
    uint32_t output_rate;      /* ZMX_SOUND_RATE: the rate of zmx_read_sound */
    int complete;              /* 1: the facts cover the whole file; 0: as far as it is known (a
                                  pushed or unseekable stream, a walk stopped short) */
    uint32_t depths;           /* the depths of its sections: ZMX_DEPTH_8 | ZMX_DEPTH_24 */
    uint32_t reserved[7];
} zmx_info;

/* zmx_info.depths */
#define ZMX_DEPTH_8 1u
#define ZMX_DEPTH_24 2u

/* one decoded frame; what it points to belongs to the context and stays valid until the next
 * call on the context */
typedef struct zmx_frame {
    uint64_t number;           /* from 0, in file order (zmx export's frame-NNNNNN.png) */
    uint64_t start;            /* 1/120 s: the intervals of every frame before it added up */
    uint32_t interval;         /* 1/120 s: how long it shows; 0 for a frame that is not paced */
    uint32_t width, height;    /* pixels */
    uint32_t depth;            /* 8 or 24: the frames of its section */
    int new_picture;           /* 1 for the first frame and after a header that changed the size
                                  or depth: the picture was cleared before this frame */
    uint32_t format;           /* ZMX_PIXELS_... asked for */
    size_t stride;             /* bytes from the start of one row to the next */
    const uint8_t *pixels;     /* height rows, top first; NULL for ZMX_PIXELS_NONE. 8-bit frames
                                  through the palette in force, entry 0 black and 255 white, as
                                  the player shows them */
    uint64_t sound_frames;     /* frames of sound that go with this frame (zmx_read_sound) */
    uint32_t reserved[8];
} zmx_frame;

/* where a seek landed: the frame zmx_next_frame gives next */
typedef struct zmx_position {
    uint64_t number;
    uint64_t start;            /* 1/120 s */
} zmx_position;

/* the library's version, "3.50.00", and its interface's: major << 16 | minor */
ZMX_API const char *zmx_version(void);
ZMX_API unsigned zmx_api_version(void);

/* the defaults: 32 MiB for seeking, sound on, no interrupt */
ZMX_API void zmx_default_settings(zmx_settings *settings);

/* Opening. Each makes a context in *out, also when the open fails (so that zmx_error_text can
 * say why): close it either way. *out is NULL only when no memory could be had for it.
 * settings may be NULL (the defaults). The first header (and a palette right after it) is read
 * at once, so a file that is not a ZMX file is refused here. A source of callbacks whose seek or
 * size is missing, or whose size is not known, is read once from its start as a stream is. */
/* a regular file, opened without waiting (a FIFO or a device is refused at once) */
ZMX_API int zmx_open_file(zmx_context **out, const char *path, const zmx_settings *settings);
/* size bytes in memory, which must stay as they are until zmx_close (they are not copied) */
ZMX_API int zmx_open_memory(zmx_context **out, const void *data, size_t size, const zmx_settings *settings);
/* a source read through callbacks; opaque is handed to them */
ZMX_API int zmx_open_io(zmx_context **out, const zmx_io *io, void *opaque, const zmx_settings *settings);
/* a stream pushed with zmx_send_data; nothing is read until bytes come */
ZMX_API int zmx_open_push(zmx_context **out, const zmx_settings *settings);

/* Pushing: the bytes are copied; then call zmx_next_frame until it says ZMX_NEED_MORE_DATA
 * before sending more, so that no more than a chunk is held. zmx_send_end says that no more
 * bytes will come: a file that ends inside a chunk is refused then. */
ZMX_API int zmx_send_data(zmx_context *ctx, const void *data, size_t size);
ZMX_API int zmx_send_end(zmx_context *ctx);

/* The facts of the whole file. The first call on a seekable source walks every chunk envelope
 * (a few bytes a chunk, no payload); on a stream, what is known so far. ZMX_ERROR_MALFORMED when
 * the walk met a chunk the reader refuses (zmx_error_text says which): the facts then cover the
 * file up to it, and the frames before it can still be decoded. */
ZMX_API int zmx_get_info(zmx_context *ctx, zmx_info *info);

/* The next frame, in the pixel format asked for. ZMX_END after the last one; on a pushed stream
 * ZMX_NEED_MORE_DATA. ZMX_ERROR_MALFORMED where the file goes wrong, once every frame before the
 * fault has been given (and again on every call, until a seek back before it). Sound of the frame
 * before that was not read is mixed and thrown away first. */
ZMX_API int zmx_next_frame(zmx_context *ctx, uint32_t format, zmx_frame *frame);

/* The sound of the frame last given, in pieces of at most max_frames frames: 16-bit signed
 * samples in the machine's byte order, left and right interleaved (4 bytes a frame), the same
 * samples as `zmx export --wav`. *got is 0 once the frame's sound is all out (and for a frame of
 * no sound, with ZMX_FLAG_NO_SOUND, or before the first frame). */
ZMX_API int zmx_read_sound(zmx_context *ctx, int16_t *samples, size_t max_frames, size_t *got);

/* Seeking (a path, memory, or callbacks with seek). The next zmx_next_frame gives the frame
 * asked for, with exactly the pixels and the sound that decoding from the start gives there:
 * the context decodes forward from where it stands, from a state it kept on the way, or from the
 * start. landed (may be NULL) tells which frame that is. ZMX_END when there is no such frame. */
ZMX_API int zmx_seek_frame(zmx_context *ctx, uint64_t number, zmx_position *landed);
/* the frame that playing shows at time_ns nanoseconds from the start: the last one whose start
 * (rounded down to the nanosecond) is at or before it; ZMX_END past the last frame's end */
ZMX_API int zmx_seek_time(zmx_context *ctx, uint64_t time_ns, zmx_position *landed);

/* The last failure in words, on one line: the player's message, then what is wrong and at which
 * byte, as in "ANIMMGR: Invalid ZMX File: the chunk at byte 4727 (383 bytes) runs past the end
 * of the file (5000 bytes)". An empty string when nothing failed. */
ZMX_API const char *zmx_error_text(const zmx_context *ctx);
/* the player's own message for it, with its line ends ("ANIMMGR: Invalid ZMX File\r\n\n\r"), or
 * "" when the player has none (a failure of the source or of memory) */
ZMX_API const char *zmx_error_message(const zmx_context *ctx);
/* the byte of the file where the fault lies (the start of the chunk that is refused), or
 * UINT64_MAX when the failure has no place in the file */
ZMX_API uint64_t zmx_error_offset(const zmx_context *ctx);
/* a status in words ("the file is refused", "needs more data") */
ZMX_API const char *zmx_status_text(int status);

/* frees the context and everything it holds; NULL does nothing */
ZMX_API void zmx_close(zmx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif
