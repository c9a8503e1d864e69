// GStreamer plugin "zmx": a type finder for ZMX files and the demuxer `zmxdemux`, which gives the
// decoded pictures (B, G, R, x) and the mixed sound (16-bit stereo at 22050 Hz) of a ZMX file.
// Every position is exact: a seek decodes forward to the frame that shows at the seek's time, from
// where the stream stands, from a decoder state kept on the way, or from the start.
#include "zmx_stream.h"

#include "video/zmx_format.h"

#include <gst/audio/audio.h>
#include <gst/base/base.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <vector>


// The engine's crash reporter names the program's first code byte, which the linker defines only
// for a program; in a plugin the reporter is never installed, so its start is this object's.
extern "C" __attribute__((visibility("hidden"))) const char __executable_start = 0;

GST_DEBUG_CATEGORY_STATIC(zmxdemux_debug);
#define GST_CAT_DEFAULT zmxdemux_debug

namespace {
constexpr const char* kZmxCaps = "video/x-zmx";
constexpr uint32_t kPullBlock = 65536;          // bytes pulled from upstream at a time
constexpr guint kTypeFindRank = GST_RANK_PRIMARY;
constexpr uint32_t kSoundPiece = kZmxSoundRate;  // sound frames in one buffer at most
constexpr uint64_t kSeekMemory = 32ull << 20;   // default memory for the states that seeks start from
enum { kPropSeekMemory = 1 };

// What a demuxer instance keeps besides its GObject.
struct Demux {
    ZmxStream stream;
    bool pull = false;                 // driven by its own task, pulling from upstream
    uint64_t seekMemory = kSeekMemory; // property "seek-memory"
    GstAdapter* adapter = nullptr;     // push mode: bytes not yet taken as chunks
    GstFlowCombiner* flows = nullptr;
    GstSegment segment;
    bool started = false;              // pads added, stream-start sent
    bool needSegment = true;
    bool videoCaps = false;            // caps sent for the picture in force
    bool failed = false;
    uint64_t skipBelow = 0;            // frames with a lower index are decoded but not sent (a seek)
    guint32 lastSeek = GST_SEQNUM_INVALID;   // a seek comes once through each source pad
    // pull mode: the frames' start times from the chunk scan (1/120 s) and the total
    bool scanned = false;
    std::vector<uint64_t> frameStarts;
    uint64_t largestFrame = 0;         // bytes of the largest frame buffer of the file
    // kept states, every snapshotEvery frames, in the order of their frames
    uint64_t snapshotEvery = 0;
    std::vector<ZmxSnapshot> snapshots;
    uint64_t durationUnits = 0;
    bool mixedIntervals = false;       // the frames' intervals differ: the frame rate is variable
    // pull mode: the block of the file last pulled
    uint64_t blockAt = 0;
    std::vector<uint8_t> block;
    std::vector<uint8_t> scratch;      // sound of frames that are skipped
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

GstClockTime demux_UnitsToTime(uint64_t units) { return gst_util_uint64_scale(units, GST_SECOND, kPlaybackRate); }
GstClockTime demux_SoundToTime(uint64_t frames) { return gst_util_uint64_scale(frames, GST_SECOND, kZmxSoundRate); }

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
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, kZmxSoundRate, 2, nullptr);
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

bool demux_SendVideoCaps(GstZmxDemux* self) {
    const ZmxStream& s = self->d->stream;
    GstVideoInfo info;
    gst_video_info_init(&info);
    if (!gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, s.width, s.height)) return false;
    // 120 Hz clock units per frame; an interval of 0 shows frames as fast as they come, and a
    // file whose intervals differ has a variable rate (so that only a new picture changes the caps)
    bool fixed = s.interval != 0 && !self->d->mixedIntervals;
    info.fps_n = fixed ? int(kPlaybackRate) : 0;
    info.fps_d = fixed ? int(s.interval) : 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    bool ok = gst_pad_set_caps(self->videopad, caps);
    gst_caps_unref(caps);
    return ok;
}

// ---- frames out --------------------------------------------------------------------------------

GstFlowReturn demux_Combine(GstZmxDemux* self, GstPad* pad, GstFlowReturn ret) {
    return gst_flow_combiner_update_pad_flow(self->d->flows, pad, ret);
}

// keeps the stream's state after every snapshotEvery frames, once (pull mode only)
void demux_KeepState(Demux& d) {
    const ZmxStream& s = d.stream;
    if (d.snapshotEvery == 0 || s.frames % d.snapshotEvery != 0) return;
    if (!d.snapshots.empty() && d.snapshots.back().state.frames >= s.frames) return;
    d.snapshots.emplace_back();
    zmxs_Keep(d.stream, d.snapshots.back());
}

// the sound due after a frame, mixed in pieces of at most a second (an interval may be very long);
// into buffers when it is to be sent, else into scratch
bool demux_MixSound(Demux& d, bool send, std::vector<GstBuffer*>& pieces) {
    ZmxStream& s = d.stream;
    for (uint64_t due = zmxs_SoundDue(s); due != 0 || pieces.empty();) {
        uint32_t count = uint32_t(std::min<uint64_t>(due, kSoundPiece));
        uint64_t at = s.mixedFrames;
        bool mixed;
        if (send) {
            GstBuffer* sound = gst_buffer_new_allocate(nullptr, size_t(count) * kZmxSoundFrameBytes, nullptr);
            GstMapInfo map;
            gst_buffer_map(sound, &map, GST_MAP_WRITE);
            mixed = zmxs_MixSound(s, map.data, count);
            gst_buffer_unmap(sound, &map);
            GST_BUFFER_PTS(sound) = demux_SoundToTime(at);
            GST_BUFFER_DTS(sound) = GST_BUFFER_PTS(sound);
            GST_BUFFER_DURATION(sound) = demux_SoundToTime(at + count) - GST_BUFFER_PTS(sound);
            GST_BUFFER_OFFSET(sound) = at;
            GST_BUFFER_OFFSET_END(sound) = at + count;
            pieces.push_back(sound);
        } else {
            d.scratch.resize(size_t(count) * kZmxSoundFrameBytes);
            mixed = zmxs_MixSound(s, d.scratch.data(), count);
            pieces.push_back(nullptr);
        }
        if (!mixed) return false;
        due -= count;
    }
    return true;
}

void demux_DropPieces(std::vector<GstBuffer*>& pieces) {
    for (GstBuffer* b : pieces)
        if (b != nullptr) gst_buffer_unref(b);
    pieces.clear();
}

// after a decoded frame: its picture, then the sound mixed up to its end. The stream's state moves
// on whole (the frame and its sound) before anything is sent, so that a seek may go on from it.
GstFlowReturn demux_SendFrame(GstZmxDemux* self) {
    Demux& d = *self->d;
    ZmxStream& s = d.stream;
    uint64_t index = s.frames - 1;
    bool send = index >= d.skipBelow;
    std::vector<GstBuffer*> pieces;
    if (!demux_MixSound(d, send, pieces)) {
        demux_DropPieces(pieces);
        return GST_FLOW_ERROR;
    }
    demux_KeepState(d);
    if (!send) return GST_FLOW_OK;

    // the caps of a new picture go before the segment, which goes before the first buffer
    if (s.pictureChanged || !d.videoCaps) {
        if (!demux_SendVideoCaps(self)) {
            demux_DropPieces(pieces);
            // a seek may be flushing the pad meanwhile
            return GST_PAD_IS_FLUSHING(self->videopad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
        }
        s.pictureChanged = false;
        d.videoCaps = true;
    }
    if (d.needSegment) {
        d.needSegment = false;
        demux_PushBoth(self, gst_event_new_segment(&d.segment));
    }
    GstClockTime pts = demux_UnitsToTime(s.frameStart);
    GstClockTime end = demux_UnitsToTime(s.frameStart + s.frameInterval);
    if (GST_CLOCK_TIME_IS_VALID(d.segment.stop) && pts >= d.segment.stop) {
        demux_DropPieces(pieces);
        return GST_FLOW_EOS;
    }
    d.segment.position = pts;

    GstBuffer* picture = gst_buffer_new_allocate(nullptr, zmxs_PictureBytes(s), nullptr);
    GstMapInfo map;
    gst_buffer_map(picture, &map, GST_MAP_WRITE);
    zmxs_FrameToBgrx(s, map.data);
    gst_buffer_unmap(picture, &map);
    GST_BUFFER_PTS(picture) = pts;
    GST_BUFFER_DTS(picture) = pts;
    GST_BUFFER_DURATION(picture) = end - pts;
    GST_BUFFER_OFFSET(picture) = index;
    GST_BUFFER_OFFSET_END(picture) = index + 1;
    if (index == d.skipBelow) GST_BUFFER_FLAG_SET(picture, GST_BUFFER_FLAG_DISCONT);
    GstFlowReturn ret = demux_Combine(self, self->videopad, gst_pad_push(self->videopad, picture));
    for (GstBuffer* sound : pieces) {
        if (gst_buffer_get_size(sound) == 0) {
            gst_buffer_unref(sound);
            continue;
        }
        ret = demux_Combine(self, self->audiopad, gst_pad_push(self->audiopad, sound));
    }
    return ret;
}

// acts on one whole chunk
GstFlowReturn demux_TakeChunk(GstZmxDemux* self, std::span<const uint8_t> chunk) {
    Demux& d = *self->d;
    ZmxStep step = zmxs_TakeChunk(d.stream, chunk);
    if (step == ZmxStep::Failed) return GST_FLOW_ERROR;
    if (!d.started) demux_AddPads(self);
    if (step != ZmxStep::Frame) return GST_FLOW_OK;
    return demux_SendFrame(self);
}

// end of stream on both pads (none before the first header has made them)
void demux_SendEos(GstZmxDemux* self) { demux_PushBoth(self, gst_event_new_eos()); }

// the end of the stream, or a failure: the error is posted once, then end of stream follows
GstFlowReturn demux_Finish(GstZmxDemux* self, GstFlowReturn ret) {
    Demux& d = *self->d;
    if (ret == GST_FLOW_ERROR && !d.stream.error.empty()) {
        demux_Fail(self, d.stream.error);
    } else if ((ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) && !d.failed) {
        d.failed = true;
        GST_ELEMENT_FLOW_ERROR(self, ret);
    }
    if (ret == GST_FLOW_EOS || ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) demux_SendEos(self);
    return ret;
}

// ---- pull mode ---------------------------------------------------------------------------------

// size bytes at offset of the file into out (fewer at the end of the file); false on a flow failure
GstFlowReturn demux_PullBytes(GstZmxDemux* self, uint64_t offset, uint32_t size, const uint8_t** out, uint32_t* got) {
    Demux& d = *self->d;
    uint64_t fileSize = d.stream.fileSize;
    uint64_t want = offset >= fileSize ? 0 : std::min<uint64_t>(size, fileSize - offset);
    *got = uint32_t(want);
    if (want == 0) {
        *out = nullptr;
        return GST_FLOW_OK;
    }
    if (offset >= d.blockAt && offset + want <= d.blockAt + d.block.size()) {
        *out = d.block.data() + (offset - d.blockAt);
        return GST_FLOW_OK;
    }
    uint64_t read = std::min<uint64_t>(std::max<uint64_t>(want, kPullBlock), fileSize - offset);
    GstBuffer* buffer = nullptr;
    GstFlowReturn ret = gst_pad_pull_range(self->sinkpad, offset, guint(read), &buffer);
    if (ret != GST_FLOW_OK) return ret;
    d.block.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, d.block.data(), d.block.size());
    gst_buffer_unref(buffer);
    d.blockAt = offset;
    if (d.block.size() < want) *got = uint32_t(d.block.size());
    *out = d.block.data();
    return GST_FLOW_OK;
}

// walks the chunk envelopes (and the headers' intervals) for the duration and every frame's time;
// it stops quietly at anything malformed, which the playback reports when it gets there
GstFlowReturn demux_Scan(GstZmxDemux* self) {
    Demux& d = *self->d;
    d.frameStarts.clear();
    d.snapshots.clear();
    d.largestFrame = 0;
    d.mixedIntervals = false;
    uint64_t at = 0, units = 0;
    uint32_t interval = 0;
    while (at < d.stream.fileSize) {
        const uint8_t* p = nullptr;
        uint32_t got = 0;
        GstFlowReturn ret = demux_PullBytes(self, at, kHeaderMinLength, &p, &got);
        if (ret != GST_FLOW_OK) return ret;
        if (got < kEnvelopeSize || p[kTokenMarkOffset] != kTokenMark) break;
        uint32_t token = bytes_Read32(p + kEnvelopeToken);
        uint32_t length = bytes_Read32(p + kEnvelopeLength);
        if (length < kEnvelopeSize || at + length > d.stream.fileSize) break;
        if (token == kTokenHeader) {
            if (length < kHeaderMinLength || got < kHeaderMinLength) break;
            interval = bytes_Read32(p + kHeaderInterval);
            uint64_t pixels = uint64_t(bytes_Read32(p + kHeaderWidth)) * bytes_Read32(p + kHeaderHeight);
            bool trueColour = bytes_Read32(p + kHeaderVersion) & kDepthFlag;
            d.largestFrame = std::max(d.largestFrame, pixels * (trueColour ? 4 : 1));
        } else if (token == kTokenFrame8 || token == kTokenFrame24) {
            if (!d.frameStarts.empty() && units - d.frameStarts.back() != interval) d.mixedIntervals = true;
            d.frameStarts.push_back(units);
            units += interval;
        }
        at += length;
    }
    d.durationUnits = units;
    // as many kept states as the budget holds, spread evenly over the file (none without a budget)
    uint64_t each = d.largestFrame + zmxs_SnapshotBytes(d.stream);
    uint64_t count = std::max<uint64_t>(1, d.seekMemory / each);
    d.snapshotEvery = d.seekMemory == 0 ? 0 : std::max<uint64_t>(1, (d.frameStarts.size() + count - 1) / count);
    d.scanned = true;
    return GST_FLOW_OK;
}

void demux_Loop(GstPad* sinkpad) {
    auto* self = GST_ZMX_DEMUX(GST_PAD_PARENT(sinkpad));
    Demux& d = *self->d;
    ZmxStream& s = d.stream;
    GstFlowReturn ret = GST_FLOW_OK;
    if (!d.scanned) {
        ret = demux_Scan(self);
        if (ret != GST_FLOW_OK) goto pause;
    }
    if (s.position >= s.fileSize) {
        // an empty file has no header
        if (s.fileSize == 0) {
            s.error = zmxs_NotZmx();
            ret = GST_FLOW_ERROR;
        } else {
            ret = GST_FLOW_EOS;
        }
        goto pause;
    }
    {
        const uint8_t* p = nullptr;
        uint32_t got = 0;
        ret = demux_PullBytes(self, s.position, kEnvelopeSize, &p, &got);
        if (ret != GST_FLOW_OK) goto pause;
        uint32_t length = zmxs_CheckEnvelope(s, p, got);
        if (length == 0) {
            ret = GST_FLOW_ERROR;
            goto pause;
        }
        ret = demux_PullBytes(self, s.position, length, &p, &got);
        if (ret != GST_FLOW_OK) goto pause;
        if (got < length) {
            s.error = "the file is shorter than its size said";
            ret = GST_FLOW_ERROR;
            goto pause;
        }
        // the chunk lies in the block pulled last, which stays until the next pull
        ret = demux_TakeChunk(self, std::span<const uint8_t>(p, length));
        if (ret != GST_FLOW_OK) goto pause;
    }
    return;

pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(sinkpad);
    if (ret == GST_FLOW_FLUSHING) return;
    demux_Finish(self, ret);
}

// the index of the frame that shows at time t (the last one starting at or before it); the frame
// count when t lies at or beyond the end
uint64_t demux_FrameAt(const Demux& d, GstClockTime t) {
    auto after = std::upper_bound(d.frameStarts.begin(), d.frameStarts.end(), t,
                                  [](GstClockTime time, uint64_t start) { return time < demux_UnitsToTime(start); });
    if (after == d.frameStarts.begin()) return 0;
    uint64_t k = uint64_t(after - d.frameStarts.begin()) - 1;
    // past the last frame's end nothing shows
    if (k + 1 == d.frameStarts.size() && t >= demux_UnitsToTime(d.durationUnits) && d.durationUnits > d.frameStarts[k])
        return d.frameStarts.size();
    return k;
}

// Exact positioning: frames code only what changed, so the stream is decoded forward, without
// sending, to the frame before the target: from where it stands, or from the nearest state kept
// at or before the target, or from the start.
void demux_SeekToFrame(Demux& d, uint64_t frame) {
    auto after = std::upper_bound(d.snapshots.begin(), d.snapshots.end(), frame,
                                  [](uint64_t f, const ZmxSnapshot& k) { return f < k.state.frames; });
    const ZmxSnapshot* kept = after == d.snapshots.begin() ? nullptr : &*(after - 1);
    bool goOn = d.stream.frames <= frame && (kept == nullptr || d.stream.frames >= kept->state.frames);
    const char* from = goOn ? "where the stream stands" : kept ? "a kept state" : "the start";
    GST_DEBUG("seek to frame %" G_GUINT64_FORMAT " from %s (frame %" G_GUINT64_FORMAT ", a state kept every %"
              G_GUINT64_FORMAT " frames)", frame, from, goOn ? d.stream.frames : kept ? kept->state.frames : 0,
              d.snapshotEvery);
    if (!goOn) {
        if (kept != nullptr) zmxs_Restore(d.stream, *kept);
        else zmxs_Start(d.stream);
        // the picture there may be of another size than the one last sent
        d.videoCaps = false;
    }
    d.skipBelow = frame;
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

    if (flush) {
        GstEvent* e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        demux_PushBoth(self, e);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);

    GstSegment segment = d.segment;
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, start, stopType, stop, &update);
    uint64_t frame = demux_FrameAt(d, GstClockTime(segment.start));
    if ((flags & GST_SEEK_FLAG_KEY_UNIT) && frame < d.frameStarts.size()) {
        // every frame is a key unit: the segment starts where the frame does
        GstClockTime at = demux_UnitsToTime(d.frameStarts[frame]);
        segment.start = segment.position = segment.time = at;
    }
    d.segment = segment;
    d.segment.position = segment.start;
    demux_SeekToFrame(d, frame);
    d.needSegment = true;
    d.failed = false;

    if (flush) {
        GstEvent* e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        demux_PushBoth(self, e);
    }
    gst_flow_combiner_reset(d.flows);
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
        gst_query_set_duration(query, GST_FORMAT_TIME, gint64(demux_UnitsToTime(d.durationUnits)));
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
                              seekable ? gint64(demux_UnitsToTime(d.durationUnits)) : -1);
        return TRUE;
    }
    default:
        break;
    }
    return gst_pad_query_default(pad, parent, query);
}

// ---- push mode ---------------------------------------------------------------------------------

GstFlowReturn demux_Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    if (d.failed) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(d.adapter, buffer);
    for (;;) {
        gsize available = gst_adapter_available(d.adapter);
        if (available < kEnvelopeSize) return GST_FLOW_OK;
        uint8_t envelope[kEnvelopeSize];
        gst_adapter_copy(d.adapter, envelope, 0, kEnvelopeSize);
        uint32_t length = zmxs_CheckEnvelope(d.stream, envelope, kEnvelopeSize);
        if (length == 0) return demux_Finish(self, GST_FLOW_ERROR);
        if (available < length) return GST_FLOW_OK;
        const guint8* bytes = static_cast<const guint8*>(gst_adapter_map(d.adapter, length));
        GstFlowReturn ret = demux_TakeChunk(self, std::span<const uint8_t>(bytes, length));
        gst_adapter_unmap(d.adapter);
        gst_adapter_flush(d.adapter, length);
        if (ret != GST_FLOW_OK) {
            demux_Finish(self, ret);
            return ret;
        }
    }
}

gboolean demux_SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = GST_ZMX_DEMUX(parent);
    Demux& d = *self->d;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS: {
        gsize left = gst_adapter_available(d.adapter);
        if (!d.failed && (left != 0 || d.stream.position == 0)) {
            // the stream ended inside a chunk, or before the first one
            std::vector<uint8_t> rest(std::min<gsize>(left, kEnvelopeSize));
            if (!rest.empty()) gst_adapter_copy(d.adapter, rest.data(), 0, rest.size());
            if (zmxs_CheckEnvelope(d.stream, rest.data(), uint32_t(rest.size())) != 0)
                d.stream.error = "the file ends inside the chunk at byte " + std::to_string(d.stream.position);
            demux_Fail(self, d.stream.error);
        }
        gst_event_unref(event);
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
        gst_adapter_clear(d.adapter);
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
    d.stream.fileSize = uint64_t(size);
    // the stream needs to know its size: an empty file counts as one without a header
    return gst_pad_start_task(sinkpad, GstTaskFunction(demux_Loop), sinkpad, nullptr);
}

void demux_Reset(GstZmxDemux* self) {
    Demux& d = *self->d;
    d.stream.fileSize = 0;
    zmxs_Start(d.stream);
    gst_adapter_clear(d.adapter);
    gst_segment_init(&d.segment, GST_FORMAT_TIME);
    d.needSegment = true;
    d.videoCaps = false;
    d.failed = false;
    d.skipBelow = 0;
    d.scanned = false;
    d.frameStarts.clear();
    d.snapshots.clear();
    d.snapshotEvery = 0;
    d.lastSeek = GST_SEQNUM_INVALID;
    d.durationUnits = 0;
    d.blockAt = 0;
    d.block.clear();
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
    g_object_unref(self->d->adapter);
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
    self->d->adapter = gst_adapter_new();
    self->d->flows = gst_flow_combiner_new();
    gst_segment_init(&self->d->segment, GST_FORMAT_TIME);
    self->sinkpad = gst_pad_new_from_static_template(&s_sinkTemplate, "sink");
    gst_pad_set_activate_function(self->sinkpad, demux_SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, demux_SinkActivateMode);
    gst_pad_set_chain_function(self->sinkpad, demux_Chain);
    gst_pad_set_event_function(self->sinkpad, demux_SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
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
                  demux_PluginInit, "3.50.00", ZMX_GST_LICENSE, PACKAGE, ZMX_ORIGIN)
