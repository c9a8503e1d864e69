// GStreamer plugin "zmx": a type finder for ZMX files and the demuxer `zmxdemux`, which gives the
// decoded pictures (B, G, R, x) and the mixed sound (16-bit stereo at 22050 Hz) of a ZMX file,
// read by libzmx: pulled through read and seek callbacks over the upstream element, or pushed
// into it as it comes. Every position is exact: a seek lands on the frame that shows at the seek's
// time, with its sound, as libzmx decodes forward to it from a state it kept on the way.
#include "zmx/zmx.h"

#include <gst/audio/audio.h>
#include <gst/base/base.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <string>

#define ZMX_ORIGIN "ZMX Player source tree"

GST_DEBUG_CATEGORY_STATIC(zmxdemux_debug);
#define GST_CAT_DEFAULT zmxdemux_debug

namespace {
constexpr const char* kZmxCaps = "video/x-zmx";
constexpr guint kTypeFindRank = GST_RANK_PRIMARY;
constexpr uint64_t kSoundPiece = ZMX_SOUND_RATE;  // sound frames in one buffer at most: a second
constexpr uint32_t kSoundFrameBytes = 4;          // 16-bit stereo
constexpr uint64_t kSeekMemory = 32ull << 20;     // default memory for the states that seeks start from
enum { kPropSeekMemory = 1 };

// What a demuxer instance keeps besides its GObject.
struct Demux {
    zmx_context* ctx = nullptr;
    bool pull = false;                 // driven by its own task, pulling from upstream
    uint64_t seekMemory = kSeekMemory; // property "seek-memory"
    GstFlowCombiner* flows = nullptr;
    GstSegment segment;
    bool started = false;              // pads added, stream-start sent
    bool needSegment = true;
    bool videoCaps = false;            // caps sent for the picture in force
    uint32_t capsWidth = 0, capsHeight = 0, capsInterval = 0;
    bool failed = false;
    guint32 lastSeek = GST_SEQNUM_INVALID;   // a seek comes once through each source pad
    // pull mode: the file's facts from the walk over its chunks when the element starts
    bool scanned = false;
    zmx_info info{};
    // pull mode: the file's size and where the reads stand, and the flow of the last pull
    uint64_t fileSize = 0;
    uint64_t readAt = 0;
    GstFlowReturn pullFlow = GST_FLOW_OK;
    GstPad* sinkpad = nullptr;
    // a seek is done by the task: the handler says where and when the task is to stop its work
    bool seekPending = false;
    bool seekKeyUnit = false;
    gint cancel = 0;                   // set while a seek waits for the task
};
}  // namespace

G_BEGIN_DECLS
#define GST_TYPE_ZMX_DEMUX (gst_zmx_demux_get_type())
G_DECLARE_FINAL_TYPE(GstZmxDemux, gst_zmx_demux, GST, ZMX_DEMUX, GstElement)
G_END_DECLS

struct _GstZmxDemux {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* videopad;
    GstPad* audiopad;
    Demux* d;
};

G_DEFINE_TYPE(GstZmxDemux, gst_zmx_demux, GST_TYPE_ELEMENT)

namespace {
GstStaticPadTemplate s_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-zmx"));
GstStaticPadTemplate s_videoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format=(string)BGRx, width=(int)[1, MAX], height=(int)[1, MAX], "
                    "framerate=(fraction)[0/1, 120/1]"));
GstStaticPadTemplate s_audioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)22050, "
                    "channels=(int)2"));

GstClockTime demux_UnitsToTime(uint64_t units) { return gst_util_uint64_scale(units, GST_SECOND, ZMX_CLOCK_RATE); }
GstClockTime demux_SoundToTime(uint64_t frames) { return gst_util_uint64_scale(frames, GST_SECOND, ZMX_SOUND_RATE); }

void demux_Fail(GstZmxDemux* self, const std::string& why) {
    Demux& d = *self->d;
    if (d.failed) return;
    d.failed = true;
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("Malformed ZMX file: %s", why.c_str()), (nullptr));
}

// ---- pads --------------------------------------------------------------------------------------

gboolean demux_SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean demux_SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);

GstPad* demux_MakeSrcPad(GstStaticPadTemplate* templ, const char* name) {
    GstPad* pad = gst_pad_new_from_static_template(templ, name);
    gst_pad_set_event_function(pad, demux_SrcEvent);
    gst_pad_set_query_function(pad, demux_SrcQuery);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    return pad;
}

// both pads, the stream-start events and the sound's caps; the picture's caps come with its first frame
void demux_AddPads(GstZmxDemux* self) {
    Demux& d = *self->d;
    if (d.started) return;
    d.started = true;
    self->videopad = demux_MakeSrcPad(&s_videoTemplate, "video_0");
    self->audiopad = demux_MakeSrcPad(&s_audioTemplate, "audio_0");
    guint groupId = gst_util_group_id_next();
    for (GstPad* pad : {self->videopad, self->audiopad}) {
        const char* kind = pad == self->videopad ? "video" : "audio";
        gchar* id = gst_pad_create_stream_id(pad, GST_ELEMENT(self), kind);
        GstEvent* start = gst_event_new_stream_start(id);
        gst_event_set_group_id(start, groupId);
        gst_pad_push_event(pad, start);
        g_free(id);
    }
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, ZMX_SOUND_RATE, 2, nullptr);
    GstCaps* caps = gst_audio_info_to_caps(&info);
    gst_pad_set_caps(self->audiopad, caps);
    gst_caps_unref(caps);
    gst_element_add_pad(GST_ELEMENT(self), self->videopad);
    gst_element_add_pad(GST_ELEMENT(self), self->audiopad);
    gst_flow_combiner_add_pad(d.flows, self->videopad);
    gst_flow_combiner_add_pad(d.flows, self->audiopad);
    gst_element_no_more_pads(GST_ELEMENT(self));
}

void demux_RemovePads(GstZmxDemux* self) {
    Demux& d = *self->d;
    for (GstPad** pad : {&self->videopad, &self->audiopad}) {
        if (*pad == nullptr) continue;
        gst_flow_combiner_remove_pad(d.flows, *pad);
        gst_element_remove_pad(GST_ELEMENT(self), *pad);
        *pad = nullptr;
    }
    d.started = false;
}

void demux_PushBoth(GstZmxDemux* self, GstEvent* event) {
    if (self->videopad) gst_pad_push_event(self->videopad, gst_event_ref(event));
    if (self->audiopad) gst_pad_push_event(self->audiopad, gst_event_ref(event));
    gst_event_unref(event);
}

// the pads come with the first header: once the context has taken one
void demux_AddPadsOnceStarted(GstZmxDemux* self) {
    Demux& d = *self->d;
    if (d.started) return;
    zmx_info info;
    if (d.pull || (zmx_get_info(d.ctx, &info) == ZMX_OK && info.width != 0)) demux_AddPads(self);
}

bool demux_SendVideoCaps(GstZmxDemux* self, const zmx_frame& f) {
    Demux& d = *self->d;
    GstVideoInfo info;
    gst_video_info_init(&info);
    if (!gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, f.width, f.height)) return false;
    // 120 Hz clock units per frame; an interval of 0 shows frames as fast as they come, and a
    // file whose intervals differ has a variable rate (so that only a new picture changes the caps)
    bool fixed = f.interval != 0 && !d.info.variable_interval;
    info.fps_n = fixed ? int(ZMX_CLOCK_RATE) : 0;
    info.fps_d = fixed ? int(f.interval) : 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    bool ok = gst_pad_set_caps(self->videopad, caps);
    gst_caps_unref(caps);
    return ok;
}

// ---- frames out --------------------------------------------------------------------------------

GstFlowReturn demux_Combine(GstZmxDemux* self, GstPad* pad, GstFlowReturn ret) {
    return gst_flow_combiner_update_pad_flow(self->d->flows, pad, ret);
}

// a frame the context gave: its picture, then its sound in pieces of at most a second, each sent
// as soon as it is mixed (a frame may sound for days)
GstFlowReturn demux_SendFrame(GstZmxDemux* self, const zmx_frame& f) {
    Demux& d = *self->d;
    // the caps of a new picture go before the segment, which goes before the first buffer
    if (f.new_picture || !d.videoCaps || d.capsWidth != f.width || d.capsHeight != f.height) {
        if (!demux_SendVideoCaps(self, f))
            // a seek may be flushing the pad meanwhile
            return GST_PAD_IS_FLUSHING(self->videopad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
        d.videoCaps = true;
        d.capsWidth = f.width;
        d.capsHeight = f.height;
    }
    if (d.needSegment) {
        d.needSegment = false;
        demux_PushBoth(self, gst_event_new_segment(&d.segment));
    }
    GstClockTime pts = demux_UnitsToTime(f.start);
    GstClockTime end = demux_UnitsToTime(f.start + f.interval);
    if (GST_CLOCK_TIME_IS_VALID(d.segment.stop) && pts >= d.segment.stop) return GST_FLOW_EOS;
    d.segment.position = pts;

    GstBuffer* picture = gst_buffer_new_allocate(nullptr, f.stride * f.height, nullptr);
    gst_buffer_fill(picture, 0, f.pixels, f.stride * f.height);
    GST_BUFFER_PTS(picture) = pts;
    GST_BUFFER_DTS(picture) = pts;
    GST_BUFFER_DURATION(picture) = end - pts;
    GST_BUFFER_OFFSET(picture) = f.number;
    GST_BUFFER_OFFSET_END(picture) = f.number + 1;
    if (f.new_picture) GST_BUFFER_FLAG_SET(picture, GST_BUFFER_FLAG_DISCONT);
    GstFlowReturn ret = demux_Combine(self, self->videopad, gst_pad_push(self->videopad, picture));
    // the frame's sound starts where the sound of the frames before it ended
    uint64_t at = uint64_t((unsigned __int128)f.start * ZMX_SOUND_RATE / ZMX_CLOCK_RATE);
    // (a seek waiting for the task stops the sound here: what is left of it is mixed unheard)
    for (uint64_t left = f.sound_frames; left != 0 && ret == GST_FLOW_OK && !g_atomic_int_get(&d.cancel);) {
        const uint64_t count = std::min(left, kSoundPiece);
        GstBuffer* sound = gst_buffer_new_allocate(nullptr, size_t(count) * kSoundFrameBytes, nullptr);
        GstMapInfo map;
        gst_buffer_map(sound, &map, GST_MAP_WRITE);
        size_t got = 0;
        int s = zmx_read_sound(d.ctx, reinterpret_cast<int16_t*>(map.data), size_t(count), &got);
        gst_buffer_unmap(sound, &map);
        if (s != ZMX_OK || got != count) {
            gst_buffer_unref(sound);
            return GST_FLOW_ERROR;
        }
        GST_BUFFER_PTS(sound) = demux_SoundToTime(at);
        GST_BUFFER_DTS(sound) = GST_BUFFER_PTS(sound);
        GST_BUFFER_DURATION(sound) = demux_SoundToTime(at + count) - GST_BUFFER_PTS(sound);
        GST_BUFFER_OFFSET(sound) = at;
        GST_BUFFER_OFFSET_END(sound) = at + count;
        ret = demux_Combine(self, self->audiopad, gst_pad_push(self->audiopad, sound));
        at += count;
        left -= count;
    }
    return ret;
}

// end of stream on both pads (none before the first header has made them)
void demux_SendEos(GstZmxDemux* self) { demux_PushBoth(self, gst_event_new_eos()); }

// the flow that a status of the context stands for; a refusal is posted with the context's words
GstFlowReturn demux_FlowOf(GstZmxDemux* self, int status) {
    Demux& d = *self->d;
    if (status == ZMX_OK) return GST_FLOW_OK;
    if (status == ZMX_END) return GST_FLOW_EOS;
    // a pull that a seek or a state change broke off is no failure of the file
    if (status == ZMX_ERROR_READ && d.pullFlow != GST_FLOW_OK) return d.pullFlow;
    if (status == ZMX_ERROR_MALFORMED || status == ZMX_ERROR_READ) demux_Fail(self, zmx_error_text(d.ctx));
    else demux_Fail(self, zmx_status_text(status));
    return GST_FLOW_ERROR;
}

// the end of the stream, or a failure: the error is posted once, then end of stream follows
GstFlowReturn demux_Finish(GstZmxDemux* self, GstFlowReturn ret) {
    Demux& d = *self->d;
    if ((ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) && ret != GST_FLOW_ERROR && !d.failed) {
        d.failed = true;
        GST_ELEMENT_FLOW_ERROR(self, ret);
    }
    if (ret == GST_FLOW_EOS || ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) demux_SendEos(self);
    return ret;
}

// the frames the context has for now, each sent with its sound
GstFlowReturn demux_SendFrames(GstZmxDemux* self, bool once) {
    Demux& d = *self->d;
    for (;;) {
        zmx_frame f;
        int s = zmx_next_frame(d.ctx, ZMX_PIXELS_BGRX, &f);
        demux_AddPadsOnceStarted(self);
        if (s == ZMX_NEED_MORE_DATA) return GST_FLOW_OK;
        if (s != ZMX_OK) return demux_FlowOf(self, s);
        GstFlowReturn ret = demux_SendFrame(self, f);
        if (ret == GST_FLOW_ERROR && !d.failed) return demux_FlowOf(self, ZMX_ERROR_MALFORMED);
        if (ret != GST_FLOW_OK || once) return ret;
    }
}

// ---- pull mode ---------------------------------------------------------------------------------

// the context's reads, pulled from upstream at the place they stand
int64_t demux_Read(void* opaque, void* buffer, size_t size) {
    auto* self = static_cast<GstZmxDemux*>(opaque);
    Demux& d = *self->d;
    if (d.readAt >= d.fileSize || size == 0) return 0;
    const guint want = guint(std::min<uint64_t>(size, d.fileSize - d.readAt));
    GstBuffer* got = nullptr;
    d.pullFlow = gst_pad_pull_range(d.sinkpad, d.readAt, want, &got);
    if (d.pullFlow != GST_FLOW_OK) return -1;
    const gsize n = gst_buffer_extract(got, 0, buffer, want);
    gst_buffer_unref(got);
    d.readAt += n;
    return int64_t(n);
}

int demux_MoveTo(void* opaque, uint64_t offset) {
    static_cast<GstZmxDemux*>(opaque)->d->readAt = offset;
    return 0;
}

int64_t demux_Size(void* opaque) { return int64_t(static_cast<GstZmxDemux*>(opaque)->d->fileSize); }

// long work of the context (walking the file, decoding forward to a seek's frame) stops when a
// seek waits for the task
int demux_Cancelled(void* opaque) { return g_atomic_int_get(&static_cast<Demux*>(opaque)->cancel); }

zmx_settings demux_Settings(Demux& d) {
    zmx_settings s;
    zmx_default_settings(&s);
    s.seek_memory = d.seekMemory;
    s.interrupt = demux_Cancelled;
    s.interrupt_opaque = &d;
    return s;
}

// the seek asked for, in the task: the context decodes forward to the frame that shows at the
// segment's start, from where it stands, from a state it kept on the way, or from the start
GstFlowReturn demux_DoSeek(GstZmxDemux* self) {
    Demux& d = *self->d;
    zmx_position landed{};
    int s = zmx_seek_time(d.ctx, uint64_t(d.segment.start), &landed);
    GST_DEBUG_OBJECT(self, "seek to frame %" G_GUINT64_FORMAT " (%s)", landed.number, zmx_status_text(s));
    if (s == ZMX_ERROR_INTERRUPTED) return GST_FLOW_FLUSHING;   // another seek comes
    d.seekPending = false;
    if (d.seekKeyUnit && s == ZMX_OK) {
        // every frame is a key unit: the segment starts where the frame does
        GstClockTime at = demux_UnitsToTime(landed.start);
        d.segment.start = d.segment.position = d.segment.time = at;
    }
    return demux_FlowOf(self, s);
}

void demux_Loop(GstPad* sinkpad) {
    auto* self = GST_ZMX_DEMUX(GST_PAD_PARENT(sinkpad));
    Demux& d = *self->d;
    GstFlowReturn ret = GST_FLOW_OK;
    d.pullFlow = GST_FLOW_OK;
    if (d.ctx == nullptr) {
        // the file is opened in the task: its header read, then its chunks walked for the facts
        const zmx_io io{demux_Read, demux_MoveTo, demux_Size};
        const zmx_settings settings = demux_Settings(d);
        int s = zmx_open_io(&d.ctx, &io, self, &settings);
        if (s != ZMX_OK) {
            ret = demux_FlowOf(self, s);
            if (ret == GST_FLOW_OK) ret = GST_FLOW_ERROR;
            goto pause;
        }
        demux_AddPads(self);
    }
    if (!d.scanned) {
        int s = zmx_get_info(d.ctx, &d.info);
        // the walk goes on at the next start of the task
        if (s == ZMX_ERROR_INTERRUPTED) {
            ret = GST_FLOW_FLUSHING;
            goto pause;
        }
        // a walk stopped at a fault: the frames before it play, and the fault is said there
        d.scanned = s == ZMX_OK || s == ZMX_ERROR_MALFORMED;
        if (!d.scanned) {
            ret = demux_FlowOf(self, s);
            goto pause;
        }
    }
    if (d.seekPending && (ret = demux_DoSeek(self)) != GST_FLOW_OK) goto pause;
    ret = demux_SendFrames(self, true);
    if (ret == GST_FLOW_OK) return;

pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(sinkpad);
    if (ret == GST_FLOW_FLUSHING) return;
    demux_Finish(self, ret);
}

bool demux_HandleSeek(GstZmxDemux* self, GstEvent* event) {
    Demux& d = *self->d;
    if (!d.pull || !d.scanned) return false;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0) return false;
    bool flush = flags & GST_SEEK_FLAG_FLUSH;
    guint32 seqnum = gst_event_get_seqnum(event);
    if (seqnum == d.lastSeek) return true;
    d.lastSeek = seqnum;

    // the task stops what it does: a push, or the context's long work
    g_atomic_int_set(&d.cancel, 1);
    if (flush) {
        GstEvent* e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        demux_PushBoth(self, e);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    g_atomic_int_set(&d.cancel, 0);

    GstSegment segment = d.segment;
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, start, stopType, stop, &update);
    d.segment = segment;
    d.segment.position = segment.start;
    // the task decodes forward to the frame, so that the thread that seeks is not held
    d.seekPending = true;
    d.seekKeyUnit = flags & GST_SEEK_FLAG_KEY_UNIT;
    d.pullFlow = GST_FLOW_OK;
    d.needSegment = true;
    // the picture there may be of another size than the one last sent
    d.videoCaps = false;
    d.failed = false;

    if (flush) {
        GstEvent* e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        demux_PushBoth(self, e);
    }
    gst_flow_combiner_reset(d.flows);
    // a seek past the end, or a fault on the way, ends the stream from the task
    gst_pad_start_task(self->sinkpad, GstTaskFunction(demux_Loop), self->sinkpad, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return true;
}

gboolean demux_SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = GST_ZMX_DEMUX(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        bool ok = demux_HandleSeek(self, event);
        if (!ok && !self->d->pull) ok = gst_pad_push_event(self->sinkpad, gst_event_ref(event));
        gst_event_unref(event);
        return ok;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean demux_SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME || !d.scanned) break;
        gst_query_set_duration(query, GST_FORMAT_TIME, gint64(demux_UnitsToTime(d.info.duration)));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) break;
        gst_query_set_position(query, GST_FORMAT_TIME, gint64(d.segment.position));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) break;
        bool seekable = d.pull && d.scanned;
        gst_query_set_seeking(query, GST_FORMAT_TIME, seekable, 0,
                              seekable ? gint64(demux_UnitsToTime(d.info.duration)) : -1);
        return TRUE;
    }
    default:
        break;
    }
    return gst_pad_query_default(pad, parent, query);
}

// ---- push mode ---------------------------------------------------------------------------------

bool demux_OpenPushed(GstZmxDemux* self) {
    Demux& d = *self->d;
    if (d.ctx != nullptr) return true;
    const zmx_settings settings = demux_Settings(d);
    if (zmx_open_push(&d.ctx, &settings) == ZMX_OK) return true;
    demux_Fail(self, "not enough memory");
    return false;
}

GstFlowReturn demux_Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    if (d.failed || !demux_OpenPushed(self)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    int s = zmx_send_data(d.ctx, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (s != ZMX_OK) return demux_Finish(self, demux_FlowOf(self, s));
    GstFlowReturn ret = demux_SendFrames(self, false);
    if (ret != GST_FLOW_OK) demux_Finish(self, ret);
    return ret;
}

gboolean demux_SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS: {
        gst_event_unref(event);
        // the stream ends: the last frames, or a refusal of a file that ends inside a chunk
        if (!d.failed && demux_OpenPushed(self)) {
            zmx_send_end(d.ctx);
            GstFlowReturn ret = demux_SendFrames(self, false);
            if (ret != GST_FLOW_OK && ret != GST_FLOW_EOS) {
                demux_Finish(self, ret);
                return TRUE;
            }
        }
        demux_SendEos(self);
        return TRUE;
    }
    case GST_EVENT_SEGMENT:
    case GST_EVENT_STREAM_START:
        // the time segment and the two streams are this element's own
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_CAPS:
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        gst_flow_combiner_reset(d.flows);
        return gst_pad_event_default(pad, parent, event);
    default:
        if (!d.started) {
            gst_event_unref(event);
            return TRUE;
        }
        return gst_pad_event_default(pad, parent, event);
    }
}

// ---- activation --------------------------------------------------------------------------------

gboolean demux_SinkActivate(GstPad* sinkpad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    bool pull = gst_pad_peer_query(sinkpad, query) &&
                gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(sinkpad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean demux_SinkActivateMode(GstPad* sinkpad, GstObject* parent, GstPadMode mode, gboolean active) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    if (mode == GST_PAD_MODE_PUSH) {
        d.pull = false;
        return TRUE;
    }
    if (mode != GST_PAD_MODE_PULL) return FALSE;
    if (!active) return gst_pad_stop_task(sinkpad);
    d.pull = true;
    gint64 size = 0;
    if (!gst_pad_peer_query_duration(sinkpad, GST_FORMAT_BYTES, &size) || size < 0) {
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("The size of the file is not known"), (nullptr));
        return FALSE;
    }
    d.fileSize = uint64_t(size);
    // an empty file counts as one without a header
    return gst_pad_start_task(sinkpad, GstTaskFunction(demux_Loop), sinkpad, nullptr);
}

void demux_Reset(GstZmxDemux* self) {
    Demux& d = *self->d;
    zmx_close(d.ctx);
    d.ctx = nullptr;
    gst_segment_init(&d.segment, GST_FORMAT_TIME);
    d.needSegment = true;
    d.videoCaps = false;
    d.failed = false;
    d.scanned = false;
    d.info = zmx_info{};
    d.lastSeek = GST_SEQNUM_INVALID;
    d.fileSize = 0;
    d.readAt = 0;
    d.pullFlow = GST_FLOW_OK;
    d.seekPending = false;
    d.cancel = 0;
}
}  // namespace

static GstStateChangeReturn gst_zmx_demux_change_state(GstElement* element, GstStateChange transition) {
    auto* self = GST_ZMX_DEMUX(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) demux_Reset(self);
    GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_zmx_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        demux_RemovePads(self);
        demux_Reset(self);
    }
    return ret;
}

static void gst_zmx_demux_finalize(GObject* object) {
    auto* self = GST_ZMX_DEMUX(object);
    gst_flow_combiner_free(self->d->flows);
    zmx_close(self->d->ctx);
    delete self->d;
    G_OBJECT_CLASS(gst_zmx_demux_parent_class)->finalize(object);
}

static void gst_zmx_demux_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = GST_ZMX_DEMUX(object);
    if (id == kPropSeekMemory) {
        GST_OBJECT_LOCK(self);
        self->d->seekMemory = g_value_get_uint64(value);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void gst_zmx_demux_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = GST_ZMX_DEMUX(object);
    if (id == kPropSeekMemory) {
        GST_OBJECT_LOCK(self);
        g_value_set_uint64(value, self->d->seekMemory);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void gst_zmx_demux_class_init(GstZmxDemuxClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->finalize = gst_zmx_demux_finalize;
    object->set_property = gst_zmx_demux_set_property;
    object->get_property = gst_zmx_demux_get_property;
    g_object_class_install_property(
        object, kPropSeekMemory,
        g_param_spec_uint64("seek-memory", "Seek memory",
                            "Bytes for the decoder states kept while playing, from which a seek decodes forward "
                            "(0: every seek back decodes from the start of the file)",
                            0, G_MAXUINT64, kSeekMemory,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    element->change_state = gst_zmx_demux_change_state;
    gst_element_class_add_static_pad_template(element, &s_sinkTemplate);
    gst_element_class_add_static_pad_template(element, &s_videoTemplate);
    gst_element_class_add_static_pad_template(element, &s_audioTemplate);
    gst_element_class_set_static_metadata(element, "ZMX demuxer", "Codec/Demuxer/Decoder",
                                          "Decodes ZMX video files into raw pictures and sound",
                                          "ZMX Player developers");
}

static void gst_zmx_demux_init(GstZmxDemux* self) {
    self->d = new Demux();
    self->d->flows = gst_flow_combiner_new();
    gst_segment_init(&self->d->segment, GST_FORMAT_TIME);
    self->sinkpad = gst_pad_new_from_static_template(&s_sinkTemplate, "sink");
    gst_pad_set_activate_function(self->sinkpad, demux_SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, demux_SinkActivateMode);
    gst_pad_set_chain_function(self->sinkpad, demux_Chain);
    gst_pad_set_event_function(self->sinkpad, demux_SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->d->sinkpad = self->sinkpad;
    self->videopad = nullptr;
    self->audiopad = nullptr;
}

// ---- type finder and plugin --------------------------------------------------------------------

namespace {
void demux_TypeFind(GstTypeFind* find, gpointer) {
    const guint8* data = gst_type_find_peek(find, 0, 4);
    // the header token "ZMXx" stored little-endian
    if (data != nullptr && std::memcmp(data, "xXMZ", 4) == 0) {
        GstCaps* caps = gst_caps_new_empty_simple(kZmxCaps);
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
        gst_caps_unref(caps);
    }
}

gboolean demux_PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(zmxdemux_debug, "zmxdemux", 0, "ZMX demuxer");
    GstCaps* caps = gst_caps_new_empty_simple(kZmxCaps);
    bool ok = gst_type_find_register(plugin, "video/x-zmx", kTypeFindRank, demux_TypeFind, "zmx,ZMX", caps, nullptr,
                                     nullptr);
    gst_caps_unref(caps);
    return ok && gst_element_register(plugin, "zmxdemux", GST_RANK_PRIMARY, GST_TYPE_ZMX_DEMUX);
}
}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zmx, "ZMX video files: type finder and demuxer",
                  demux_PluginInit, "3.50.00", GST_LICENSE_UNKNOWN, PACKAGE, ZMX_ORIGIN)
