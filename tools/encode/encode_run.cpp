// The encoder's pipeline.
#include "encode/encode_run.h"

#include "encode/encode_frame24.h"
#include "encode/encode_frame8.h"
#include "encode/encode_palette.h"
#include "encode/encode_sound.h"
#include "encode/encode_source.h"
#include "encode/encode_zmx.h"
#include "video/decode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace {
constexpr uint32_t kDefaultInterval = 8;       // 15 frames a second
constexpr double kPlaybackUnits = 120.0;
constexpr uint32_t kMaxInterval = 1200;        // ten seconds a frame
constexpr uint32_t kDefaultToneRate = 22050;
constexpr double kSceneRatio = 2.0;            // a picture this much worse served by the palette...
constexpr double kSceneMargin = 30.0;          // ...and by this much (squared error per pixel) is a new scene
constexpr uint32_t kRawBlock8 = 18, kRawBlock24 = 54;
constexpr uint32_t kVerifyDepth = 32;          // the 24-bit decoder's output form used for the figures

struct Run {
    Run(const EncodeOptions& options, EncodeFigures& figures) : o(options), f(figures) {}
    const EncodeOptions& o;
    EncodeFigures& f;
    std::unique_ptr<FrameSource> source;
    SoundTrack sound;
    bool hasSound = false;
    ZmxOut out;
    Picture picture, padded;
    // 8-bit
    Palette8 palette;
    Quantiser quantiser;
    double baseline = 0;   // squared error per pixel of the scene's first picture
    bool havePalette = false;
    std::vector<uint8_t> indexes;
    Frame8Coder coder8;
    // 24-bit
    Frame24Coder coder24;
    // the player's decoders, fed the same streams
    std::vector<uint8_t> decoded;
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
        if (r.palette.exact && run_ExtendPalette(r, picture)) {
            changed = true;
        } else if (mean > std::max(r.baseline * kSceneRatio, r.baseline + kSceneMargin)) {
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
        anim_DecodeFrame24(r.stream, r.decoded.data(), w, h, DecodeForm{.depth = kVerifyDepth});
    } else {
        anim_DecodeFrame8(r.stream, r.decoded.data(), w, h, palette_NearestInRange(r.palette, 255, 255, 255));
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
            if (x >= f.sourceWidth || y >= f.sourceHeight) continue;
            const uint8_t* s = r.picture.rgb.data() + (size_t(y) * f.sourceWidth + x) * 3;
            for (int a = 0; a < 3; ++a) {
                int d = int(rgb[a]) - s[a];
                frameError += uint64_t(d * d);
            }
        }
    if (!same) ++f.mismatchedFrames;
    uint64_t frameSamples = uint64_t(f.sourceWidth) * f.sourceHeight * 3;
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

bool run_Frame(Run& r, std::string& error) {
    EncodeFigures& f = r.f;
    const bool depth24 = r.o.depth == 24;
    const uint32_t pixelFloor = depth24 ? kLiteralPixelError : 0;
    const BlockTolerance tolerance = blocks_Tolerance(r.o.quality, pixelFloor);
    const Picture* work = &r.picture;
    if (f.width != f.sourceWidth || f.height != f.sourceHeight) {
        run_Pad(r.picture, r.padded, f.width, f.height);
        work = &r.padded;
    }
    bool newPalette = false;
    if (depth24) {
        frame24_Encode(r.coder24, work->rgb.data(), tolerance, r.stream);
    } else {
        newPalette = run_Quantise(r, *work);
        frame8_Encode(r.coder8, r.indexes.data(), r.palette, tolerance, r.stream);
    }
    if (r.hasSound) {
        // the first frame brings the sound of the frames up to the lead, each later one the
        // sound of the frame a lead ahead of it
        const uint64_t lead = run_SoundLead(f.interval);
        for (uint64_t k = f.frames == 0 ? 0 : f.frames + lead; k <= f.frames + lead; ++k) {
            if (!sound_HasFrame(r.sound, f.interval, k)) break;
            sound_FramePayload(r.sound, f.interval, k, r.payload);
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
    if (r.out.failed) return run_Fail(error, "cannot write " + r.out.tempPath);
    return true;
}

// true when both names lead to one file (through links or other spellings)
bool run_SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool run_Encode(Run& r, std::string& error) {
    const EncodeOptions& o = r.o;
    EncodeFigures& f = r.f;
    // the output replaces its file at the end: were it an input, that input would be lost
    for (const std::string* in : {&o.input, &o.wav})
        if (!in->empty() && run_SameFile(*in, o.output))
            return run_Fail(error, "the output " + o.output + " is the input " + *in + "; name another output");
    uint32_t interval = o.interval ? o.interval : kDefaultInterval;
    r.source = source_Open(o.input, interval, error);
    if (!r.source) return false;
    if (!o.interval && r.source->fps > 0)
        interval = uint32_t(std::clamp(std::lround(kPlaybackUnits / r.source->fps), 1L, long(kMaxInterval)));
    f.interval = interval;
    f.depth = o.depth;
    f.sourceWidth = r.source->width;
    f.sourceHeight = r.source->height;
    f.width = (f.sourceWidth + 3) & ~3u;
    f.height = (f.sourceHeight + 3) & ~3u;
    if (f.width != f.sourceWidth || f.height != f.sourceHeight)
        std::fprintf(stderr, "zmx encode: %ux%u is padded to %ux%u (pictures are made of 4x4 blocks)\n", f.sourceWidth,
                     f.sourceHeight, f.width, f.height);

    if (!o.wav.empty()) {
        if (!sound_LoadWav(o.wav, o.rate, o.stereo, r.sound, error)) return false;
        r.hasSound = true;
    } else if (o.toneHz > 0) {
        sound_MakeTone(o.toneHz, o.rate ? o.rate : kDefaultToneRate, o.stereo, r.sound);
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

    if (!zmxOut_Open(r.out, o.output, error)) return false;
    if (o.append) {
        ZmxTail tail;
        if (!zmxOut_CopyExisting(r.out, tail, error)) return false;
        if (tail.lastHeader.width == f.width && tail.lastHeader.height == f.height &&
            tail.lastHeader.depth24 != (o.depth == 24))
            std::fprintf(stderr, "zmx encode: note: the depth changes but the size does not; a player sets its "
                                 "display up again only for a new size\n");
    }
    uint64_t before = r.out.bytes;
    zmxOut_Header(r.out, {f.width, f.height, f.interval, o.depth == 24});
    if (r.havePalette) {
        zmxOut_Palette(r.out, r.palette.rgb);
        ++f.palettes;
    }
    frame8_Start(r.coder8, f.width, f.height);
    frame24_Start(r.coder24, f.width, f.height);
    r.decoded.assign(size_t(f.width) * f.height * (o.depth == 24 ? kVerifyDepth / 8 : 1), 0);

    while (r.source->Next(r.picture, error)) {
        if (!run_Frame(r, error)) return false;
        if (o.progress && f.frames % 10 == 0) std::fprintf(stderr, "\rframe %llu", (unsigned long long)f.frames);
    }
    if (o.progress) std::fprintf(stderr, "\r");
    if (!error.empty()) return false;
    if (f.frames == 0) return run_Fail(error, o.input + " gives no pictures");
    f.blocks = o.depth == 24 ? r.coder24.counts : r.coder8.counts;
    uint64_t blocks = uint64_t(f.width / 4) * (f.height / 4);
    f.rawBlockBytes = f.frames * ((blocks + 3) / 4 + blocks * (o.depth == 24 ? kRawBlock24 : kRawBlock8));
    f.sectionBytes = r.out.bytes - before;
    f.fileBytes = r.out.bytes;
    return zmxOut_Finish(r.out, error);
}
}

double encode_Psnr(uint64_t squaredError, uint64_t samples) {
    if (squaredError == 0 || samples == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * double(samples) / double(squaredError));
}

bool encode_Run(const EncodeOptions& options, EncodeFigures& figures, std::string& error) {
    auto start = std::chrono::steady_clock::now();
    figures = EncodeFigures{};
    Run run(options, figures);
    bool ok = run_Encode(run, error);
    if (!ok) zmxOut_Abandon(run.out);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
}
