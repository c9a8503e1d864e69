// The video-file side of zmx convert.
#include "convert_av.h"

#include "convert_source.h"
#include "encode/encode_palette.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace {
constexpr AVRational kTickBase = {1, kAvTicksPerSecond};
constexpr AVRational kGifBase = {1, 100};         // a GIF's delays are in hundredths of a second
constexpr uint32_t kHdRows = 720;                 // from here on pictures are tagged BT.709, below BT.601
constexpr int kVariableFrameSamples = 4096;       // sound frames of a codec that takes any length
constexpr int kGifColours = 256;
constexpr int64_t kGifLeastDelay = 2;             // readers show a GIF picture of 0 or 1 hundredths for a tenth
constexpr int kUnitsPerSecond = 120;
constexpr int kCheckSide = 64;                    // the picture an encoder is opened with to check its settings           // the playback clock's units

// the defaults an extension stands for: lossy pictures at a quality that keeps pixel art sharp,
// and a lossless Matroska whose every pixel and sample is the player's
struct Preset {
    const char* extension;
    const char* format;
    const char* video;
    const char* audio;
    double crf;
    const char* preset;
    int64_t audioBitrate;
};
constexpr Preset kPresets[] = {
    {"mp4", "mp4", "libx264", "aac", 18, "medium", 192000},
    {"m4v", "mp4", "libx264", "aac", 18, "medium", 192000},
    {"mov", "mov", "libx264", "aac", 18, "medium", 192000},
    {"webm", "webm", "libvpx-vp9", "libopus", 30, "", 128000},
    {"mkv", "matroska", "ffv1", "flac", -1, "", 0},
    {"gif", "gif", "gif", "", -1, "", 0},
};

std::string av_Text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof text);
    return text;
}

// an encoder by its own name or by its codec's; an experimental one gives way to another of the
// same codec ("opus" is libopus, "vorbis" libvorbis)
const AVCodec* av_FindEncoder(const std::string& name, AVMediaType type) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
        const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
        if (d) codec = avcodec_find_encoder(d->id);
    }
    if (codec && (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) {
        void* at = nullptr;
        while (const AVCodec* other = av_codec_iterate(&at))
            if (av_codec_is_encoder(other) && other->id == codec->id && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) {
                codec = other;
                break;
            }
    }
    return codec && codec->type == type ? codec : nullptr;
}

bool av_Lossy(const AVCodec* codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    return d && (d->props & AV_CODEC_PROP_LOSSY);
}

// yuv420p for a lossy codec that takes it (what players expect), else the form that loses the
// least of RGB
AVPixelFormat av_PixelFormat(const AVCodec* codec) {
    if (codec->id == AV_CODEC_ID_GIF) return AV_PIX_FMT_PAL8;
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    if (av_Lossy(codec))
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == AV_PIX_FMT_YUV420P) return *p;
    int loss = 0;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB24, 0, &loss);
}

AVSampleFormat av_SampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat want : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
        for (const AVSampleFormat* s = codec->sample_fmts; *s != AV_SAMPLE_FMT_NONE; ++s)
            if (*s == want) return want;
    return codec->sample_fmts[0];
}

// the player's rate where the codec takes it, else the lowest above it, else the highest below
uint32_t av_RateFor(const AVCodec* codec) {
    if (!codec->supported_samplerates) return kConvertSoundRate;
    int above = 0, below = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r >= int(kConvertSoundRate) && (above == 0 || *r < above)) above = *r;
        if (*r < int(kConvertSoundRate) && *r > below) below = *r;
    }
    return uint32_t(above ? above : below);
}

// sets the quality, the preset and the like on a codec's context; false with why
bool av_Configure(AVCodecContext* c, const AVCodec* codec, const AvTarget& t, std::string& error) {
    const bool vpxLike = codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9 || codec->id == AV_CODEC_ID_AV1;
    if (t.crf >= 0) {
        const std::string value = std::to_string(t.crf);
        int r = av_opt_set(c->priv_data, "crf", value.c_str(), 0);
        if (r == AVERROR_OPTION_NOT_FOUND) {
            error = std::string("--crf: ") + codec->name + " has no constant-quality setting";
            return false;
        }
        if (r < 0) {
            error = std::string("--crf: ") + codec->name + " does not take " + value;
            return false;
        }
        if (vpxLike) c->bit_rate = 0;   // quality alone, no bitrate beside it
    }
    if (!t.preset.empty()) {
        int r = av_opt_set(c->priv_data, "preset", t.preset.c_str(), 0);
        if (r == AVERROR_OPTION_NOT_FOUND) {
            error = std::string("--preset: ") + codec->name + " has no presets";
            return false;
        }
        if (r < 0) {
            error = std::string("--preset: ") + codec->name + " has no preset \"" + t.preset + "\"";
            return false;
        }
    }
    // the row-based threading of VP9, and x265's own log kept to its errors (the options exist
    // only there)
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    return true;
}

bool av_CheckCodec(const AVOutputFormat* format, const std::string& name, AVMediaType type, const AvTarget& t,
                   std::string& error) {
    const char* what = type == AVMEDIA_TYPE_VIDEO ? "--video-codec" : "--audio-codec";
    const AVCodec* codec = av_FindEncoder(name, type);
    if (!codec) {
        error = std::string(what) + ": no " + (type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound") + " encoder \"" + name + "\"";
        return false;
    }
    if (avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = std::string(what) + ": " + format->long_name + " does not take " + codec->name;
        return false;
    }
    if (type != AVMEDIA_TYPE_VIDEO) return true;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    bool ok = c && av_Configure(c, codec, t, error);
    // a preset is known to be good only once the encoder opens with it
    if (ok && !t.preset.empty()) {
        c->width = c->height = kCheckSide;
        c->pix_fmt = av_PixelFormat(codec);
        c->time_base = kTickBase;
        c->thread_count = 1;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            error = std::string("--preset: ") + codec->name + " has no preset \"" + t.preset + "\"";
            ok = false;
        }
    }
    avcodec_free_context(&c);
    return ok;
}
}  // namespace

struct AvWriter {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;      // null when the codec takes the player's sound as it is
    AVAudioFifo* fifo = nullptr;
    int soundFrame = 0;             // samples per sound frame
    int64_t soundPts = 0;           // samples sent to the sound encoder
    AVRational videoBase{};
    std::map<int64_t, int64_t> durations;   // each picture's duration by its time, for its packet
    int64_t lastDuration = 0;               // the last picture's, which a GIF gives by an option
    // GIF: the picture waiting to know whether it lasts long enough to be shown
    std::vector<uint8_t> pending;
    int64_t pendingStart = -1, lastEnd = 0;
    uint64_t leftOut = 0;
    uint32_t width = 0, height = 0;
    bool headerWritten = false;
    // GIF: the colours of a picture with more than 256, and their lookups
    Palette8 palette;
    Quantiser quantiser;
    std::vector<uint8_t> indexes;
};

void AvWriterDelete::operator()(AvWriter* w) const {
    if (!w) return;
    if (w->format) {
        if (w->format->pb) avio_closep(&w->format->pb);
        avformat_free_context(w->format);
    }
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    av_frame_free(&w->picture);
    av_frame_free(&w->sound);
    av_packet_free(&w->packet);
    sws_freeContext(w->sws);
    swr_free(&w->swr);
    if (w->fifo) av_audio_fifo_free(w->fifo);
    delete w;
}

bool av_Defaults(const std::string& extension, AvTarget& target) {
    std::string ext = extension;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    for (const Preset& p : kPresets)
        if (ext == p.extension) {
            target.format = p.format;
            target.videoCodec = p.video;
            target.audioCodec = p.audio;
            target.crf = p.crf;
            target.preset = p.preset;
            target.audioBitrate = p.audioBitrate;
            return true;
        }
    return false;
}

bool av_Check(const AvTarget& t, std::string& error) {
    // the libraries' own chatter (encoder statistics, processor features) is not the user's
    // business; their errors are
    av_log_set_level(AV_LOG_ERROR);
    const AVOutputFormat* format = av_guess_format(t.format.c_str(), nullptr, nullptr);
    if (!format) {
        error = "no container \"" + t.format + "\"";
        return false;
    }
    if (!av_CheckCodec(format, t.videoCodec, AVMEDIA_TYPE_VIDEO, t, error)) return false;
    if (t.audioCodec.empty() || t.audioCodec == "none") return true;
    return av_CheckCodec(format, t.audioCodec, AVMEDIA_TYPE_AUDIO, t, error);
}

uint32_t av_SoundRate(const AvTarget& t) {
    const AVCodec* codec = av_FindEncoder(t.audioCodec, AVMEDIA_TYPE_AUDIO);
    return codec ? av_RateFor(codec) : kConvertSoundRate;
}

namespace {
bool av_Fail(std::string& error, const std::string& what, int code) {
    error = what + ": " + av_Text(code);
    return false;
}

bool av_OpenVideo(AvWriter& w, const AvTarget& t, const AvPictures& p, std::string& error) {
    const AVCodec* codec = av_FindEncoder(t.videoCodec, AVMEDIA_TYPE_VIDEO);
    AVCodecContext* c = w.video = avcodec_alloc_context3(codec);
    if (!c) return av_Fail(error, "cannot set up the picture encoder", AVERROR(ENOMEM));
    c->width = int(p.width);
    c->height = int(p.height);
    c->pix_fmt = av_PixelFormat(codec);
    c->time_base = codec->id == AV_CODEC_ID_GIF ? kGifBase : kTickBase;
    w.videoBase = c->time_base;
    if (p.meanRate > 0) c->framerate = av_d2q(p.meanRate, 1 << 20);
    c->sample_aspect_ratio = {1, 1};
    c->thread_count = t.threads;
    if (codec->id == AV_CODEC_ID_FFV1) c->level = 3;   // slices, so that it codes on several threads
    const bool yuv = !(av_pix_fmt_desc_get(c->pix_fmt)->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    const bool hd = p.height >= kHdRows;
    if (yuv) {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    }
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!av_Configure(c, codec, t, error)) return false;
    if (int r = avcodec_open2(c, codec, nullptr); r < 0) return av_Fail(error, std::string("cannot open ") + codec->name, r);
    w.videoStream = avformat_new_stream(w.format, nullptr);
    if (!w.videoStream) return av_Fail(error, "cannot add the picture stream", AVERROR(ENOMEM));
    avcodec_parameters_from_context(w.videoStream->codecpar, c);
    w.videoStream->time_base = c->time_base;
    if (p.interval) w.videoStream->avg_frame_rate = w.videoStream->r_frame_rate = {kUnitsPerSecond, int(p.interval)};
    w.picture = av_frame_alloc();
    if (!w.picture) return av_Fail(error, "cannot make a picture", AVERROR(ENOMEM));
    w.picture->format = c->pix_fmt;
    w.picture->width = c->width;
    w.picture->height = c->height;
    if (int r = av_frame_get_buffer(w.picture, 0); r < 0) return av_Fail(error, "cannot make a picture", r);
    if (c->pix_fmt != AV_PIX_FMT_PAL8) {
        w.sws = sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height, c->pix_fmt,
                               SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!w.sws) {
            error = std::string("cannot convert RGB into ") + av_get_pix_fmt_name(c->pix_fmt);
            return false;
        }
        if (yuv) {
            const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
            const int* to = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
            sws_setColorspaceDetails(w.sws, rgb, 1, to, 0, 0, 1 << 16, 1 << 16);
        }
    }
    return true;
}

bool av_OpenAudio(AvWriter& w, const AvTarget& t, std::string& error) {
    const AVCodec* codec = av_FindEncoder(t.audioCodec, AVMEDIA_TYPE_AUDIO);
    AVCodecContext* c = w.audio = avcodec_alloc_context3(codec);
    if (!c) return av_Fail(error, "cannot set up the sound encoder", AVERROR(ENOMEM));
    c->sample_fmt = av_SampleFormat(codec);
    c->sample_rate = int(av_RateFor(codec));
    av_channel_layout_default(&c->ch_layout, int(kConvertSoundChannels));
    c->time_base = {1, c->sample_rate};
    if (t.audioBitrate > 0 && av_Lossy(codec)) c->bit_rate = t.audioBitrate;
    c->thread_count = t.threads;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(c, codec, nullptr); r < 0) return av_Fail(error, std::string("cannot open ") + codec->name, r);
    w.audioStream = avformat_new_stream(w.format, nullptr);
    if (!w.audioStream) return av_Fail(error, "cannot add the sound stream", AVERROR(ENOMEM));
    avcodec_parameters_from_context(w.audioStream->codecpar, c);
    w.audioStream->time_base = c->time_base;
    w.soundFrame = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0 ? kVariableFrameSamples
                                                                                                   : c->frame_size;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const bool asIs = c->sample_fmt == AV_SAMPLE_FMT_S16 && c->sample_rate == int(kConvertSoundRate) &&
                      av_channel_layout_compare(&c->ch_layout, &stereo) == 0;
    if (!asIs) {
        int r = swr_alloc_set_opts2(&w.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                                    int(kConvertSoundRate), 0, nullptr);
        if (r >= 0) r = swr_init(w.swr);
        if (r < 0) return av_Fail(error, "cannot set up the sound's conversion", r);
    }
    w.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, w.soundFrame);
    w.sound = av_frame_alloc();
    if (!w.fifo || !w.sound) return av_Fail(error, "cannot set up the sound", AVERROR(ENOMEM));
    return true;
}

// hands what the encoder has ready to the container
bool av_Drain(AvWriter& w, AVCodecContext* c, AVStream* st, std::string& error) {
    for (;;) {
        int r = avcodec_receive_packet(c, w.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return av_Fail(error, "the encoder failed", r);
        if (c == w.video) {
            // every packet carries its picture's duration: MP4 otherwise loses the last one
            auto d = w.durations.find(w.packet->pts);
            if (d != w.durations.end()) {
                w.packet->duration = d->second;
                w.durations.erase(d);
            }
        } else if (w.packet->duration <= 0) {
            w.packet->duration = w.soundFrame;
        }
        w.packet->stream_index = st->index;
        av_packet_rescale_ts(w.packet, c->time_base, st->time_base);
        r = av_interleaved_write_frame(w.format, w.packet);
        if (r < 0) return av_Fail(error, "cannot write the output", r);
    }
}

bool av_Send(AvWriter& w, AVCodecContext* c, AVStream* st, const AVFrame* frame, std::string& error) {
    int r = avcodec_send_frame(c, frame);
    if (r < 0 && r != AVERROR_EOF) return av_Fail(error, "the encoder refused a frame", r);
    return av_Drain(w, c, st, error);
}

// sends the sound frames the buffer holds in full; with all, the rest too
bool av_SendSound(AvWriter& w, bool all, std::string& error) {
    while (av_audio_fifo_size(w.fifo) >= w.soundFrame || (all && av_audio_fifo_size(w.fifo) > 0)) {
        const int n = std::min(w.soundFrame, av_audio_fifo_size(w.fifo));
        av_frame_unref(w.sound);
        w.sound->nb_samples = n;
        w.sound->format = w.audio->sample_fmt;
        w.sound->sample_rate = w.audio->sample_rate;
        av_channel_layout_copy(&w.sound->ch_layout, &w.audio->ch_layout);
        if (int r = av_frame_get_buffer(w.sound, 0); r < 0) return av_Fail(error, "cannot make a sound frame", r);
        av_audio_fifo_read(w.fifo, reinterpret_cast<void**>(w.sound->data), n);
        w.sound->pts = w.soundPts;
        w.soundPts += n;
        if (!av_Send(w, w.audio, w.audioStream, w.sound, error)) return false;
    }
    return true;
}

// puts converted sound into the buffer: the player's samples, or with none what the resampler holds
bool av_Convert(AvWriter& w, const uint8_t* pcm, int samples, std::string& error) {
    if (!w.swr) {
        void* planes[1] = {const_cast<uint8_t*>(pcm)};
        if (samples > 0 && av_audio_fifo_write(w.fifo, planes, samples) < samples)
            return av_Fail(error, "cannot keep the sound", AVERROR(ENOMEM));
        return true;
    }
    const int room = swr_get_out_samples(w.swr, samples);
    if (room <= 0) return true;
    uint8_t** planes = nullptr;
    int r = av_samples_alloc_array_and_samples(&planes, nullptr, w.audio->ch_layout.nb_channels, room,
                                               w.audio->sample_fmt, 0);
    if (r < 0) return av_Fail(error, "cannot convert the sound", r);
    const uint8_t* in[1] = {pcm};
    int got = swr_convert(w.swr, planes, room, pcm ? in : nullptr, samples);
    bool ok = got >= 0 && av_audio_fifo_write(w.fifo, reinterpret_cast<void**>(planes), got) >= got;
    av_freep(&planes[0]);
    av_freep(&planes);
    if (!ok) return av_Fail(error, "cannot convert the sound", got < 0 ? got : AVERROR(ENOMEM));
    return true;
}

// a GIF's picture: its own colours when it has at most 256, else the encoder's palette for it
void av_Quantise(AvWriter& w, const uint8_t* rgb) {
    const uint32_t pixels = w.width * w.height;
    AVFrame* f = w.picture;
    uint32_t* entries = reinterpret_cast<uint32_t*>(f->data[1]);
    std::unordered_map<uint32_t, uint8_t> colours;
    bool few = true;
    w.indexes.resize(pixels);
    for (uint32_t i = 0; i < pixels && few; ++i) {
        const uint32_t c = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
        auto at = colours.find(c);
        if (at == colours.end()) {
            if (colours.size() == size_t(kGifColours)) {
                few = false;
                break;
            }
            at = colours.emplace(c, uint8_t(colours.size())).first;
            entries[at->second] = 0xFF000000u | c;
        }
        w.indexes[i] = at->second;
    }
    if (few) {
        for (size_t i = colours.size(); i < size_t(kGifColours); ++i) entries[i] = 0xFF000000u;
    } else {
        ColourHistogram h;
        palette_ClearHistogram(h);
        palette_AddPicture(h, rgb, pixels);
        palette_Build(h, w.palette);
        palette_ResetQuantiser(w.quantiser);
        palette_Map(w.palette, w.quantiser, rgb, w.width, w.height, false, w.indexes.data());
        for (int i = 0; i < kGifColours; ++i) {
            const uint8_t* e = w.palette.rgb + 3 * i;
            entries[i] = 0xFF000000u | (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
        }
    }
    for (uint32_t y = 0; y < w.height; ++y)
        std::memcpy(f->data[0] + size_t(y) * f->linesize[0], w.indexes.data() + size_t(y) * w.width, w.width);
}
}  // namespace

AvWriterPtr av_Open(const std::string& path, const AvTarget& t, const AvPictures& p, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);
    AvWriterPtr w(new AvWriter);
    w->width = p.width;
    w->height = p.height;
    int r = avformat_alloc_output_context2(&w->format, nullptr, t.format.c_str(), nullptr);
    if (r < 0 || !w->format) {
        av_Fail(error, "no container " + t.format, r < 0 ? r : AVERROR_MUXER_NOT_FOUND);
        return nullptr;
    }
    w->packet = av_packet_alloc();
    if (!w->packet) {
        av_Fail(error, "cannot set up the output", AVERROR(ENOMEM));
        return nullptr;
    }
    if (!av_OpenVideo(*w, t, p, error)) return nullptr;
    if (p.sound && !t.audioCodec.empty() && t.audioCodec != "none" && !av_OpenAudio(*w, t, error)) return nullptr;
    // "file:" so that a name with a colon is never taken for another protocol; the muxer reads the
    // file back by this name (an MP4's index is moved to its front)
    const std::string url = "file:" + path;
    w->format->url = av_strdup(url.c_str());
    if ((r = avio_open(&w->format->pb, url.c_str(), AVIO_FLAG_WRITE)) < 0) {
        av_Fail(error, "cannot write " + path, r);
        return nullptr;
    }
    // Matroska keeps Opus's priming as a codec delay of its own: the pictures stay at 0 instead of
    // all the streams being moved by it
    if (t.format == "matroska" || t.format == "webm") w->format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* options = nullptr;
    // an MP4 that a browser can play while it loads
    if (t.format == "mp4" || t.format == "mov") av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(w->format, &options);
    av_dict_free(&options);
    if (r < 0) {
        av_Fail(error, "cannot write the output's header", r);
        return nullptr;
    }
    w->headerWritten = true;
    return w;
}

namespace {
// codes one picture from start to end in the encoder's time base
bool av_Picture(AvWriter& w, const uint8_t* rgb, int64_t pts, int64_t end, std::string& error) {
    AVFrame* f = w.picture;
    if (int r = av_frame_make_writable(f); r < 0) return av_Fail(error, "cannot make a picture", r);
    if (w.video->pix_fmt == AV_PIX_FMT_PAL8) {
        av_Quantise(w, rgb);
    } else {
        const uint8_t* planes[1] = {rgb};
        const int strides[1] = {int(w.width * 3)};
        sws_scale(w.sws, planes, strides, 0, int(w.height), f->data, f->linesize);
    }
    f->pts = pts;
    w.lastDuration = w.durations[pts] = end - pts;
    return av_Send(w, w.video, w.videoStream, f, error);
}
}  // namespace

bool av_WriteVideo(AvWriter& w, const uint8_t* rgb, int64_t start, int64_t end, std::string& error) {
    const int64_t pts = av_rescale_q(start, kTickBase, w.videoBase);
    w.lastEnd = av_rescale_q(end, kTickBase, w.videoBase);
    if (w.video->codec_id != AV_CODEC_ID_GIF) return av_Picture(w, rgb, pts, w.lastEnd, error);
    // GIF delays are whole hundredths and readers take less than two for a tenth: a picture that
    // would be shown for less gives way to the next one, which takes its start, so that the
    // pictures keep the file's time
    const size_t bytes = size_t(w.width) * w.height * 3;
    if (w.pendingStart >= 0 && pts - w.pendingStart >= kGifLeastDelay) {
        if (!av_Picture(w, w.pending.data(), w.pendingStart, pts, error)) return false;
        w.pendingStart = -1;
    }
    if (w.pendingStart >= 0) ++w.leftOut;
    else w.pendingStart = pts;
    w.pending.assign(rgb, rgb + bytes);
    return true;
}

uint64_t av_PicturesLeftOut(const AvWriter& w) { return w.leftOut; }

bool av_WriteSound(AvWriter& w, const uint8_t* pcm, size_t bytes, std::string& error) {
    if (!w.audio || bytes == 0) return true;
    return av_Convert(w, pcm, int(bytes / kConvertSoundFrameBytes), error) && av_SendSound(w, false, error);
}

bool av_Finish(AvWriter& w, std::string& error) {
    if (w.pendingStart >= 0 &&
        !av_Picture(w, w.pending.data(), w.pendingStart, std::max(w.lastEnd, w.pendingStart + kGifLeastDelay), error))
        return false;
    if (w.audio) {
        if (w.swr && !av_Convert(w, nullptr, 0, error)) return false;
        if (!av_SendSound(w, true, error) || !av_Send(w, w.audio, w.audioStream, nullptr, error)) return false;
    }
    if (!av_Send(w, w.video, w.videoStream, nullptr, error)) return false;
    // a GIF's muxer holds each picture until the next one gives its delay; the last one's is this
    if (w.video->codec_id == AV_CODEC_ID_GIF) av_opt_set_int(w.format->priv_data, "final_delay", w.lastDuration, 0);
    if (int r = av_write_trailer(w.format); r < 0) return av_Fail(error, "cannot finish the output", r);
    if (int r = avio_closep(&w.format->pb); r < 0) return av_Fail(error, "cannot finish the output", r);
    return true;
}

bool av_ScaleSmooth(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* out, uint32_t outWidth,
                    uint32_t outHeight) {
    SwsContext* sws = sws_getContext(int(width), int(height), AV_PIX_FMT_RGB24, int(outWidth), int(outHeight),
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) return false;
    const uint8_t* in[1] = {rgb};
    const int inStride[1] = {int(width * 3)};
    uint8_t* to[1] = {out};
    const int toStride[1] = {int(outWidth * 3)};
    sws_scale(sws, in, inStride, 0, int(height), to, toStride);
    sws_freeContext(sws);
    return true;
}
