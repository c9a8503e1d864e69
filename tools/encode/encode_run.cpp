// The encoder's pipeline.
#include "encode/encode_run.h"

#include "encode/encode_demo.h"
#include "encode/encode_frame24.h"
#include "encode/encode_frame8.h"
#include "encode/encode_palette.h"
#include "encode/encode_rate.h"
#include "encode/encode_scale.h"
#include "encode/encode_sound.h"
#include "encode/encode_source.h"
#include "encode/encode_zmx.h"
#include "files/output.h"
#include "memory/memory.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "format/sound_record.h"
#include "video/decode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace {
constexpr uint32_t kDefaultInterval = 8;       // 15 frames a second
constexpr double kPlaybackUnits = 120.0;
constexpr uint32_t kMaxInterval = 1200;        // ten seconds a frame
constexpr uint32_t kDefaultToneRate = 22050;
constexpr double kSceneRatio = 2.0;            // a picture this much worse served by the palette...
constexpr double kSceneMargin = 3.0;           // ...and by this much (squared error per pixel) is a new scene
constexpr uint32_t kRawBlock8 = 18, kRawBlock24 = 54;
constexpr uint32_t kVerifyDepth = 32;          // the 24-bit decoder's output form used for the figures
constexpr uint64_t kArenaMargin = 65536;       // of the player's arena, for its other chunks and their alignment
constexpr double kCapStartLambda = 64;         // a frame too large for the player is coded again from here...
constexpr double kCapGoal = 0.95;              // ...aiming at this share of the room...
constexpr double kCapNear = 0.8;               // ...until it fits and takes at least this share
constexpr double kCapExponent = 1.4;           // lambda's step for a frame off its aim, as the rate control's
constexpr double kCapStep = 8;                 // the largest step
constexpr int kCapTrials = 12;

struct Run {
    Run(const EncodeOptions& options, EncodeFigures& figures) : o(options), f(figures) {}
    const EncodeOptions& o;
    EncodeFigures& f;
    std::unique_ptr<FrameSource> source;
    SoundTrack sound;
    bool hasSound = false;
    ZmxOut out;
    Picture picture, padded;
    uint32_t pictureWidth = 0, pictureHeight = 0;   // as coded before the padding: the source's, or scaled
    // 8-bit
    Palette8 palette;
    Quantiser quantiser;
    double baseline = 0;   // squared error per pixel of the scene's first picture
    bool havePalette = false;
    std::vector<uint8_t> indexes;
    Frame8Coder coder8;
    // 24-bit
    Frame24Coder coder24;
    // the size target, and the coder's state before a frame that may be coded again
    RateControl rate;
    Frame8Coder saved8;
    Frame24Coder saved24;
    bool saidFloor = false;   // the size target was found out of reach
    // the largest frame chunk the player's arena holds beside this picture's frame buffer, and the
    // most a frame can take (every block raw)
    size_t chunkRoom = SIZE_MAX, rawFrameBytes = 0;
    // the player's decoders, fed the same streams
    std::vector<uint8_t> decoded;
    AnimDecoderState decoders;   // the player's decoder carries its last kind from frame to frame
    std::vector<uint8_t> stream, payload;
};

// copies the picture into the coded size, repeating the last column and row into the padding
void run_Pad(const Picture& in, Picture& out, uint32_t width, uint32_t height) {
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = in.rgb.data() + size_t(std::min(y, in.height - 1)) * in.width * 3;
        uint8_t* dst = out.rgb.data() + size_t(y) * width * 3;
        std::memcpy(dst, row, size_t(in.width) * 3);
        for (uint32_t x = in.width; x < width; ++x) std::memcpy(dst + x * 3, row + (in.width - 1) * 3, 3);
    }
}

bool run_Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

void run_NewPalette(Run& r, const Picture& picture) {
    ColourHistogram h;
    palette_AddPicture(h, picture.rgb.data(), picture.width * picture.height);
    palette_Build(h, r.palette);
    palette_ResetQuantiser(r.quantiser);
    r.havePalette = true;
}

// an exact palette takes the picture's new colours into unused entries when they fit, so that
// the picture on the screen keeps its colours
bool run_ExtendPalette(Run& r, const Picture& picture) {
    ColourHistogram h;
    palette_AddPicture(h, picture.rgb.data(), picture.width * picture.height);
    std::vector<uint32_t> add;
    for (uint32_t c : h.distinct) {
        bool have = false;
        for (int i = kFirstPictureColour; i <= r.palette.colours && !have; ++i) {
            const uint8_t* e = r.palette.rgb + i * 3;
            have = ((uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2]) == c;
        }
        if (!have) add.push_back(c);
    }
    if (h.distinct.size() > size_t(kPictureColours) || r.palette.colours + add.size() > size_t(kPictureColours))
        return false;
    for (uint32_t c : add) {
        int i = ++r.palette.colours;
        r.palette.rgb[i * 3] = uint8_t(c >> 16);
        r.palette.rgb[i * 3 + 1] = uint8_t(c >> 8);
        r.palette.rgb[i * 3 + 2] = uint8_t(c);
    }
    palette_Finish(r.palette);
    palette_ResetQuantiser(r.quantiser);
    return true;
}

// maps the picture to the palette, changing palette at a new scene; true when the palette changed
bool run_Quantise(Run& r, const Picture& picture) {
    uint32_t pixels = picture.width * picture.height;
    r.indexes.resize(pixels);
    bool changed = false;
    if (!r.havePalette) {
        run_NewPalette(r, picture);
        changed = true;
    }
    uint64_t error = palette_Map(r.palette, r.quantiser, picture.rgb.data(), picture.width, picture.height,
                                 r.o.dither, r.indexes.data());
    if (!changed && r.o.palette == PaletteMode::Scene && error > 0) {
        double mean = double(error) / pixels;
        // an exact palette that cannot take the picture's new colours gives way to one made for
        // them (its baseline of no error would otherwise keep it for the whole scene)
        if (r.palette.exact && run_ExtendPalette(r, picture)) {
            changed = true;
        } else if (r.palette.exact || mean > std::max(r.baseline * kSceneRatio, r.baseline + kSceneMargin)) {
            run_NewPalette(r, picture);
            changed = true;
        }
        if (changed)
            error = palette_Map(r.palette, r.quantiser, picture.rgb.data(), picture.width, picture.height, r.o.dither,
                                r.indexes.data());
    }
    if (changed) r.baseline = double(error) / pixels;
    return changed;
}

// decodes the stream with the player's decoder and measures it against the source picture
void run_Verify(Run& r, bool depth24) {
    EncodeFigures& f = r.f;
    const uint32_t w = f.width, h = f.height;
    const uint8_t* expected = depth24 ? r.coder24.shown.data() : r.coder8.shown.data();
    bool same = true;
    uint64_t frameError = 0;
    if (depth24) {
        anim_DecodeFrame24(r.decoders, r.stream, r.decoded.data(), w, h, DecodeForm{.depth = kVerifyDepth});
    } else {
        anim_DecodeFrame8(r.decoders, r.stream, r.decoded.data(), w, h, palette_NearestInRange(r.palette, 255, 255, 255));
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            uint8_t rgb[3];
            if (depth24) {
                const uint8_t* d = r.decoded.data() + i * 4;   // blue, green, red, unused
                rgb[0] = d[2];
                rgb[1] = d[1];
                rgb[2] = d[0];
                same = same && std::memcmp(rgb, expected + i * 3, 3) == 0;
            } else {
                uint8_t index = r.decoded[i];
                same = same && index == expected[i];
                // the screen shows entry 0 black and 255 white whatever the palette says
                static constexpr uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
                const uint8_t* e = index == 0 ? kBlack : index == 255 ? kWhite : r.palette.rgb + index * 3;
                std::memcpy(rgb, e, 3);
            }
            if (x >= r.pictureWidth || y >= r.pictureHeight) continue;
            const uint8_t* s = r.picture.rgb.data() + (size_t(y) * r.pictureWidth + x) * 3;
            for (int a = 0; a < 3; ++a) {
                int d = int(rgb[a]) - s[a];
                frameError += uint64_t(d * d);
            }
        }
    if (!same) ++f.mismatchedFrames;
    uint64_t frameSamples = uint64_t(r.pictureWidth) * r.pictureHeight * 3;
    double psnr = encode_Psnr(frameError, frameSamples);
    if (f.frames == 0 || psnr < f.worstFramePsnr) f.worstFramePsnr = psnr;
    f.squaredError += frameError;
    f.samples += frameSamples;
}

// How many frames the sound runs ahead of the pictures. The player hands a frame's sound to
// the mixer when the frame is shown, and its sound device mixes a sixth of a second ahead of
// what is heard; sound that arrived only with its own frame would run dry between frames. The
// device's first sixth of a second is mixed before the first record arrives, so the records of
// the lead stay waiting in the mixer's queue for the whole file. They wait in the player's eight
// audio slots beside the record playing and the one being stored: with six waiting, the slot of
// the record still playing is rewritten under it, and every record's end is heard with the bytes
// of a later one. So the lead covers a fifth of a second, but never more than four records (one
// slot to spare for a record that comes late).
uint64_t run_SoundLead(uint32_t interval) {
    constexpr uint32_t kLeadUnits = 24;   // 1/5 s in 1/120 s units
    constexpr uint64_t kMaxLead = 4;
    if (interval == 0) return kMaxLead;
    return std::min<uint64_t>(kMaxLead, (kLeadUnits + interval - 1) / interval);
}

// How the output's frames follow the source's pictures. A source rate that 120 divides gets its
// own interval; any other rate gets the largest interval whose rate is not below it, and each
// frame shows the picture nearest its time, so that pictures come twice now and then (an
// unchanged picture costs almost nothing) and the file lasts as long as the source. A header
// with another interval would stop the sound that is playing, so one section keeps one interval.
struct Timing {
    uint32_t interval = kDefaultInterval;
    uint64_t num = 0, den = 1;   // the source's rate; 0: one picture per frame
};

Timing run_Timing(const EncodeOptions& o, const FrameSource& source) {
    Timing t;
    uint64_t num = o.rateNum ? o.rateNum : source.rateNum, den = o.rateNum ? o.rateDen : source.rateDen;
    if (o.interval) {
        t.interval = o.interval;
        return t;
    }
    if (num == 0) return t;
    uint64_t units = uint64_t(kPlaybackUnits) * den;
    t.interval = uint32_t(std::clamp<uint64_t>(units / num, 1, kMaxInterval));
    if (!source.generated && uint64_t(t.interval) * num != units) {
        t.num = num;
        t.den = den;
    }
    return t;
}

// frames of the output for n pictures of the source
uint64_t run_FramesFor(const Timing& t, uint64_t pictures) {
    if (t.num == 0) return pictures;
    uint64_t units = uint64_t(kPlaybackUnits) * t.den;
    return (2 * pictures * units + t.num * t.interval) / (2 * t.num * t.interval);
}

std::string run_RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// the source's pictures as the output's frames, one picture read ahead to know where it ends
struct Retimer {
    FrameSource* source = nullptr;
    Timing timing;
    Picture current, next;
    uint64_t index = 0;           // of current in the source
    bool started = false, haveNext = false;
    uint64_t emitted = 0;
    uint64_t shown = 0;           // the source index of the last frame given
    EncodeFigures* f = nullptr;

    bool Fetch(std::string& error) {
        haveNext = source->Next(next, error);
        if (!haveNext && error.empty()) f->sourceFrames = index + 1;
        return haveNext || error.empty();
    }
    // the next frame's picture; false at the end (error empty) or on a failure
    bool Frame(Picture& out, std::string& error) {
        if (!started) {
            if (!source->Next(current, error)) return false;
            started = true;
            if (!Fetch(error)) return false;
        }
        const uint64_t k = emitted;
        uint64_t want = k;
        if (timing.num) {
            uint64_t units = uint64_t(kPlaybackUnits) * timing.den;
            want = (2 * k * timing.interval * timing.num + units) / (2 * units);
        }
        while (want > index && haveNext) {
            std::swap(current, next);
            ++index;
            if (!Fetch(error)) return false;
        }
        if (!haveNext && k >= run_FramesFor(timing, index + 1)) return false;
        if (k > 0 && index == shown) ++f->repeatedFrames;
        if (k > 0 && index > shown + 1) f->droppedFrames += index - shown - 1;
        if (k == 0 && index > 0) f->droppedFrames += index;
        shown = index;
        ++emitted;
        out = current;
        return true;
    }
};

void run_Note(const EncodeOptions& o, const std::string& text) {
    if (o.onNote) o.onNote(text);
}

// codes a frame by quality or under the size target; a frame chunk that the player's arena could
// not hold beside the frame buffer ("Chunk Too Large") is coded again, coarser, until it fits
template <typename Encode, typename Keep, typename Back>
bool run_Code(Run& r, const BlockTolerance& tolerance, Encode&& encode, Keep&& keep, Back&& back, std::string& error) {
    const bool mayCap = r.chunkRoom < r.rawFrameBytes;
    size_t bytes = 0;
    if (r.rate.target > 0) {
        bytes = rate_Frame(r.rate, encode, keep, back);
    } else {
        if (mayCap) keep();
        bytes = encode(tolerance);
    }
    if (!mayCap || bytes <= r.chunkRoom) return true;
    // lambda is searched as the rate control searches it (bytes go roughly as lambda^-0.7) until
    // the frame takes most of the room; the last frame coded is the one written
    const double goal = kCapGoal * double(r.chunkRoom);
    double lambda = std::max(kCapStartLambda, r.rate.lambda), fitting = 0;
    size_t capped = bytes;
    bool fits = false;
    for (int trial = 0; trial < kCapTrials; ++trial) {
        back();
        capped = encode(blocks_RateTolerance(lambda));
        fits = capped <= r.chunkRoom;
        if (fits) fitting = lambda;
        if (fits && double(capped) >= kCapNear * double(r.chunkRoom)) break;
        lambda *= std::clamp(std::pow(double(capped) / goal, kCapExponent), 1 / kCapStep, kCapStep);
    }
    if (!fits && fitting > 0) {
        back();
        capped = encode(blocks_RateTolerance(fitting));
        fits = true;
    }
    if (!fits)
        return run_Fail(error, "frame " + std::to_string(r.f.frames) + " cannot be coded small enough for the player's memory");
    if (r.rate.target > 0) r.rate.spent += double(capped) - double(bytes);
    ++r.f.cappedFrames;
    return true;
}

bool run_Frame(Run& r, const Picture& picture, uint64_t knownFrames, std::string& error) {
    EncodeFigures& f = r.f;
    const bool depth24 = r.o.depth == 24;
    const uint32_t pixelFloor = depth24 ? kLiteralPixelError : 0;
    const BlockTolerance tolerance = blocks_Tolerance(r.o.quality, pixelFloor);
    if (picture.width != r.pictureWidth || picture.height != r.pictureHeight)
        scale_Picture(picture, r.pictureWidth, r.pictureHeight, r.picture);
    else
        r.picture = picture;
    const Picture* work = &r.picture;
    if (f.width != r.pictureWidth || f.height != r.pictureHeight) {
        run_Pad(r.picture, r.padded, f.width, f.height);
        work = &r.padded;
    }
    bool newPalette = false;
    if (depth24) {
        auto encode = [&](const BlockTolerance& t) {
            frame24_Encode(r.coder24, work->rgb.data(), t, r.stream);
            return r.stream.size();
        };
        if (!run_Code(r, tolerance, encode, [&] { r.saved24 = r.coder24; }, [&] { r.coder24 = r.saved24; }, error))
            return false;
    } else {
        newPalette = run_Quantise(r, *work);
        auto encode = [&](const BlockTolerance& t) {
            frame8_Encode(r.coder8, r.indexes.data(), r.palette, t, r.stream);
            return r.stream.size();
        };
        if (!run_Code(r, tolerance, encode, [&] { r.saved8 = r.coder8; }, [&] { r.coder8 = r.saved8; }, error))
            return false;
    }
    if (r.rate.target > 0 && r.rate.atFloor && !r.saidFloor) {
        // more bytes would buy nothing: say so at once, not after the whole run
        r.saidFloor = true;
        run_Note(r.o, "frame " + std::to_string(f.frames) + " takes " + std::to_string(r.stream.size()) + " bytes at the least loss " +
                          (depth24 ? "24-bit frames have (raw blocks wherever a colour would be rounded)"
                                   : "8-bit frames have (every pixel the palette's nearest colour)") +
                          ", under the target of " + run_RateText(r.rate.target) + " bytes a frame: the frames take what that needs" +
                          (depth24 ? "" : "; 24 bits (--depth 24) can spend more bytes on colour"));
    }
    if (r.hasSound) {
        // the first frame brings the sound of the frames up to the lead, each later one the
        // sound of the frame a lead ahead of it; none goes beyond the last frame
        const uint64_t lead = run_SoundLead(f.interval);
        const uint64_t last = std::min(f.frames + lead, knownFrames - 1);
        for (uint64_t k = f.frames == 0 ? 0 : f.frames + lead; k <= last; ++k) {
            if (!sound_HasFrame(r.sound, f.interval, k)) break;
            sound_FramePayload(r.sound, f.interval, k, r.payload);
            uint64_t first = 0, end = 0;
            sound_FrameRange(r.sound, f.interval, k, first, end);
            f.soundSamples += end - first;   // what the mixer plays of the record
            zmxOut_Chunk(r.out, r.sound.stereo ? kTokenStereo : kTokenMono, r.payload);
            f.audioBytes += 8 + r.payload.size();
        }
    }
    if (newPalette) {
        zmxOut_Palette(r.out, r.palette.rgb);
        ++f.palettes;
    }
    zmxOut_Chunk(r.out, depth24 ? kTokenFrame24 : kTokenFrame8, r.stream);
    f.frameBytes += r.stream.size();
    run_Verify(r, depth24);
    ++f.frames;
    if (r.out.out.error) return run_Fail(error, r.out.out.message);
    return true;
}

// says how the source's timing was kept
void run_NoteTiming(const Run& r, const Timing& t) {
    const FrameSource& s = *r.source;
    const uint64_t num = r.o.rateNum ? r.o.rateNum : s.rateNum, den = r.o.rateNum ? r.o.rateDen : s.rateDen;
    if (num == 0) return;
    const double rate = double(num) / den, out = kPlaybackUnits / t.interval;
    const std::string from = run_RateText(rate) + " fps source: ";
    if (r.o.interval && std::fabs(rate - out) > 1e-9) {
        run_Note(r.o, from + "played at " + run_RateText(out) + " fps (--interval " + std::to_string(t.interval) +
                          "), one frame a picture, so it runs " + (out > rate ? "faster" : "slower") + " than the source");
    } else if (s.generated && std::fabs(rate - out) > 1e-9) {
        run_Note(r.o, from + "drawn at " + run_RateText(out) + " fps (interval " + std::to_string(t.interval) +
                          "), the nearest rate at or above it that the file can keep");
    } else if (t.num) {
        const bool repeat = out > rate;
        const double every = repeat ? rate / (out - rate) : rate / (rate - out);
        run_Note(r.o, from + run_RateText(out) + " fps in the file (interval " + std::to_string(t.interval) + "), 1 picture in " +
                          run_RateText(std::round(every)) + (repeat ? " shown twice" : " left out") +
                          " at the nearest frame time, so pictures and sound keep the source's timing");
    }
}

std::string run_Size(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// the size the pictures are coded at: their own, or --scale's; one the player cannot hold is
// refused, or with --fit scaled down to the largest of its shape that it holds
bool run_PictureSize(Run& r, std::string& error) {
    const EncodeOptions& o = r.o;
    uint32_t w = o.scaleWidth ? o.scaleWidth : r.source->width, h = o.scaleWidth ? o.scaleHeight : r.source->height;
    if (!scale_Fits(w, h, o.depth)) {
        uint32_t fitW = 0, fitH = 0;
        scale_LargestFit(w, h, o.depth, fitW, fitH);
        const uint64_t limit = scale_FrameBufferLimit();
        const uint64_t need = anim_LargestFrameBytes((w + 3) & ~3u, (h + 3) & ~3u, uint32_t(o.depth));
        const std::string what = "a " + run_Size(w, h) + " picture in " + std::to_string(o.depth) + " bits needs a frame buffer of " +
                                 std::to_string(need) + " bytes; the player's holds at most " + std::to_string(limit) + " (" +
                                 std::to_string(limit >> 20) + " MiB)";
        if (!o.fit)
            return run_Fail(error, what + ": the largest picture of its shape that fits is " + run_Size(fitW, fitH) +
                                       " (--fit scales to it, --scale WIDTHxHEIGHT to any size)");
        run_Note(o, what + ": scaled to " + run_Size(fitW, fitH) + ", the largest of its shape that fits");
        w = fitW;
        h = fitH;
    }
    r.pictureWidth = w;
    r.pictureHeight = h;
    return true;
}

bool run_Encode(Run& r, const SourceHints& baseHints, std::string& error) {
    const EncodeOptions& o = r.o;
    EncodeFigures& f = r.f;
    // the output replaces its file at the end: were it an input, that input would be lost (the
    // outputs refuse one; a folder's frames are noted as it is listed)
    for (const std::string* in : {&o.input, &o.wav})
        if (!in->empty()) out_NoteInput(*in);
    SourceHints hints = baseHints;
    hints.haveMatrix = o.haveMatrix;
    hints.matrix = o.matrix;
    // generated pictures are drawn at the output's rate: the one asked for, or the nearest the file keeps
    hints.interval = o.interval ? o.interval
                     : o.rateNum ? uint32_t(std::clamp<uint64_t>(uint64_t(kPlaybackUnits) * o.rateDen / o.rateNum, 1, kMaxInterval))
                                 : kDefaultInterval;
    r.source = source_Open(o.input, hints, error);
    if (!r.source) return false;
    const Timing timing = run_Timing(o, *r.source);
    f.interval = timing.interval;
    f.sourceRateNum = o.rateNum ? o.rateNum : r.source->rateNum;
    f.sourceRateDen = o.rateNum ? o.rateDen : r.source->rateDen;
    if (r.source->generated) {
        f.sourceRateNum = uint32_t(kPlaybackUnits);
        f.sourceRateDen = timing.interval;
    }
    run_NoteTiming(r, timing);
    f.depth = o.depth;
    rate_Start(r.rate, o.bitrate > 0 ? o.bitrate / 8 * timing.interval / kPlaybackUnits : o.frameBytes);
    f.sections = 1;
    f.sourceWidth = r.source->width;
    f.sourceHeight = r.source->height;
    if (!run_PictureSize(r, error)) return false;
    f.width = (r.pictureWidth + 3) & ~3u;
    f.height = (r.pictureHeight + 3) & ~3u;
    if (f.width != r.pictureWidth || f.height != r.pictureHeight)
        run_Note(o, std::to_string(r.pictureWidth) + "x" + std::to_string(r.pictureHeight) + " is padded to " +
                        std::to_string(f.width) + "x" + std::to_string(f.height) + " (pictures are made of 4x4 blocks)");

    if (!o.wav.empty()) {
        if (!sound_LoadWav(o.wav, o.rate, o.stereo, r.sound, error)) return false;
        r.hasSound = true;
    } else if (o.toneHz > 0) {
        sound_MakeTone(o.toneHz, o.rate ? o.rate : kDefaultToneRate, o.stereo, r.sound);
        r.hasSound = true;
    } else if (r.source->Sound(o.rate, o.stereo, r.sound, error)) {
        r.hasSound = true;
    } else if (!error.empty()) {
        return false;
    } else if (demo_IsDemo(o.input)) {
        sound_MakeTone(1, o.rate ? o.rate : kDefaultToneRate, true, r.sound);
        r.sound.toneHz = 0;
        double seconds = double(r.source->count) * timing.interval / kPlaybackUnits;
        demo_Music(hints.demoSection, seconds, r.sound.rate, r.sound.channel[0], r.sound.channel[1]);
        r.hasSound = true;
    }
    if (r.hasSound) {
        f.soundRate = r.sound.rate;
        f.soundStereo = r.sound.stereo;
    }

    if (o.depth == 8 && o.palette == PaletteMode::File) {
        // first pass: the colours of every picture
        r.source->KeepForRewind();
        ColourHistogram h;
        palette_ClearHistogram(h);
        while (r.source->Next(r.picture, error)) palette_AddPicture(h, r.picture.rgb.data(), r.picture.width * r.picture.height);
        if (!error.empty() || !r.source->Rewind(error)) return false;
        palette_Build(h, r.palette);
        palette_ResetQuantiser(r.quantiser);
        r.havePalette = true;
    }

    {
        // the player's arena holds the frame buffer, the read buffer with one whole chunk, and the
        // eight audio slots
        const uint64_t blocks = uint64_t(f.width / 4) * (f.height / 4);
        r.rawFrameBytes = size_t(blocks * (o.depth == 24 ? kRawBlock24 : kRawBlock8) + (blocks + 3) / 4);
        uint64_t audio = 0;
        if (r.hasSound)
            audio = kEnvelopeSize + (r.sound.stereo ? 2 : 1) *
                                        (kRecordHeader + 1 + (uint64_t(r.sound.rate) * std::max(f.interval, 1u) + 119) / 120);
        const uint64_t used = anim_LargestFrameBytes(f.width, f.height, uint32_t(o.depth)) + kAudioSlots * audio +
                              kEnvelopeSize + kArenaMargin;
        r.chunkRoom = used < kArenaSize ? size_t(kArenaSize - used) : 0;
    }
    if (r.rate.target > double(r.rawFrameBytes))
        return run_Fail(error, "a size target of " + run_RateText(r.rate.target) + " bytes a frame is more than a " +
                                   run_Size(f.width, f.height) + " frame can take: " + std::to_string(r.rawFrameBytes) +
                                   " bytes, every block raw, is the most");
    if (!zmxOut_Open(r.out, o.output, error)) return false;
    if (o.append) {
        ZmxTail tail;
        if (!zmxOut_CopyExisting(r.out, tail, error)) return false;
        if (tail.lastHeader.width == f.width && tail.lastHeader.height == f.height &&
            tail.lastHeader.depth24 != (o.depth == 24))
            run_Note(o, "note: the depth changes but the size does not; a player sets its display up again only for a new size");
    }
    uint64_t before = r.out.out.bytes;
    zmxOut_Header(r.out, {f.width, f.height, f.interval, o.depth == 24});
    if (r.havePalette) {
        zmxOut_Palette(r.out, r.palette.rgb);
        ++f.palettes;
    }
    frame8_Start(r.coder8, f.width, f.height);
    frame24_Start(r.coder24, f.width, f.height);
    r.decoded.assign(size_t(f.width) * f.height * (o.depth == 24 ? kVerifyDepth / 8 : 1), 0);

    // the frames are read a sound lead ahead, so that no sound is written beyond the last one
    Retimer retimer;
    retimer.source = r.source.get();
    retimer.timing = timing;
    retimer.f = &f;
    const uint64_t expected = r.source->count ? run_FramesFor(timing, r.source->count) : 0;
    const size_t ahead = size_t(run_SoundLead(f.interval)) + 1;
    std::deque<Picture> queue;
    bool ended = false;
    for (;;) {
        while (!ended && queue.size() < ahead) {
            Picture p;
            if (retimer.Frame(p, error)) queue.push_back(std::move(p));
            else ended = true;
        }
        if (!error.empty()) return false;
        if (queue.empty()) break;
        if (!run_Frame(r, queue.front(), f.frames + queue.size(), error)) return false;
        queue.pop_front();
        // a stream whose length is not known (standard input) has no total: frames and speed only
        if (o.onProgress) o.onProgress(f.frames, expected ? std::max(expected, f.frames) : 0);
    }
    if (f.frames == 0) return run_Fail(error, o.input + " gives no pictures");
    if (f.sourceFrames == 0) f.sourceFrames = retimer.index + 1;
    if (r.hasSound && r.sound.toneHz == 0) {
        const double pictures = double(f.frames) * f.interval / kPlaybackUnits;
        const double sound = double(r.sound.channel[0].size()) / r.sound.rate;
        const double frame = double(f.interval) / kPlaybackUnits;
        if (sound > pictures + frame)
            run_Note(o, "the sound (" + run_RateText(sound) + " s) is longer than the pictures (" + run_RateText(pictures) +
                            " s); it ends with them");
        else if (sound + frame < pictures)
            run_Note(o, "the sound (" + run_RateText(sound) + " s) is shorter than the pictures (" + run_RateText(pictures) + " s)");
    }
    if (r.saidFloor && double(f.frameBytes) * 1.05 < r.rate.target * double(f.frames))
        run_Note(o, "the frames take " + std::to_string(std::llround(double(f.frameBytes) / double(f.frames))) +
                        " bytes on average, all that the least loss needs, under the target of " + run_RateText(r.rate.target));
    if (f.cappedFrames)
        run_Note(o, std::to_string(f.cappedFrames) + " of " + std::to_string(f.frames) +
                        " frames were coded coarser to fit the player's memory: beside a " + run_Size(f.width, f.height) +
                        " frame buffer a frame may take " + std::to_string(r.chunkRoom) + " bytes");
    f.blocks = o.depth == 24 ? r.coder24.counts : r.coder8.counts;
    uint64_t blocks = uint64_t(f.width / 4) * (f.height / 4);
    f.rawBlockBytes = f.frames * ((blocks + 3) / 4 + blocks * (o.depth == 24 ? kRawBlock24 : kRawBlock8));
    f.sectionBytes = r.out.out.bytes - before;
    f.fileBytes = r.out.out.bytes;
    return zmxOut_Finish(r.out, error);
}

// the figures of a later section added to those of the sections before it
void run_AddSection(EncodeFigures& total, const EncodeFigures& part) {
    if (total.sections == 0) {
        total = part;
        return;
    }
    double worst = std::min(total.worstFramePsnr, part.worstFramePsnr);
    total.sourceWidth = part.sourceWidth;
    total.sourceHeight = part.sourceHeight;
    total.width = part.width;
    total.height = part.height;
    total.depth = part.depth;
    total.frames += part.frames;
    total.palettes += part.palettes;
    total.fileBytes = part.fileBytes;
    total.sectionBytes += part.sectionBytes;
    total.frameBytes += part.frameBytes;
    total.audioBytes += part.audioBytes;
    total.rawBlockBytes += part.rawBlockBytes;
    total.squaredError += part.squaredError;
    total.samples += part.samples;
    total.worstFramePsnr = worst;
    total.mismatchedFrames += part.mismatchedFrames;
    total.cappedFrames += part.cappedFrames;
    total.soundSamples += part.soundSamples;
    total.sourceFrames += part.sourceFrames;
    total.repeatedFrames += part.repeatedFrames;
    total.droppedFrames += part.droppedFrames;
    total.sections += part.sections;
    BlockCounts& b = total.blocks;
    const BlockCounts& p = part.blocks;
    b.unchanged += p.unchanged, b.solid += p.solid, b.two += p.two, b.four += p.four, b.raw += p.raw, b.repeat += p.repeat;
}
}

double encode_Psnr(uint64_t squaredError, uint64_t samples) {
    if (squaredError == 0 || samples == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * double(samples) / double(squaredError));
}

bool encode_Run(const EncodeOptions& options, EncodeFigures& figures, std::string& error) {
    auto start = std::chrono::steady_clock::now();
    figures = EncodeFigures{};
    // the demo is two sections: 8-bit pictures, then true colour appended to them
    const int sections = demo_IsDemo(options.input) ? kDemoSections : 1;
    bool ok = true;
    for (int s = 0; s < sections && ok; ++s) {
        EncodeOptions o = options;
        SourceHints hints;
        if (sections > 1) {
            hints.demoSection = s;
            o.depth = s == 0 ? 8 : 24;
            o.append = options.append || s > 0;
            // the progress of the whole file: the sections are of one length
            const uint64_t before = figures.frames;
            if (options.onProgress)
                o.onProgress = [&options, before, s, sections](uint64_t done, uint64_t total) {
                    options.onProgress(before + done, before + total * uint64_t(sections - s));
                };
        }
        EncodeFigures part;
        Run run(o, part);
        ok = run_Encode(run, hints, error);
        if (!ok) zmxOut_Abandon(run.out);
        else run_AddSection(figures, part);
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
}
