// Video files as the encoder's source, through libavformat, libavcodec, libswscale and
// libswresample: the main picture stream at its own frame rate (pictures picked by their times,
// so that a stream of uneven times gives one picture per frame time) and the main sound stream.
#include "encode/encode_source.h"

#include "encode/encode_sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The limit holds for each side, so the largest picture as RGBA takes 16384 * 16384 * 4 bytes, 1
// GiB, and its row stride of 65536 bytes still fits an int.
constexpr uint32_t kMaxSide = 16384;
constexpr int kMaxRatePart = 1000000;
constexpr AVRational kFallbackRate = {25, 1};   // a stream that gives no rate at all

std::string av_Why(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof text);
    return text;
}

// the matrix a stream is tagged with; untagged and SD tags are BT.601, as the Y4M reader takes them
int av_Matrix(AVColorSpace space, const SourceHints& hints) {
    // A matrix given in the hints wins over whatever the stream is tagged with.
    if (hints.haveMatrix) return hints.matrix == ColourMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

bool av_FullRange(const AVFrame* f) {
    const AVPixelFormat p = AVPixelFormat(f->format);
    // The YUVJ formats are full range by definition, so they count even when the frame's range
    // field says nothing.
    return f->color_range == AVCOL_RANGE_JPEG || p == AV_PIX_FMT_YUVJ420P || p == AV_PIX_FMT_YUVJ422P ||
           p == AV_PIX_FMT_YUVJ444P || p == AV_PIX_FMT_YUVJ440P || p == AV_PIX_FMT_YUVJ411P;
}

// one stream of a file, opened for decoding
struct AvInput {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false;   // the decoder has given its last frame

    // These calls accept null pointers, so an input whose Open stopped halfway is released the
    // same way as a complete one.
    ~AvInput() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    // false with why; a file without such a stream gives false with error empty
    bool Open(const std::string& path, AVMediaType type, std::string& error) {
        av_log_set_level(AV_LOG_ERROR);
        if (int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr); r < 0) {
            error = "cannot read " + path + ": " + av_Why(r);
            return false;
        }
        if (int r = avformat_find_stream_info(format, nullptr); r < 0) {
            error = "cannot read " + path + ": " + av_Why(r);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
        // The empty error is the signal that the file merely lacks this kind of stream:
        // AvSource::Open turns it into a message, while Sound passes it on as "no sound".
        if (stream == AVERROR_STREAM_NOT_FOUND) return false;
        if (stream < 0 || !decoder) {
            error = path + ": no decoder for its " + (type == AVMEDIA_TYPE_VIDEO ? "pictures" : "sound");
            return false;
        }
        // The demuxer can then drop the packets of the other streams early; Next still checks the
        // stream index of what it gets.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) {
            error = "not enough memory for " + path;
            return false;
        }
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        // The decoder needs the unit of the packet times to work out frame times; the codec
        // parameters copied above do not carry it.
        codec->pkt_timebase = format->streams[stream]->time_base;
        if (int r = avcodec_open2(codec, decoder, nullptr); r < 0) {
            error = path + ": cannot decode its " + (type == AVMEDIA_TYPE_VIDEO ? "pictures: " : "sound: ") + av_Why(r);
            return false;
        }
        return true;
    }
    // the next decoded frame into frame; false at the end (error empty) or on a failure
    bool Next(std::string& error) {
        for (;;) {
            // The decoder is asked for a frame before it is fed, because one packet can yield
            // several frames and some frames come out late. Only EAGAIN, which means that it wants
            // more input, leads on to reading a packet.
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) return true;
            if (r == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                error = "the stream cannot be decoded: " + av_Why(r);
                return false;
            }
            r = av_read_frame(format, packet);
            if (r == AVERROR_EOF) {
                // At the end of the file a null packet puts the decoder into draining: the
                // following rounds hand out the frames it still holds, until it answers
                // AVERROR_EOF and drained is set.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (r < 0) {
                error = "cannot read the file: " + av_Why(r);
                return false;
            }
            if (packet->stream_index == stream) {
                // a damaged packet is skipped, as players skip it
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }
    // a frame's time in seconds
    double Seconds(const AVFrame* f) const {
        // Times count in units of the stream's time base: 3003 at 1/90000 is about 0.0334 s. The
        // result -1 stands for a frame without a time, and callers test for a negative value.
        const int64_t t = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return t == AV_NOPTS_VALUE ? -1 : t * av_q2d(format->streams[stream]->time_base);
    }
};

// Keeps two decoded pictures, shown_ and ahead_, so that Next can tell when the current one is
// superseded before giving it. Open must succeed first: it fills both and sets start_, the time
// from which pictures and sound are counted. Next turns its frame number into a time, moves the
// pair forward through Fetch as far as that time, and converts shown_ to RGB. Sound decodes
// through an input of its own, so it does not disturb the place of the pictures.
class AvSource : public FrameSource {
public:
    AvSource(std::string path, const SourceHints& hints) : path_(std::move(path)), hints_(hints) {}
    ~AvSource() override {
        sws_freeContext(sws_);
        av_frame_free(&shown_);
        av_frame_free(&ahead_);
    }

    bool Open(std::string& error) {
        if (!in_.Open(path_, AVMEDIA_TYPE_VIDEO, error)) {
            if (error.empty()) error = path_ + " has no pictures";
            return false;
        }
        const AVStream* st = in_.format->streams[in_.stream];
        width = uint32_t(in_.codec->width);
        height = uint32_t(in_.codec->height);
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
            error = path_ + ": unusable picture size";
            return false;
        }
        // The average rate comes first, then the stream's base rate, then the fallback; a rate
        // with a zero or negative part is passed over, so the division for rate_ below is by a
        // positive number.
        AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                          : st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 ? st->r_frame_rate
                                                                                 : kFallbackRate;
        int num = 0, den = 0;
        // Keeps both parts of the fraction at or below kMaxRatePart, approximating where needed;
        // 30000/1001 fits and stays exact.
        av_reduce(&num, &den, rate.num, rate.den, kMaxRatePart);
        rateNum = uint32_t(num);
        rateDen = uint32_t(den);
        rate_ = double(num) / den;
        // The stream's own duration is preferred to the container's, which is in AV_TIME_BASE
        // units. With neither, seconds is 0 and count becomes 0, meaning unknown. The count is an
        // estimate, 10 s at 30000/1001 giving 300, and Next does not rely on it to find the end.
        const double seconds = st->duration != AV_NOPTS_VALUE ? st->duration * av_q2d(st->time_base)
                               : in_.format->duration > 0    ? in_.format->duration / double(AV_TIME_BASE)
                                                             : 0;
        count = uint64_t(std::llround(seconds * rate_));
        shown_ = av_frame_alloc();
        ahead_ = av_frame_alloc();
        if (!shown_ || !ahead_) {
            error = "not enough memory for " + path_;
            return false;
        }
        // the first picture is decoded now: its time is where the sound starts too
        if (!Fetch(shown_, error)) {
            if (error.empty()) error = path_ + " gives no pictures";
            return false;
        }
        start_ = in_.Seconds(shown_);
        if (start_ < 0) start_ = 0;
        // A file of a single picture has nothing to look ahead to: Fetch then returns false with
        // error empty, and the source still opens. Only a set error makes Open fail.
        haveAhead_ = Fetch(ahead_, error);
        return error.empty();
    }

    bool Next(Picture& picture, std::string& error) override {
        if (ended_) return false;
        // the picture for frame k is the last one that starts before the middle of its time
        const double at = start_ + (double(next_) + 0.5) / rate_;
        while (haveAhead_ && Time(ahead_) <= at) {
            // After the swap ahead_ holds the outdated picture, which Fetch releases and replaces.
            std::swap(shown_, ahead_);
            haveAhead_ = Fetch(ahead_, error);
            if (!error.empty()) return false;
        }
        // past the last picture's end, the stream is over
        if (!haveAhead_) {
            const double duration = shown_->pkt_duration > 0
                                        ? shown_->pkt_duration * av_q2d(in_.format->streams[in_.stream]->time_base)
                                        : 1 / rate_;
            // This asks whether the middle of the frame's time lies at or past the last picture's
            // end. With 25 per second and a last picture at 0.36 s lasting 0.04 s, the end is
            // 0.40: frame 9, middle 0.38, is still given, and frame 10, middle 0.42, ends the
            // stream.
            if (double(next_) / rate_ + start_ >= Time(shown_) + duration - 0.5 / rate_) {
                ended_ = true;
                return false;
            }
        }
        ++next_;
        return Convert(shown_, picture, error);
    }

    bool Rewind(std::string& error) override {
        // a second pass opens the file again
        AvSource again(path_, hints_);
        if (!again.Open(error)) return false;
        // The members are swapped one by one because AvInput has a destructor but no move:
        // swapping whole structs would copy the pointers, and the temporary would free them while
        // still in use.
        std::swap(in_.format, again.in_.format);
        std::swap(in_.codec, again.in_.codec);
        std::swap(in_.packet, again.in_.packet);
        std::swap(in_.frame, again.in_.frame);
        std::swap(in_.stream, again.in_.stream);
        std::swap(in_.drained, again.in_.drained);
        std::swap(shown_, again.shown_);
        std::swap(ahead_, again.ahead_);
        haveAhead_ = again.haveAhead_;
        start_ = again.start_;
        next_ = 0;
        ended_ = false;
        return true;
    }

    bool Sound(uint32_t rate, bool stereo, SoundTrack& track, std::string& error) override {
        // Opening the path a second time gives the sound its own demuxer and decoder. start_ must
        // already be known, so the source has to be open.
        AvInput a;
        if (!a.Open(path_, AVMEDIA_TYPE_AUDIO, error)) return false;
        const uint32_t outRate = rate ? rate : sound_RateFor(uint32_t(std::max(1, a.codec->sample_rate)));
        const int channels = stereo ? 2 : 1;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        sound_StartSamples(track, outRate, stereo);
        SwrContext* swr = nullptr;
        int64_t skip = 0;   // samples of a sound that starts before the first picture, left out
        bool ok = true;
        std::string why;
        while (ok && a.Next(why)) {
            // The resampler is made from the first decoded frame, whose layout, sample format and
            // rate are those actually delivered.
            if (!swr) {
                int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, int(outRate), &a.frame->ch_layout,
                                            AVSampleFormat(a.frame->format), a.frame->sample_rate, 0, nullptr);
                if (r >= 0) r = swr_init(swr);
                if (r < 0) {
                    error = path_ + ": cannot convert its sound: " + av_Why(r);
                    swr_free(&swr);
                    return false;
                }
                // the sound from the first picture's time on: silence before a sound that starts later
                const double first = a.Seconds(a.frame);
                // The offset is in output samples. With start_ 0.5 and an output rate of 44100,
                // sound beginning at 0.52 s gives 882, so that much silence goes first; sound
                // beginning at 0.48 s gives -882, and skip becomes 882. Sound without a time is
                // taken to start together with the pictures.
                const int64_t offset = first < 0 ? 0 : std::llround((first - start_) * outRate);
                if (offset > 0) {
                    const std::vector<float> silence(size_t(offset), 0.0f);
                    const float* planes[2] = {silence.data(), silence.data()};
                    sound_AppendSamples(track, planes, silence.size());
                }
                skip = std::max<int64_t>(0, -offset);
            }
            ok = Resample(swr, const_cast<const uint8_t**>(a.frame->extended_data), a.frame->nb_samples, track, skip);
        }
        // The resampler holds back some samples for its filter; a call without input fetches them,
        // or the track would lose its tail. If no frame was decoded there is no resampler to
        // empty.
        if (swr && ok) ok = Resample(swr, nullptr, 0, track, skip);
        swr_free(&swr);
        // Next returns false both at the end and on a failure, and only why tells them apart.
        if (!ok || !why.empty()) {
            error = path_ + ": " + (why.empty() ? "cannot convert its sound" : why);
            return false;
        }
        return true;
    }

private:
    double Time(const AVFrame* f) const { return std::max(in_.Seconds(f), start_); }

    bool Fetch(AVFrame* into, std::string& error) {
        // Once the decoder is drained it is not asked again, so repeated calls at the end are
        // harmless and leave error empty.
        if (in_.drained || !in_.Next(error)) return false;
        av_frame_unref(into);
        // The reference is moved, not the pixels, and in_.frame is left blank for the next decode.
        av_frame_move_ref(into, in_.frame);
        return true;
    }

    // resamples count samples (none: what the resampler holds) onto the track, leaving out the
    // first skip of them
    static bool Resample(SwrContext* swr, const uint8_t** in, int count, SoundTrack& track, int64_t& skip) {
        // This is an upper bound on the output, used to size the buffers; swr_convert returns the
        // number really written.
        const int room = swr_get_out_samples(swr, count);
        if (room <= 0) return true;
        std::vector<float> planes[2];
        uint8_t* to[2] = {};
        for (int ch = 0; ch < (track.stereo ? 2 : 1); ++ch) {
            planes[ch].resize(size_t(room));
            to[ch] = reinterpret_cast<uint8_t*>(planes[ch].data());
        }
        const int got = swr_convert(swr, to, room, in, count);
        if (got < 0) return false;
        // What is to be left out can span several calls: with skip 1500 and 1024 samples
        // converted, all 1024 go and 476 remain for the next call, which drops its first 476.
        const int64_t left = std::min<int64_t>(skip, got);
        skip -= left;
        const float* from[2] = {planes[0].data() + left, track.stereo ? planes[1].data() + left : nullptr};
        sound_AppendSamples(track, from, size_t(got - left));
        return true;
    }

    // the decoded picture as RGB, in the colour form it is tagged with; transparent pixels on black
    bool Convert(const AVFrame* f, Picture& picture, std::string& error) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        const bool alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
        const AVPixelFormat to = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        // The converter is kept between pictures and rebuilt when the frame's format, size or
        // colour tags change, as they can in mid-stream. Its output size stays that of the opened
        // stream, so every picture given has one size.
        if (!sws_ || f->format != swsFormat_ || f->width != swsWidth_ || f->height != swsHeight_ ||
            f->colorspace != swsSpace_ || f->color_range != swsRange_) {
            sws_freeContext(sws_);
            sws_ = sws_getContext(f->width, f->height, AVPixelFormat(f->format), int(width), int(height), to,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            if (!sws_) {
                error = path_ + ": cannot convert pictures of " + (desc ? desc->name : "this form") + " to RGB";
                return false;
            }
            const int* matrix = sws_getCoefficients(av_Matrix(f->colorspace, hints_));
            // The output is full-range RGB; brightness 0 with contrast and saturation of 1 << 16,
            // which is 1.0 in 16.16 fixed point, leaves the picture unadjusted.
            sws_setColorspaceDetails(sws_, matrix, av_FullRange(f) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                     1 << 16, 1 << 16);
            swsFormat_ = f->format;
            swsWidth_ = f->width;
            swsHeight_ = f->height;
            swsSpace_ = f->colorspace;
            swsRange_ = f->color_range;
        }
        picture.width = width;
        picture.height = height;
        const int bytes = alpha ? 4 : 3;
        // Opaque pictures are written straight into the caller's buffer; those with alpha go
        // through rgba_, which is reused from picture to picture.
        std::vector<uint8_t>& out = alpha ? rgba_ : picture.rgb;
        out.resize(size_t(width) * height * bytes);
        uint8_t* planes[1] = {out.data()};
        const int strides[1] = {int(width) * bytes};
        sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides);
        if (alpha) {
            picture.rgb.resize(size_t(width) * height * 3);
            // Blending on black leaves colour * alpha / 255, rounded by the added 127: 200 at
            // alpha 128 gives 25727 / 255 = 100, and at alpha 255 it stays 200.
            for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
                for (int c = 0; c < 3; ++c) picture.rgb[i * 3 + c] = uint8_t((rgba_[i * 4 + c] * rgba_[i * 4 + 3] + 127) / 255);
        }
        return true;
    }

    std::string path_;
    SourceHints hints_;
    AvInput in_;
    AVFrame* shown_ = nullptr;   // the picture of the frame last given
    AVFrame* ahead_ = nullptr;   // the next decoded picture
    bool haveAhead_ = false, ended_ = false;
    double rate_ = 25, start_ = 0;
    uint64_t next_ = 0;          // the frame to give next
    SwsContext* sws_ = nullptr;
    // These describe the frame form sws_ was built for; the format -1 matches no real frame.
    int swsFormat_ = -1, swsWidth_ = 0, swsHeight_ = 0;
    AVColorSpace swsSpace_ = AVCOL_SPC_UNSPECIFIED;
    AVColorRange swsRange_ = AVCOL_RANGE_UNSPECIFIED;
    std::vector<uint8_t> rgba_;
};
}  // namespace

std::unique_ptr<FrameSource> source_OpenAv(const std::string& path, const SourceHints& hints, std::string& error) {
    auto source = std::make_unique<AvSource>(path, hints);
    // On failure the unique_ptr destroys the half-opened source, which releases what it had
    // acquired.
    if (!source->Open(error)) return nullptr;
    return source;
}
