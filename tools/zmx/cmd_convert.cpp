// zmx convert IN.zmx OUT.EXT [options]
// zmx convert A.zmx B.zmx ... --to EXT [-o DIR] [--jobs N] [options]
// A ZMX file into a common video file (MP4, WebM, Matroska, GIF) or PNG frames: every frame at
// its time, the sound as the player mixes it. Many files at once run as child processes.
#include "convert_source.h"
#include "files/output.h"
#include "zmx.h"
#include "zmx_picture.h"
#include "zmx_progress.h"
#ifdef ZMX_HAVE_LIBAV
#include "convert_av.h"
#endif

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr uint32_t kMaxScale = 16;
constexpr int kMaxJobs = 256;
constexpr int kTicksPerUnit = 50;            // the output's clock: 1/6000 s, so that 1/120 s and 1 ms are whole
[[maybe_unused]] constexpr int kTicksPerSecond = 6000;   // used where libav* is built in
constexpr int kUnpacedTicks = 6;             // an unpaced frame lasts 1 ms, the least a container tells apart
constexpr const char* kPngFolderName = "frame-%06d.png";
constexpr double kProgressSeconds = 0.1;     // a child reports its frames at most this often

struct ConvertOptions {
    std::vector<std::string> names;   // the files named
    std::string to, outDir;           // bulk: the kind of every output and where they go
    int jobs = 0;                     // 0: one per core
    std::string videoCodec, audioCodec, preset;
    double crf = -1;
    int64_t audioBitrate = 0;
    uint32_t scale = 1;
    bool smooth = false, split = false, quiet = false;
};

// what is written: a video file through libavformat, or PNG frames
struct Target {
    bool png = false;
    std::string extension;
#ifdef ZMX_HAVE_LIBAV
    AvTarget av;
#endif
};

int convert_Usage(const std::string& why) { return zmx_WrongUse("convert", why); }

// "zmx convert: MESSAGE" on stderr, the names and values in it quoted
void convert_Say(const std::string& message) { std::fprintf(stderr, "zmx convert: %s\n", zmx_Quoted(message).c_str()); }

std::string convert_Extension(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return ext;
}

bool convert_Number(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

// "192k", "1.5M" or "192000"
bool convert_Bitrate(const char* text, int64_t& bits) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v <= 0) return false;
    if (*end == 'k' || *end == 'K') v *= 1e3, ++end;
    else if (*end == 'M' || *end == 'm') v *= 1e6, ++end;
    if (*end || v < 1000 || v > 1e9) return false;
    bits = int64_t(std::llround(v));
    return true;
}

// the kind of output an extension stands for, with the options applied; false with why
bool convert_Target(const std::string& extension, const ConvertOptions& o, Target& t, std::string& error) {
    t = Target{};
    t.extension = extension;
    if (extension == "png") {
        t.png = true;
        if (!o.videoCodec.empty() || !o.audioCodec.empty() || o.crf >= 0 || !o.preset.empty() || o.audioBitrate) {
            error = "PNG frames take no codec options";
            return false;
        }
        if (o.split) {
            error = "--split is for video files: PNG frames keep each picture's own size";
            return false;
        }
#ifndef ZMX_HAVE_LIBAV
        if (o.smooth) {
            error = "--smooth needs libswscale, which this zmx is built without";
            return false;
        }
#endif
        return true;
    }
#ifdef ZMX_HAVE_LIBAV
    if (!av_Defaults(extension, t.av)) {
        error = "cannot tell what to write for \"." + extension + "\" (.mp4, .mov, .m4v, .webm, .mkv, .gif or .png)";
        return false;
    }
    // a codec of the user's own gets its own defaults, not those meant for the format's codec
    if (!o.videoCodec.empty() && o.videoCodec != t.av.videoCodec) {
        t.av.videoCodec = o.videoCodec;
        t.av.crf = -1;
        t.av.preset.clear();
    }
    if (!o.audioCodec.empty() && o.audioCodec != t.av.audioCodec) {
        t.av.audioCodec = o.audioCodec;
        t.av.audioBitrate = 0;
    }
    if (o.crf >= 0) t.av.crf = o.crf;
    if (!o.preset.empty()) t.av.preset = o.preset;
    if (o.audioBitrate) t.av.audioBitrate = o.audioBitrate;
    return av_Check(t.av, error);
#else
    error = "this zmx is built without libavformat: only PNG frames (.png) can be written";
    return false;
#endif
}

int convert_ParseOptions(int argc, char** argv, ConvertOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        double n = 0;
        if (a == "--to" || a == "-o" || a == "--video-codec" || a == "--audio-codec" || a == "--preset" ||
            a == "--crf" || a == "--audio-bitrate" || a == "--scale" || a == "--jobs") {
            const char* v = value();
            if (!v) return convert_Usage(a + " needs a value");
            if (a == "--to") {
                o.to = v;
                if (!o.to.empty() && o.to[0] == '.') o.to.erase(0, 1);
                std::transform(o.to.begin(), o.to.end(), o.to.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
            } else if (a == "-o") {
                o.outDir = v;
            } else if (a == "--video-codec") {
                o.videoCodec = v;
            } else if (a == "--audio-codec") {
                o.audioCodec = v;
            } else if (a == "--preset") {
                o.preset = v;
            } else if (a == "--crf") {
                if (!convert_Number(v, 0, 100, n)) return convert_Usage("--crf takes a number from 0 to 100");
                o.crf = n;
            } else if (a == "--audio-bitrate") {
                if (!convert_Bitrate(v, o.audioBitrate))
                    return convert_Usage("--audio-bitrate takes bits per second: 192k, 1.5M or 192000");
            } else if (a == "--scale") {
                if (!convert_Number(v, 1, kMaxScale, n) || n != std::floor(n))
                    return convert_Usage("--scale takes a whole number from 1 to 16");
                o.scale = uint32_t(n);
            } else {
                if (!convert_Number(v, 1, kMaxJobs, n) || n != std::floor(n))
                    return convert_Usage("--jobs takes a whole number from 1 to 256");
                o.jobs = int(n);
            }
        } else if (a == "--smooth") {
            o.smooth = true;
        } else if (a == "--split") {
            o.split = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return convert_Usage("unknown option " + a);
        } else if (a.empty()) {
            return convert_Usage("an empty name");
        } else {
            o.names.push_back(a);
        }
    }
    if (o.to.empty()) {
        if (!o.outDir.empty()) return convert_Usage("-o DIR is for many files: give --to EXT with it");
        if (o.jobs) return convert_Usage("--jobs is for many files: give --to EXT with it");
        if (o.names.size() != 2) return convert_Usage("give IN.zmx and OUT.EXT, or files and --to EXT");
    } else if (o.names.empty()) {
        return convert_Usage("no input files");
    }
    return 0;
}

// ---- pictures -----------------------------------------------------------------------------------

// the frame on an output picture of canvasW x canvasH (centred on black, as the player's window
// shows a smaller picture), grown by whole steps
struct Composer {
    uint32_t width = 0, height = 0;   // before the scale
    uint32_t scale = 1;
    bool smooth = false;
    std::vector<uint8_t> canvas, scaled;

    const uint8_t* Compose(const ConvertFrame& f) {
        const uint8_t* picture = f.rgb;
        if (f.width != width || f.height != height) {
            canvas.assign(size_t(width) * height * 3, 0);
            const uint32_t x0 = (width - f.width) / 2, y0 = (height - f.height) / 2;
            for (uint32_t y = 0; y < f.height; ++y)
                std::memcpy(&canvas[(size_t(y0 + y) * width + x0) * 3], f.rgb + size_t(y) * f.width * 3, size_t(f.width) * 3);
            picture = canvas.data();
        }
        if (scale == 1) return picture;
        const uint32_t outW = width * scale, outH = height * scale;
        scaled.resize(size_t(outW) * outH * 3);
#ifdef ZMX_HAVE_LIBAV
        if (smooth) {
            av_ScaleSmooth(picture, width, height, scaled.data(), outW, outH);
            return scaled.data();
        }
#endif
        // nearest neighbour: each pixel becomes a square of scale x scale
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = &scaled[size_t(y) * scale * outW * 3];
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t k = 0; k < scale; ++k) std::memcpy(row + (size_t(x) * scale + k) * 3, picture + (size_t(y) * width + x) * 3, 3);
            for (uint32_t k = 1; k < scale; ++k) std::memcpy(row + size_t(k) * outW * 3, row, size_t(outW) * 3);
        }
        return scaled.data();
    }
};

// where PNG frame number i goes: a pattern with one %d field, or DIR/frame-NNNNNN.png
struct PngNames {
    std::string prefix, suffix;
    int width = 0;
    bool zeros = false;

    std::string Name(uint64_t i) const {
        std::string number = std::to_string(i);
        if (int(number.size()) < width) number.insert(0, size_t(width) - number.size(), zeros ? '0' : ' ');
        return prefix + number + suffix;
    }
};

// a pattern holds one %d (or %0Nd, %Nd); %% stands for %
bool convert_PngPattern(const std::string& pattern, PngNames& names) {
    names = PngNames{};
    bool field = false;
    std::string* part = &names.prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            part->push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        if (field) return false;
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0') names.zeros = true, ++j;
        while (j < pattern.size() && std::isdigit(uint8_t(pattern[j]))) names.width = names.width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || names.width > 20) return false;
        field = true;
        part = &names.suffix;
        i = j;
    }
    return field;
}

// ---- one conversion -----------------------------------------------------------------------------

// where the frames of one output come from and go
struct OutputPlan {
    std::string path;
    uint32_t width = 0, height = 0;   // before the scale
    uint64_t firstFrame = 0, frames = 0;
    uint32_t interval = 0;            // every frame's, or 0 when they differ
    int64_t ticks = 0;                // the output's duration
};

// one output being written: completed when its last frame is in, put in place once the whole
// file has been read without a fault; abandoned (its temporary file removed) otherwise
class Writer {
public:
    virtual ~Writer() = default;
    virtual bool Frame(const uint8_t* rgb, uint64_t index, int64_t start, int64_t end, std::string& error) = 0;
    virtual bool Sound(const uint8_t* pcm, size_t bytes, std::string& error) = 0;
    // the output is complete (not yet in its place)
    virtual bool Finish(std::string& error) = 0;
    // puts it in its place
    virtual bool Place(std::string& error) = 0;
};

// every frame a file of its own, each completed as it is written and all put in place together
class PngWriter : public Writer {
public:
    PngWriter(PngNames names, uint32_t width, uint32_t height) : names_(std::move(names)), width_(width), height_(height) {}
    ~PngWriter() override {
        for (Output& out : frames_) out_Abandon(out);
    }
    bool Frame(const uint8_t* rgb, uint64_t index, int64_t, int64_t, std::string& error) override {
        Output& out = frames_.emplace_back();
        const bool ok = out_Open(out, names_.Name(index)) && zmx_WritePng(out, width_, height_, rgb) && out_Complete(out);
        if (!ok) error = out.message;
        return ok;
    }
    bool Sound(const uint8_t*, size_t, std::string&) override { return true; }
    bool Finish(std::string&) override { return true; }
    bool Place(std::string& error) override {
        for (Output& out : frames_)
            if (!out_Place(out)) return error = out.message, false;
        return true;
    }
    // the size of the pictures that follow
    void Resize(uint32_t width, uint32_t height) { width_ = width, height_ = height; }

private:
    PngNames names_;
    uint32_t width_, height_;
    std::vector<Output> frames_;
};

#ifdef ZMX_HAVE_LIBAV
class AvFileWriter : public Writer {
public:
    ~AvFileWriter() override {
        av_.reset();
        out_Abandon(out_);
    }
    bool Open(const std::string& path, const AvTarget& target, const AvPictures& pictures, std::string& error) {
        if (!out_Open(out_, path)) return error = out_.message, false;
        av_ = av_Open(out_, target, pictures, error);
        return av_ != nullptr || Failed(error);
    }
    bool Frame(const uint8_t* rgb, uint64_t, int64_t start, int64_t end, std::string& error) override {
        return av_WriteVideo(*av_, rgb, start, end, error) || Failed(error);
    }
    bool Sound(const uint8_t* pcm, size_t bytes, std::string& error) override {
        return av_WriteSound(*av_, pcm, bytes, error) || Failed(error);
    }
    bool Finish(std::string& error) override {
        bool ok = av_Finish(*av_, error) || Failed(error);
        leftOut = av_PicturesLeftOut(*av_);
        av_.reset();
        return ok && (out_Complete(out_) || Failed(error));
    }
    bool Place(std::string& error) override { return out_Place(out_) || Failed(error); }

    uint64_t leftOut = 0;   // pictures too short for a GIF

private:
    // false, with the output's own reason when it could not be written, else the library's with
    // the output's name
    bool Failed(std::string& error) const {
        error = out_.error ? out_.message : out_.name + ": " + error;
        return false;
    }

    Output out_;       // outlives the writer, which writes through it
    AvWriterPtr av_;
};
#endif

// "clip.mp4" for section 2 is "clip-2.mp4"
std::string convert_SectionName(const std::string& path, size_t number) {
    const fs::path p(path);
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(number) + p.extension().string())).string();
}

int64_t convert_FrameTicks(uint32_t interval) { return interval ? int64_t(interval) * kTicksPerUnit : kUnpacedTicks; }

// the outputs a file makes: one, on the largest picture; or with --split one per section with frames
std::vector<OutputPlan> convert_Outputs(const ConvertPlan& plan, const std::string& out, bool split) {
    std::vector<OutputPlan> outputs;
    for (size_t s = 0; s < plan.sections.size(); ++s) {
        const ConvertSection& sec = plan.sections[s];
        if (sec.frames == 0) continue;
        if (split || outputs.empty()) {
            OutputPlan o;
            o.path = split ? convert_SectionName(out, s + 1) : out;
            o.firstFrame = sec.firstFrame;
            o.interval = sec.interval;
            outputs.push_back(o);
        }
        OutputPlan& o = outputs.back();
        o.width = std::max(o.width, sec.width);
        o.height = std::max(o.height, sec.height);
        if (sec.interval != o.interval) o.interval = 0;
        o.frames += sec.frames;
        o.ticks += int64_t(sec.frames) * convert_FrameTicks(sec.interval);
    }
    return outputs;
}

using ProgressFn = std::function<void(uint64_t frames)>;

// converts one file; messages go to stderr; returns the exit code
int convert_One(const std::string& in, const std::string& out, const ConvertOptions& o, const Target& target,
                int threads, const ProgressFn& progress) {
    Target t = target;
#ifdef ZMX_HAVE_LIBAV
    t.av.threads = threads;
#else
    (void)threads;
#endif
    if (!zmx_CanRead(in)) return kExitFailed;
    // no output may be the input, whatever name leads to it (the outputs refuse it when opened)
    out_NoteInput(in);
    ConvertPlan plan;
    std::string error;
    if (!convertSource_Scan(in, plan, error)) return convert_Say("cannot read " + in + ": " + error), kExitFailed;
    if (plan.complete && plan.frames == 0) return convert_Say(in + " has no frame: nothing is written"), kExitFailed;
    if (plan.sound && (t.png || t.extension == "gif"))
        convert_Say(in + ": " + (t.png ? "a PNG frame" : "a GIF") + " holds no sound; the sound is left out");

    std::vector<OutputPlan> outputs = convert_Outputs(plan, out, o.split);
    PngNames pngNames;
    if (t.png) {
        std::error_code ec;
        const std::string named = convert_Extension(out);
        const bool folder = out.back() == '/' || (fs::is_directory(out, ec) && (named.empty() || named == "png"));
        if (folder) {
            fs::create_directories(out, ec);
            if (ec) return convert_Say("cannot make the folder " + out + ": " + zmx_Reason(ec.value())), kExitFailed;
            convert_PngPattern((fs::path(out) / kPngFolderName).string(), pngNames);
        } else {
            convert_PngPattern(out, pngNames);
        }
    }

    std::unique_ptr<Writer> writer;
    std::vector<std::unique_ptr<Writer>> finished;   // complete, put in place once the whole file has been read
    size_t current = 0;           // the output the frames go to
    int64_t clock = 0;            // where the next frame starts in it
    Composer composer;
    composer.scale = o.scale;
    composer.smooth = o.smooth;
    bool failed = false;
    auto fail = [&](const std::string& why) {
        convert_Say(why);
        failed = true;
        return false;
    };
    auto onFrame = [&](const ConvertFrame& f) {
        while (current < outputs.size() && f.index >= outputs[current].firstFrame + outputs[current].frames) ++current;
        if (current == outputs.size() || f.index < outputs[current].firstFrame)
            return fail(in + ": frame " + std::to_string(f.index) + " lies past what the walk over its chunks found");
        const OutputPlan& dest = outputs[current];
        if (t.png) {
            // frames keep their own sizes, as zmx export writes them
            composer.width = f.width;
            composer.height = f.height;
            if (!writer) writer = std::make_unique<PngWriter>(pngNames, f.width * o.scale, f.height * o.scale);
            static_cast<PngWriter&>(*writer).Resize(f.width * o.scale, f.height * o.scale);
        } else if (f.index == dest.firstFrame) {
            composer.width = dest.width;
            composer.height = dest.height;
            clock = 0;
#ifdef ZMX_HAVE_LIBAV
            AvPictures pictures;
            pictures.width = dest.width * o.scale;
            pictures.height = dest.height * o.scale;
            pictures.interval = dest.interval;
            pictures.meanRate = dest.ticks > 0 ? double(dest.frames) * kTicksPerSecond / double(dest.ticks) : 0;
            pictures.sound = plan.sound;
            auto av = std::make_unique<AvFileWriter>();
            std::string why;
            if (!av->Open(dest.path, t.av, pictures, why)) return fail(why);
            writer = std::move(av);
#endif
        }
        if (f.width > composer.width || f.height > composer.height)
            return fail(in + ": frame " + std::to_string(f.index) + " is larger than its section's header said");
        const int64_t start = clock;
        clock += convert_FrameTicks(f.interval);
        std::string why;
        if (!writer->Frame(composer.Compose(f), f.index, start, clock, why) || !writer->Sound(f.sound, f.soundBytes, why))
            return fail(why);
        if (!t.png && f.index + 1 == dest.firstFrame + dest.frames) {
            if (!writer->Finish(why)) return fail(why);
#ifdef ZMX_HAVE_LIBAV
            if (uint64_t n = static_cast<AvFileWriter&>(*writer).leftOut)
                convert_Say(dest.path + ": " + std::to_string(n) + " of " + std::to_string(dest.frames) +
                            " frames last less than 1/50 s, which a GIF cannot show; the next frame takes their place");
#endif
            finished.push_back(std::move(writer));
        }
        if (progress) progress(f.index + 1);
        return true;
    };
    const bool done = convertSource_Run(in, plan, onFrame);
    if (!done || failed) return kExitFailed;
    if (!plan.complete) return convert_Say(in + ": the file does not end where its chunks do"), kExitFailed;
    if (t.png && writer) finished.push_back(std::move(writer));
    // the whole file was read without a fault: every output goes in place
    for (auto& w : finished) {
        std::string why;
        if (!w->Place(why)) return convert_Say(why), kExitFailed;
    }
    return 0;
}

// ---- many files ---------------------------------------------------------------------------------

int convert_Cores() {
#ifndef __EMSCRIPTEN__
    // the cores this process may run on (a taskset or a container may give it fewer than the machine's)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

struct BulkJob {
    std::string input, output;
    uint64_t frames = 0;          // from the envelope walk, for the overall progress
    uint64_t done = 0;
    int code = -1;                // the exit code once it ended
    std::string messages;         // what it said on stderr
};

struct Child {
    pid_t pid = -1;
    size_t job = 0;
    int progressFd = -1, messageFd = -1;
};

// runs one job in a child process: its frames go to progressFd, its messages to messageFd
pid_t convert_Start(BulkJob& job, const ConvertOptions& o, const Target& t, int threads, Child& child) {
    int progress[2], messages[2];
    if (pipe(progress) != 0) return -1;
    if (pipe(messages) != 0) {
        close(progress[0]), close(progress[1]);
        return -1;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(progress[0]);
        close(messages[0]);
        dup2(messages[1], STDERR_FILENO);
        close(messages[1]);
        const int fd = progress[1];
        auto last = std::chrono::steady_clock::now();
        auto report = [&](uint64_t frames) {
            auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - last).count() < kProgressSeconds && frames < job.frames) return;
            last = now;
            ssize_t written = write(fd, &frames, sizeof frames);
            (void)written;
        };
        int code = convert_One(job.input, job.output, o, t, threads, report);
        std::fflush(nullptr);
        _exit(code);
    }
    close(progress[1]);
    close(messages[1]);
    if (pid < 0) {
        close(progress[0]), close(messages[0]);
        return -1;
    }
    child.pid = pid;
    child.progressFd = progress[0];
    child.messageFd = messages[0];
    return pid;
}

// the output of each input: DIR/NAME.EXT, or beside the input
std::string convert_BulkOutput(const std::string& input, const ConvertOptions& o, const Target& t) {
    const fs::path in(input);
    const std::string name = in.stem().string() + (t.png ? "/" : "." + t.extension);
    if (!o.outDir.empty()) return (fs::path(o.outDir) / name).string();
    return (in.parent_path() / name).string();
}

std::string convert_Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

int convert_Bulk(const ConvertOptions& o, const Target& t) {
    if (!o.outDir.empty()) {
        std::error_code ec;
        fs::create_directories(o.outDir, ec);
        if (ec || !fs::is_directory(o.outDir, ec)) {
            convert_Say("cannot make the folder " + o.outDir + (ec ? ": " + zmx_Reason(ec.value()) : ""));
            return kExitFailed;
        }
    }
    // every job's output is refused when it is any job's input: each child has them all noted
    for (const std::string& name : o.names) out_NoteInput(name);
    std::vector<BulkJob> jobs;
    for (const std::string& name : o.names) {
        BulkJob job;
        job.input = name;
        job.output = convert_BulkOutput(name, o, t);
        // two inputs of one name would write one output
        for (const BulkJob& before : jobs)
            if (before.output == job.output && job.code < 0) {
                job.code = kExitFailed;
                job.messages = zmx_Quoted("its output " + job.output + " is also " + before.input + "'s");
            }
        ConvertPlan plan;
        std::string error;
        if (job.code < 0 && convertSource_Scan(name, plan, error)) job.frames = plan.frames;
        jobs.push_back(job);
    }
    const int cores = convert_Cores();
    const int parallel = std::max(1, std::min<int>(o.jobs ? o.jobs : cores, int(jobs.size())));
    const int threads = std::max(1, cores / parallel);

    Progress progress;
    progress_Start(progress, "zmx convert", "frames", progress_Wanted(o.quiet));
    uint64_t total = 0, finished = 0;
    for (const BulkJob& j : jobs) total += j.frames;
    std::vector<Child> running;
    size_t next = 0;
    auto draw = [&] {
        uint64_t done = 0;
        size_t ended = 0;
        for (const BulkJob& j : jobs) {
            done += j.code >= 0 ? j.frames : j.done;
            ended += j.code >= 0;
        }
        progress.label = "zmx convert: " + std::to_string(ended) + "/" + std::to_string(jobs.size()) + " files";
        progress_Update(progress, std::min(done, total), total);
    };
    for (;;) {
        while (int(running.size()) < parallel && next < jobs.size()) {
            BulkJob& job = jobs[next];
            if (job.code >= 0) {
                ++next;
                continue;
            }
            Child c;
            c.job = next;
            if (convert_Start(job, o, t, threads, c) < 0) {
                job.code = kExitFailed;
                job.messages = std::string("cannot start a process: ") + std::strerror(errno);
            } else {
                running.push_back(c);
            }
            ++next;
        }
        if (running.empty()) break;
        std::vector<pollfd> fds;
        for (const Child& c : running) {
            fds.push_back({c.progressFd, POLLIN, 0});
            fds.push_back({c.messageFd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 200);
        for (size_t i = 0; i < running.size(); ++i) {
            Child& c = running[i];
            BulkJob& job = jobs[c.job];
            if (c.progressFd >= 0 && (fds[2 * i].revents & (POLLIN | POLLHUP))) {
                uint64_t frames[64];
                ssize_t got = read(c.progressFd, frames, sizeof frames);
                if (got >= ssize_t(sizeof(uint64_t))) job.done = frames[got / sizeof(uint64_t) - 1];
                if (got <= 0) close(c.progressFd), c.progressFd = -1;
            }
            if (c.messageFd >= 0 && (fds[2 * i + 1].revents & (POLLIN | POLLHUP))) {
                char text[4096];
                ssize_t got = read(c.messageFd, text, sizeof text);
                if (got > 0) job.messages.append(text, size_t(got));
                else close(c.messageFd), c.messageFd = -1;
            }
        }
        for (size_t i = 0; i < running.size();) {
            Child& c = running[i];
            if (c.progressFd >= 0 || c.messageFd >= 0) {
                ++i;
                continue;
            }
            int status = 0;
            waitpid(c.pid, &status, 0);
            BulkJob& job = jobs[c.job];
            job.code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
            if (WIFSIGNALED(status)) job.messages += "ended by signal " + std::to_string(WTERMSIG(status));
            ++finished;
            // what a converted file had to say (a note) is shown as it ends
            if (job.code == 0 && !convert_Trim(job.messages).empty()) {
                progress_End(progress);
                std::fprintf(stderr, "%s\n", convert_Trim(job.messages).c_str());
            }
            running.erase(running.begin() + long(i));
        }
        draw();
    }
    progress_End(progress);
    size_t failures = 0;
    for (const BulkJob& j : jobs) failures += j.code != 0;
    if (failures == 0) return 0;
    std::fprintf(stderr, "zmx convert: %zu of %zu files failed:\n", failures, jobs.size());
    for (const BulkJob& j : jobs) {
        if (j.code == 0) continue;
        // what the job said is quoted already, where it was said
        std::string why = convert_Trim(j.messages);
        // the reason in one line: the messages' lines joined
        for (size_t at = 0; (at = why.find('\n', at)) != std::string::npos;) why.replace(at, 1, "; ");
        why.erase(std::remove(why.begin(), why.end(), '\r'), why.end());
        std::fprintf(stderr, "  %s: %s\n", zmx_Quoted(j.input).c_str(), why.empty() ? "failed" : why.c_str());
    }
    return kExitFailed;
}
}  // namespace

int zmx_CmdConvert(int argc, char** argv) {
    ConvertOptions o;
    if (int code = convert_ParseOptions(argc, argv, o)) return code;
    Target t;
    std::string error;
    // a folder (a name ending in / or one that exists) takes PNG frames
    std::error_code ec;
    // (an existing folder whose name says a video file is refused as an output, not filled)
    const std::string named = o.to.empty() ? convert_Extension(o.names[1]) : "";
    const bool folder = o.to.empty() && (o.names[1].back() == '/' ||
                                         (fs::is_directory(o.names[1], ec) && (named.empty() || named == "png")));
    const std::string extension = !o.to.empty() ? o.to : folder ? "png" : convert_Extension(o.names[1]);
    // the other way is the encoder's: say which command it is rather than list what this one writes
    if (extension == "zmx") return convert_Usage("ZMX files are made by zmx encode (zmx encode IN.EXT -o OUT.zmx)");
#if defined(ZMX_AV_HELPER) && !defined(ZMX_HAVE_LIBAV)
    // video files, and the smooth scale, are zmx-av's
    if (extension != "png" || o.smooth) return zmx_RunAvHelper(argc, argv);
#endif
    if (!convert_Target(extension, o, t, error)) return convert_Usage(error);
    PngNames names;
    if (t.png && o.to.empty() && !folder && !convert_PngPattern(o.names[1], names))
        return convert_Usage("a .png output names its frames: a pattern with one %d (frame-%06d.png), or a folder (frames/)");
    if (!o.to.empty()) return convert_Bulk(o, t);

    Progress progress;
    progress_Start(progress, "zmx convert", "frames", progress_Wanted(o.quiet));
    ConvertPlan plan;
    uint64_t total = progress.on && convertSource_Scan(o.names[0], plan, error) ? plan.frames : 0;
    int code = convert_One(o.names[0], o.names[1], o, t, 0, [&](uint64_t frames) { progress_Update(progress, frames, total); });
    progress_End(progress);
    return code;
}
