// The VLC 3 demux module "zmx": ZMX files played, converted and sought in VLC through libzmx.
//
// One libzmx context per input, read through VLC's stream (never by path), so that every access
// VLC has (files, HTTP, pipes) works and any number of inputs run at once. It gives one video
// elementary stream of raw RV32 pictures (B, G, R, x in memory, 8-bit sections through their
// palette; a new stream when the picture's size changes) and one audio stream of 16-bit stereo at
// 22050 Hz, the samples of `zmx export --wav`. A frame's time is the sum of the intervals before
// it; seeks land on the frame that playing shows at the time asked, with the sound from there.
#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_interrupt.h>
#include <vlc_plugin.h>

#include <zmx/zmx.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

#ifndef N_
#define N_(text) (text)
#endif

namespace {
constexpr char kMagic[4] = {'x', 'X', 'M', 'Z'};   // the header token "ZMXx", stored last letter first
constexpr int kPriority = 250;                      // above every demuxer of VLC 3 that probes content
constexpr size_t kSoundPiece = ZMX_SOUND_RATE;      // frames of sound a block holds at most: 1 s
constexpr size_t kSoundFrameBytes = 4;              // 16-bit stereo
constexpr size_t kPixelBytes = 4;                   // B, G, R, x
constexpr uint64_t kTickLimit = INT64_MAX / 4;      // VLC's times stop here (an absurd interval)

struct Demux {
    zmx_context* ctx = nullptr;
    bool refused = false;          // the file was refused: its message is logged, then the end
    bool told = false;             // the message is in VLC's log
    bool ended = false;            // no frame left (or a seek past the end)
    bool tailSent = false;
    bool seekable = false;
    bool lengthKnown = false;      // the facts cover the file (or the part before a fault)
    bool holdFirst = false;        // a start time is asked for: the first call waits for its seek
    zmx_info info{};

    es_out_id_t* video = nullptr;
    uint32_t videoWidth = 0, videoHeight = 0;   // of the video stream declared
    es_out_id_t* audio = nullptr;

    bool stamped = false;          // a frame has been sent since the start or the last seek
    uint64_t stamp = 0;            // 1/120 s: the time given to the last frame sent (or the seek's)
    uint64_t soundSent = 0;        // frames of sound given out from the start of the file
    uint64_t soundLeft = 0;        // frames of sound of the last frame still to send
};

Demux& demux_Of(demux_t* demux) { return *reinterpret_cast<Demux*>(demux->p_sys); }

// ---- time -------------------------------------------------------------------------------------

// microseconds of count / rate seconds, rounded down
int64_t demux_Ticks(uint64_t count, uint64_t rate) {
    unsigned __int128 us = (unsigned __int128)count * CLOCK_FREQ / rate;
    return int64_t(std::min<unsigned __int128>(us, kTickLimit));
}
int64_t demux_UnitsToTicks(uint64_t units) { return demux_Ticks(units, ZMX_CLOCK_RATE); }
int64_t demux_SoundToTicks(uint64_t frames) { return demux_Ticks(frames, ZMX_SOUND_RATE); }

// the sound mixed before a time of the file: as much as plays up to it
uint64_t demux_SoundBefore(uint64_t units) {
    return uint64_t((unsigned __int128)units * ZMX_SOUND_RATE / ZMX_CLOCK_RATE);
}

// ---- the stream, as libzmx reads it ------------------------------------------------------------

int64_t demux_IoRead(void* opaque, void* buffer, size_t size) {
    ssize_t got = vlc_stream_Read(static_cast<stream_t*>(opaque), buffer, size);
    return got < 0 ? -1 : int64_t(got);
}

int demux_IoSeek(void* opaque, uint64_t offset) {
    return vlc_stream_Seek(static_cast<stream_t*>(opaque), offset) == VLC_SUCCESS ? 0 : -1;
}

int64_t demux_IoSize(void* opaque) {
    uint64_t size = 0;
    if (vlc_stream_GetSize(static_cast<stream_t*>(opaque), &size) != VLC_SUCCESS) return -1;
    return size > uint64_t(INT64_MAX) ? -1 : int64_t(size);
}

// long work in the library (walking the chunks, decoding forward for a seek) stops when VLC stops
// the input
int demux_Interrupted(void*) { return vlc_killed() ? 1 : 0; }

// ---- elementary streams -----------------------------------------------------------------------

es_out_id_t* demux_AddVideo(demux_t* demux, Demux& d, uint32_t width, uint32_t height) {
    es_format_t fmt;
    es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_RGB32);
    video_format_t& v = fmt.video;
    v.i_chroma = VLC_CODEC_RGB32;
    v.i_width = v.i_visible_width = width;
    v.i_height = v.i_visible_height = height;
    v.i_bits_per_pixel = 32;
    v.i_sar_num = v.i_sar_den = 1;
    // the file's own clock, so that a conversion keeps every frame whatever the intervals
    v.i_frame_rate = ZMX_CLOCK_RATE;
    v.i_frame_rate_base = 1;
    // B, G, R, x in memory: a 32-bit word with red above green above blue
    v.i_rmask = 0x00ff0000;
    v.i_gmask = 0x0000ff00;
    v.i_bmask = 0x000000ff;
    video_format_FixRgb(&v);
    fmt.b_packetized = true;
    d.videoWidth = width;
    d.videoHeight = height;
    es_out_id_t* id = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    return id;
}

es_out_id_t* demux_AddAudio(demux_t* demux) {
    es_format_t fmt;
    es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_S16L);
    audio_format_t& a = fmt.audio;
    a.i_format = VLC_CODEC_S16L;
    a.i_rate = ZMX_SOUND_RATE;
    a.i_channels = 2;
    a.i_physical_channels = AOUT_CHANS_STEREO;
    a.i_bitspersample = 16;
    a.i_blockalign = kSoundFrameBytes;
    fmt.i_bitrate = ZMX_SOUND_RATE * kSoundFrameBytes * 8;
    fmt.b_packetized = true;
    es_out_id_t* id = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    return id;
}

// A picture of another size goes to a new video stream. (A change of depth alone keeps the stream:
// both depths come out as the same RV32 pictures, and a converter's container that cannot take a
// stream part-way, MP4 or Matroska, keeps every frame.) The old stream is deleted once its
// pictures are out: VLC waits for that only when it is not buffering (at the start, and after a
// seek, it drops them), so the buffering is ended first.
void demux_RenewVideo(demux_t* demux, Demux& d, const zmx_frame& f) {
    if (d.video != nullptr) {
        bool empty = false;
        es_out_Control(demux->out, ES_OUT_GET_EMPTY, &empty);
        es_out_Del(demux->out, d.video);
    }
    d.video = demux_AddVideo(demux, d, f.width, f.height);
}

// ---- frames and sound out ---------------------------------------------------------------------

// VLC holds the last block of a raw sound stream back until another one comes, and loses it at the
// end: one frame of silence after the sound brings it out.
void demux_SendTail(demux_t* demux, Demux& d) {
    if (d.tailSent || d.audio == nullptr) return;
    d.tailSent = true;
    block_t* block = block_Alloc(kSoundFrameBytes);
    if (block == nullptr) return;
    std::memset(block->p_buffer, 0, kSoundFrameBytes);
    block->i_nb_samples = 1;
    block->i_pts = block->i_dts = VLC_TS_0 + demux_SoundToTicks(d.soundSent);
    block->i_length = demux_SoundToTicks(d.soundSent + 1) - demux_SoundToTicks(d.soundSent);
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, d.audio, block);
}

// the end of a refused file: the library's words in VLC's log, once
int demux_Refuse(demux_t* demux, Demux& d) {
    if (!d.told) msg_Err(demux, "%s", zmx_error_text(d.ctx));
    d.told = d.refused = true;
    demux_SendTail(demux, d);
    return VLC_DEMUXER_EOF;
}

// one block of the last frame's sound, at most a second of it, so that the input can seek or stop
// between the blocks of a long frame; false when the library fails
bool demux_SendSound(demux_t* demux, Demux& d) {
    size_t want = size_t(std::min<uint64_t>(d.soundLeft, kSoundPiece));
    block_t* block = d.audio != nullptr ? block_Alloc(want * kSoundFrameBytes) : nullptr;
    if (block == nullptr) {
        // no stream or no memory: the sound is passed over (the library drops it at the next frame)
        d.soundSent += d.soundLeft;
        d.soundLeft = 0;
        return true;
    }
    size_t got = 0;
    int status = zmx_read_sound(d.ctx, reinterpret_cast<int16_t*>(block->p_buffer), want, &got);
    if (status != ZMX_OK || got == 0) {
        block_Release(block);
        d.soundLeft = 0;
        return status == ZMX_OK;
    }
    block->i_buffer = got * kSoundFrameBytes;
    block->i_nb_samples = unsigned(got);
    block->i_pts = block->i_dts = VLC_TS_0 + demux_SoundToTicks(d.soundSent);
    block->i_length = demux_SoundToTicks(d.soundSent + got) - demux_SoundToTicks(d.soundSent);
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, d.audio, block);
    d.soundSent += got;
    d.soundLeft = d.soundLeft > got ? d.soundLeft - got : 0;
    return true;
}

// A frame's time is the sum of the intervals before it; a frame that would come no later than the
// one before it (after frames of no duration) comes one unit after it, since VLC's converters
// keep only one picture per unit of the declared clock.
uint64_t demux_StampOf(const Demux& d, const zmx_frame& f) {
    if (d.stamped && f.start <= d.stamp) return d.stamp + 1;
    return f.start;
}

void demux_SendPicture(demux_t* demux, Demux& d, const zmx_frame& f) {
    if (f.width != d.videoWidth || f.height != d.videoHeight) demux_RenewVideo(demux, d, f);
    d.stamp = demux_StampOf(d, f);
    d.stamped = true;
    size_t row = size_t(f.width) * kPixelBytes;
    block_t* block = d.video != nullptr ? block_Alloc(row * f.height) : nullptr;
    if (block == nullptr) return;
    for (uint32_t y = 0; y < f.height; ++y) std::memcpy(block->p_buffer + y * row, f.pixels + y * f.stride, row);
    block->i_pts = block->i_dts = VLC_TS_0 + demux_UnitsToTicks(d.stamp);
    block->i_length = demux_UnitsToTicks(d.stamp + std::max<uint32_t>(f.interval, 1)) - demux_UnitsToTicks(d.stamp);
    block->i_flags |= BLOCK_FLAG_TYPE_I;
    // the frame's sound begins at or before its picture
    es_out_SetPCR(demux->out, std::min(block->i_pts, VLC_TS_0 + demux_SoundToTicks(d.soundSent)));
    es_out_Send(demux->out, d.video, block);
}

int demux_Demux(demux_t* demux) {
    Demux& d = demux_Of(demux);
    if (d.refused) return demux_Refuse(demux, d);
    if (d.holdFirst) {
        // VLC seeks to a start time after its first call here: nothing goes out before that seek
        d.holdFirst = false;
        return VLC_DEMUXER_SUCCESS;
    }
    if (d.soundLeft != 0) return demux_SendSound(demux, d) ? VLC_DEMUXER_SUCCESS : demux_Refuse(demux, d);
    if (d.ended) {
        demux_SendTail(demux, d);
        return VLC_DEMUXER_EOF;
    }

    zmx_frame f;
    int status = zmx_next_frame(d.ctx, ZMX_PIXELS_BGRX, &f);
    if (status == ZMX_ERROR_INTERRUPTED) return VLC_DEMUXER_SUCCESS;
    if (status == ZMX_END) {
        d.ended = true;
        demux_SendTail(demux, d);
        return VLC_DEMUXER_EOF;
    }
    if (status != ZMX_OK) return demux_Refuse(demux, d);
    demux_SendPicture(demux, d, f);
    d.soundLeft = f.sound_frames;
    if (d.soundLeft != 0 && !demux_SendSound(demux, d)) return demux_Refuse(demux, d);
    return VLC_DEMUXER_SUCCESS;
}

// ---- control ----------------------------------------------------------------------------------

// the sum of every interval (up to a fault); not known for a stream read once
int64_t demux_Length(const Demux& d) { return d.lengthKnown ? demux_UnitsToTicks(d.info.duration) : 0; }

// to the frame that playing shows at the time (microseconds from the start)
int demux_SeekTo(Demux& d, int64_t time) {
    if (!d.seekable) return VLC_EGENERIC;
    d.holdFirst = false;
    // the stamps are times of the file rounded down to the microsecond: any nanosecond of the
    // microsecond asked for finds the same frame
    uint64_t ns = uint64_t(std::max<int64_t>(time, 0)) * 1000 + 999;
    zmx_position landed{};
    int status = zmx_seek_time(d.ctx, ns, &landed);
    if (status != ZMX_OK && status != ZMX_END) return VLC_EGENERIC;
    d.ended = status == ZMX_END;
    d.tailSent = false;
    d.soundLeft = 0;
    d.stamped = false;
    d.stamp = d.ended ? d.info.duration : landed.start;
    d.soundSent = demux_SoundBefore(d.stamp);
    return VLC_SUCCESS;
}

int demux_Control(demux_t* demux, int query, va_list args) {
    Demux& d = demux_Of(demux);
    switch (query) {
    case DEMUX_CAN_SEEK:
        *va_arg(args, bool*) = d.seekable;
        return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
        *va_arg(args, int64_t*) = demux_Length(d);
        return VLC_SUCCESS;
    case DEMUX_GET_TIME:
        *va_arg(args, int64_t*) = demux_UnitsToTicks(d.stamp);
        return VLC_SUCCESS;
    case DEMUX_GET_POSITION: {
        int64_t length = demux_Length(d);
        double position = length > 0 ? double(demux_UnitsToTicks(d.stamp)) / double(length) : 0.0;
        *va_arg(args, double*) = std::min(position, 1.0);
        return VLC_SUCCESS;
    }
    case DEMUX_SET_TIME:
        return demux_SeekTo(d, va_arg(args, int64_t));
    case DEMUX_SET_POSITION: {
        double position = va_arg(args, double);
        int64_t length = demux_Length(d);
        if (length <= 0 || !std::isfinite(position)) return VLC_EGENERIC;
        return demux_SeekTo(d, int64_t(std::clamp(position, 0.0, 1.0) * double(length)));
    }
    case DEMUX_GET_META:
        // a ZMX file has no tags: nothing for VLC's tag readers, which would open the file again
        // (and would take the bytes of a pipe)
        return VLC_SUCCESS;
    case DEMUX_HAS_UNSUPPORTED_META:
        *va_arg(args, bool*) = false;
        return VLC_SUCCESS;
    case DEMUX_CAN_PAUSE:
    case DEMUX_SET_PAUSE_STATE:
    case DEMUX_CAN_CONTROL_PACE:
    case DEMUX_GET_PTS_DELAY:
        return vlc_stream_vaControl(demux->s, query, args);
    default:
        return VLC_EGENERIC;
    }
}

// ---- open and close ---------------------------------------------------------------------------

void demux_Close(vlc_object_t* object) {
    demux_t* demux = reinterpret_cast<demux_t*>(object);
    Demux* d = &demux_Of(demux);
    zmx_close(d->ctx);
    delete d;
}

int demux_Open(vlc_object_t* object) {
    demux_t* demux = reinterpret_cast<demux_t*>(object);
    const uint8_t* peek = nullptr;
    bool magic = vlc_stream_Peek(demux->s, &peek, sizeof kMagic) == ssize_t(sizeof kMagic) &&
                 std::memcmp(peek, kMagic, sizeof kMagic) == 0;
    if (!magic && !demux_IsForced(demux, "zmx")) return VLC_EGENERIC;

    Demux* d = new (std::nothrow) Demux;
    if (d == nullptr) return VLC_ENOMEM;
    bool canSeek = false;
    vlc_stream_Control(demux->s, STREAM_CAN_SEEK, &canSeek);
    zmx_io io{};
    io.read = demux_IoRead;
    io.seek = canSeek ? demux_IoSeek : nullptr;
    io.size = demux_IoSize;
    zmx_settings settings;
    zmx_default_settings(&settings);
    settings.interrupt = demux_Interrupted;
    int status = zmx_open_io(&d->ctx, &io, demux->s, &settings);
    if (d->ctx == nullptr) {
        delete d;
        return VLC_ENOMEM;
    }
    if (status != ZMX_OK && !magic) {
        // forced on a file of another kind: said, and left to the other demuxers
        msg_Err(demux, "%s", zmx_error_text(d->ctx));
        zmx_close(d->ctx);
        delete d;
        return VLC_EGENERIC;
    }
    demux->p_sys = reinterpret_cast<demux_sys_t*>(d);
    demux->pf_demux = demux_Demux;
    demux->pf_control = demux_Control;
    if (status != ZMX_OK) {
        // a file that begins as a ZMX file is ours even when refused: it ends with its message
        d->refused = true;
        return VLC_SUCCESS;
    }
    // the facts up to a fault still hold: the frames before it play, and can be sought
    status = zmx_get_info(d->ctx, &d->info);
    d->lengthKnown = (status == ZMX_OK && d->info.complete) || status == ZMX_ERROR_MALFORMED;
    d->seekable = canSeek && d->lengthKnown;
    if (status != ZMX_OK && status != ZMX_ERROR_MALFORMED) d->info = zmx_info{};

    msg_Dbg(demux, "libzmx %s: %ux%u, %" PRIu64 " frames, %" PRIu64 "/120 s%s", zmx_version(), d->info.width,
            d->info.height, d->info.frames, d->info.duration, d->info.complete ? "" : " so far (a stream read once)");
    // (without the first header's facts, the video stream comes with the first frame)
    if (d->info.width != 0 && d->info.height != 0) d->video = demux_AddVideo(demux, *d, d->info.width, d->info.height);
    d->audio = demux_AddAudio(demux);
    // the input seeks to a start time of a microsecond or more
    d->holdFirst = !demux->b_preparsing && d->seekable && llroundf(1e6f * var_InheritFloat(demux, "start-time")) > 0;
    return VLC_SUCCESS;
}
}  // namespace

vlc_module_begin()
    set_shortname("ZMX")
    set_description(N_("ZMX video demuxer"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    set_capability("demux", kPriority)
    set_callbacks(demux_Open, demux_Close)
    add_shortcut("zmx")
vlc_module_end()
