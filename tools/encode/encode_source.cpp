// Where the encoder's pictures come from.
#include "encode/encode_source.h"

#include "files/output.h"

#include "encode/encode_demo.h"
#include "encode/encode_pattern.h"

#include <sys/stat.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {
// Opens the encoder's input as a FrameSource, chosen from the input string: a generated pattern or
// demo, a YUV4MPEG2 stream, a folder of PNG files or, when built with libav, a video file. The
// opener checks the form and sets the picture size before handing the source over. Next then
// delivers one RGB picture per call; false with no error text means the end, false with a text
// means a failure. Rewind starts a second pass from the first picture, which standard input allows
// only if KeepForRewind was called before the first Next.
constexpr const char* kPatternPrefix = "pattern:";
constexpr double kPlaybackUnits = 120.0;
// Bounds a header line, so that a file without line ends is not collected in memory whole.
constexpr size_t kMaxY4mLine = 4096;
// Limits either side before a buffer is sized from the product of both.
constexpr uint32_t kMaxSide = 16384;
constexpr unsigned long kMaxRatePart = 1000000;   // numerator and denominator of a stream's rate
constexpr size_t kFrameLine = 6;                  // "FRAME\n" before every picture of a stream
constexpr char kY4mMagic[] = "YUV4MPEG2";

// Returns true only for a line closed by a newline, which is left out of line but does go to copy.
// On false, line keeps what was read, so a caller can tell a clean end (empty) from a line cut
// short or too long.
bool source_ReadLine(FILE* f, std::string& line, FILE* copy) {
    line.clear();
    int ch;
    while ((ch = std::fgetc(f)) != EOF) {
        if (copy) std::fputc(ch, copy);
        if (ch == '\n') return true;
        if (line.size() >= kMaxY4mLine) return false;
        line.push_back(char(ch));
    }
    return false;
}

// names with their digit runs compared as numbers, so that frame2 comes before frame10
bool source_NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(uint8_t(a[i])) && std::isdigit(uint8_t(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(uint8_t(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(uint8_t(b[j2]))) ++j2;
            std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
            // Leading zeros do not count towards the value. A run of zeros only finds nothing to
            // keep, and min turns npos into the full length, which leaves an empty string as the
            // smallest number.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare as text just as they do as numbers. Nothing is converted, so a run of any
            // length works.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Reached when one name has run out: the one with nothing left comes first. frame1 and frame01
    // both end here with nothing left and count as equal.
    return a.size() - i < b.size() - j;
}

// Draws each picture on demand from its index, the total and the interval, so rewinding only
// resets the index.
class PatternSource : public FrameSource {
public:
    PatternSource(uint32_t w, uint32_t h, uint32_t frames, uint32_t interval) : count_(frames), interval_(interval) {
        width = w;
        height = h;
        count = frames;
        generated = true;
    }
    bool Next(Picture& picture, std::string&) override {
        if (next_ >= count_) return false;
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(size_t(width) * height * 3);
        pattern_Draw(picture.rgb.data(), width, height, next_++, count_, interval_);
        return true;
    }
    bool Rewind(std::string&) override {
        next_ = 0;
        return true;
    }

private:
    uint32_t count_, interval_, next_ = 0;
};

// Decodes one file per call and keeps only the paths in memory. source_OpenPngFolder must set
// width and height after construction, since every picture is compared with them.
class PngSource : public FrameSource {
public:
    // The count comes from the member, because the parameter has been moved from by then.
    explicit PngSource(std::vector<std::string> files) : files_(std::move(files)) { count = files_.size(); }
    bool Next(Picture& picture, std::string& error) override {
        if (next_ >= files_.size()) return false;
        // The index advances before the read, so a call after a failure goes on to the next file.
        const std::string& path = files_[next_++];
        if (!source_ReadPng(path, picture, error)) return false;
        if (picture.width != width || picture.height != height) {
            error = path + " is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                    ", but the first frame is " + std::to_string(width) + "x" + std::to_string(height);
            return false;
        }
        return true;
    }
    bool Rewind(std::string&) override {
        next_ = 0;
        return true;
    }

private:
    std::vector<std::string> files_;
    size_t next_ = 0;
};

// Reads a YUV4MPEG2 stream from a file it can seek in or from standard input. Open must succeed
// before the first Next, because it sets the picture size and the raw buffer. For standard input,
// the frames are copied to a temporary file as they are read, and a second pass reads that copy.
class Y4mSource : public FrameSource {
public:
    Y4mSource(FILE* f, bool seekable, std::string name) : file_(f), seekable_(seekable), name_(std::move(name)) {}
    // The source owns the file it was given, except standard input, which belongs to the process.
    ~Y4mSource() override {
        if (file_ && file_ != stdin) std::fclose(file_);
        if (spool_) std::fclose(spool_);
    }
    bool Open(const SourceHints& hints, std::string& error) {
        std::string line;
        if (!source_ReadLine(file_, line, nullptr) || line.rfind("YUV4MPEG2", 0) != 0) {
            error = name_ + ": not a YUV4MPEG2 stream";
            return false;
        }
        std::string chroma = "420jpeg";   // what a stream without a C tag holds
        // 9 is the length of the signature. at stays on the space before a tag: in "YUV4MPEG2 W320
        // H240" the first tag runs from 10 to 14 and is W320, and the search goes on from 14. Two
        // spaces in a row give an empty tag, which is skipped.
        size_t at = 9;
        while (at < line.size()) {
            size_t end = line.find(' ', at + 1);
            if (end == std::string::npos) end = line.size();
            std::string tag = line.substr(at + 1, end - at - 1);
            at = end;
            if (tag.empty()) continue;
            const char* v = tag.c_str() + 1;
            switch (tag[0]) {
            case 'W': width = uint32_t(std::strtoul(v, nullptr, 10)); break;
            case 'H': height = uint32_t(std::strtoul(v, nullptr, 10)); break;
            case 'F': {
                unsigned long n = 0, d = 0;
                // F30000:1001 gives about 29.97 pictures a second. With a zero or an oversized
                // part, such as 0:0, the tag is ignored and the rate keeps its earlier value.
                if (std::sscanf(v, "%lu:%lu", &n, &d) == 2 && n && d && n <= kMaxRatePart && d <= kMaxRatePart) {
                    rateNum = uint32_t(n);
                    rateDen = uint32_t(d);
                }
                break;
            }
            case 'C': chroma = v; break;
            case 'X':
                if (tag == "XCOLORRANGE=FULL") form.fullRange = true;
                if (tag == "XCOLORRANGE=LIMITED") form.fullRange = false;
                break;
            default: break;
            }
        }
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
            error = name_ + ": the stream gives no usable picture size";
            return false;
        }
        if (!colour_ParseChromaTag(chroma, form)) {
            error = name_ + ": colour space C" + chroma + " is not read (8-bit 420, 422, 444 or mono are)";
            return false;
        }
        // Applied after the header has been parsed, so the caller's matrix wins.
        if (hints.haveMatrix) form.matrix = hints.matrix;
        // Every picture of a stream has the same size, so one buffer serves them all.
        raw_.resize(colour_PictureBytes(form, width, height));
        if (seekable_) {
            // The position just after the header line, where the first FRAME begins; Rewind
            // returns to it.
            data_ = std::ftell(file_);
            // a file of whole frames tells how many it holds
            struct stat st{};
            // For 320x240 in 4:2:0 a picture is 115200 bytes, 115206 with its FRAME line. Longer
            // FRAME lines with parameters make this an estimate. For other inputs count is not set
            // here.
            if (data_ >= 0 && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > data_)
                count = uint64_t(st.st_size - data_) / (raw_.size() + kFrameLine);
        }
        return true;
    }
    void KeepForRewind() override {
        // Must come before the first Next, as only what is read afterwards is copied. The stream
        // header has been read by then and is not in the copy, so the copy starts with a FRAME
        // line and data_ stays 0 for it.
        if (!seekable_ && !spool_) spool_ = std::tmpfile();   // standard input is copied for a second pass
    }
    bool Next(Picture& picture, std::string& error) override {
        FILE* from = reading_ ? reading_ : file_;
        std::string line;
        // Copying stops once the copy itself is being read.
        if (!source_ReadLine(from, line, reading_ ? nullptr : spool_)) {
            // An end exactly between two frames is the normal end and sets no error.
            if (!line.empty() || std::ferror(from)) error = name_ + ": the stream ends inside a frame header";
            return false;
        }
        // Only the start is compared, because a FRAME line may carry parameters after the word.
        if (line.rfind("FRAME", 0) != 0) {
            error = name_ + ": expected FRAME, found \"" + line.substr(0, 20) + "\"";
            return false;
        }
        if (std::fread(raw_.data(), 1, raw_.size(), from) != raw_.size()) {
            error = name_ + ": the stream ends inside a frame";
            return false;
        }
        // The picture is copied only after a full read, so a truncated one never reaches the copy.
        if (!reading_ && spool_) std::fwrite(raw_.data(), 1, raw_.size(), spool_);
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(size_t(width) * height * 3);
        colour_YuvToRgb(form, width, height, raw_.data(), picture.rgb.data());
        return true;
    }
    bool Rewind(std::string& error) override {
        FILE* f = seekable_ ? file_ : spool_;
        // The seek is also what lets the copy change from being written to being read. f is null
        // when no copy was asked for or the temporary file could not be made.
        if (!f || std::fseek(f, data_, SEEK_SET) != 0) {
            error = name_ + ": cannot read the stream a second time";
            return false;
        }
        // From now on Next takes the copy, so a second pass holds just the frames that the first
        // one read.
        if (!seekable_) reading_ = spool_;
        return true;
    }

private:
    FILE* file_;
    bool seekable_;
    std::string name_;
    FILE* spool_ = nullptr;     // a copy of standard input, for a second pass
    FILE* reading_ = nullptr;   // the copy, once rewound
    long data_ = 0;
    std::vector<uint8_t> raw_;
};

// Draws one section of a demo plan, each picture from its time in the section. section must be a
// valid index into the plan, and interval must not be 0.
class DemoSource : public FrameSource {
public:
    DemoSource(const DemoPlan& plan, int section, uint32_t interval) : section_(section), interval_(interval) {
        width = plan.width[section];
        height = plan.height[section];
        seconds_ = plan.seconds[section];
        // 10 seconds at interval 8 make 150 pictures; a very short section still gets one.
        count = std::max<uint64_t>(1, uint64_t(std::llround(seconds_ * kPlaybackUnits / interval)));
        generated = true;
    }
    bool Next(Picture& picture, std::string&) override {
        if (next_ >= count) return false;
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(size_t(width) * height * 3);
        // The time comes from the index rather than from a running sum, so it does not drift:
        // picture 3 at interval 8 is at 0.2 s.
        demo_Draw(section_, double(next_++) * interval_ / kPlaybackUnits, seconds_, picture.rgb.data(), width, height);
        return true;
    }
    bool Rewind(std::string&) override {
        next_ = 0;
        return true;
    }

private:
    int section_;
    uint32_t interval_;
    double seconds_ = 0;
    uint64_t next_ = 0;
};

std::unique_ptr<FrameSource> source_OpenPattern(const std::string& spec, uint32_t interval, std::string& error) {
    unsigned w = 0, h = 0;
    double seconds = 0;
    char tail = 0;
    // The extra %c catches anything after the seconds: pattern:320x240:5s converts four fields and
    // is refused, as is a spec with a field missing. The caller has already checked the prefix
    // that is skipped here.
    if (std::sscanf(spec.c_str() + std::strlen(kPatternPrefix), "%ux%u:%lf%c", &w, &h, &seconds, &tail) != 3 ||
        seconds <= 0) {
        error = "pattern input must be pattern:WIDTHxHEIGHT:SECONDS, e.g. pattern:320x240:5";
        return nullptr;
    }
    if (w == 0 || h == 0 || w % 4 || h % 4 || w > kMaxSide || h > kMaxSide) {
        error = "pattern size " + std::to_string(w) + "x" + std::to_string(h) + " must be multiples of 4 (up to 16384)";
        return nullptr;
    }
    // 5 seconds at interval 8 make 75 frames; at least one is made.
    uint32_t frames = uint32_t(std::max(1.0, std::round(seconds * kPlaybackUnits / interval)));
    return std::make_unique<PatternSource>(w, h, frames, interval);
}

std::unique_ptr<FrameSource> source_OpenPngFolder(const std::string& folder, std::string& error) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        // Lower-cased so that .PNG files are taken too.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
        if (ext != ".png" || !entry.is_regular_file()) continue;
        files.push_back(entry.path().string());
        // every frame is an input: the output may not replace one
        out_NoteInput(files.back());
    }
    // Tested before the empty list, so a folder that cannot be read is not reported as one without
    // pictures.
    if (ec) {
        error = "cannot list " + folder + ": " + ec.message();
        return nullptr;
    }
    if (files.empty()) {
        error = folder + " holds no .png files";
        return nullptr;
    }
    // A directory lists its entries in no particular order, so this sort decides the order of the
    // frames.
    std::sort(files.begin(), files.end(), source_NaturalLess);
    Picture first;
    // The first file is decoded here for its size alone; Next decodes it again as frame 0. This
    // has to happen before the list is moved into the source.
    if (!source_ReadPng(files[0], first, error)) return nullptr;
    auto source = std::make_unique<PngSource>(std::move(files));
    source->width = first.width;
    source->height = first.height;
    return source;
}
}

bool source_ReadPng(const std::string& path, Picture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // Only the header has been read so far, so an oversized picture is refused before its pixels
    // get a buffer. Leaving at this point means releasing libpng's state by hand.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        error = path + ": unusable picture size";
        return false;
    }
    // Asks libpng to convert whatever the file holds, be it grey, palette or 16-bit, to 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(size_t(image.width) * image.height * 3);
    png_color black = {0, 0, 0};   // transparent pixels are shown on black
    // A row stride of 0 means rows packed without gaps, which matches the size of the buffer.
    if (!png_image_finish_read(&image, &black, picture.rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

std::unique_ptr<FrameSource> source_OpenY4m(FILE* file, bool rewindable, const std::string& name,
                                            const SourceHints& hints, std::string& error) {
    // The source owns the file from here on, so when Open fails its destructor closes it and the
    // caller must not.
    auto source = std::make_unique<Y4mSource>(file, rewindable, name);
    if (!source->Open(hints, error)) return nullptr;
    return source;
}

bool source_GeneratedFormIsRight(const std::string& input, std::string& why) {
    // Builds a pattern source only to see whether the form is accepted, then drops it; nothing is
    // drawn. The frame count is dropped with it, so the default interval will do. An input that is
    // neither a pattern nor a demo passes unchecked.
    if (input.rfind(kPatternPrefix, 0) == 0) return source_OpenPattern(input, SourceHints{}.interval, why) != nullptr;
    DemoPlan plan;
    return !demo_IsDemo(input) || demo_Parse(input, plan, why);
}

namespace {
// whether an open file is a video file: a regular file (a FIFO or a device is the stream itself)
// that does not start as a YUV4MPEG2 stream; it is read from its start after
bool source_IsVideoStream(FILE* f) {
    struct stat st{};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char magic[sizeof kY4mMagic - 1] = {};
    // A file shorter than the signature counts as a video file as well.
    const bool y4m = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, kY4mMagic, sizeof magic) == 0;
    // Whichever reader comes next expects the file at its first byte.
    std::rewind(f);
    return !y4m;
}
}  // namespace

bool source_IsVideoFile(const std::string& input) {
    if (input == "-" || demo_IsDemo(input) || input.rfind(kPatternPrefix, 0) == 0) return false;
    // a FIFO or a device is not opened here: the open would wait for a writer, and its first
    // bytes are the stream's
    struct stat st{};
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(input.c_str(), "rb");
    if (!f) return false;
    const bool video = source_IsVideoStream(f);
    std::fclose(f);
    return video;
}

std::unique_ptr<FrameSource> source_Open(const std::string& input, const SourceHints& hints, std::string& error) {
    // The generated forms and "-" are tested before the file system, so a file with such a name
    // has to be given with a path, such as ./-.
    if (input.rfind(kPatternPrefix, 0) == 0) return source_OpenPattern(input, hints.interval, error);
    if (demo_IsDemo(input)) {
        DemoPlan plan;
        if (!demo_Parse(input, plan, error)) return nullptr;
        return std::make_unique<DemoSource>(plan, hints.demoSection, hints.interval);
    }
    if (input == "-") return source_OpenY4m(stdin, false, "standard input", hints, error);
    std::error_code ec;
    // The error_code form reports a missing path as false instead of throwing; fopen then fails
    // and gives the message.
    if (std::filesystem::is_directory(input, ec)) return source_OpenPngFolder(input, error);
    FILE* f = std::fopen(input.c_str(), "rb");
    if (!f) {
        error = input + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
        return nullptr;
    }
#ifdef ZMX_HAVE_LIBAV
    // source_OpenAv is given the path rather than the open file, so f is closed first. In a build
    // without libav a video file goes on to the YUV4MPEG2 reader, which refuses it for its missing
    // signature.
    if (source_IsVideoStream(f)) {
        std::fclose(f);
        return source_OpenAv(input, hints, error);
    }
#endif
    return source_OpenY4m(f, true, input, hints, error);
}
