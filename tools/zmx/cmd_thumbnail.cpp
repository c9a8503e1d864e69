// zmx thumbnail FILE OUT.png [--size N] [--time T]
// One representative picture of a video for file managers, through libzmx (tools/zmx/thumbnail.cpp
// chooses and scales it) within a budget of wall time and of frames, written as a PNG.
#include "thumbnail.h"
#include "zmx.h"
#include "zmx_decode.h"
#include "zmx_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kDefaultSize = 256;
constexpr uint32_t kMaxSize = 4096;
// the search's share of the 2 s a thumbnail may take; the scaling and the PNG come after it
constexpr std::chrono::milliseconds kSearchBudget{1500};

struct ThumbOptions {
    std::string file, out;
    uint32_t size = kDefaultSize;
    bool timed = false;       // --time given: that frame, uniform or not
    bool percent = false;     // --time N%: a share of the duration
    double time = 0;          // seconds, or per cent with percent
};

int thumb_Usage(const std::string& why) { return zmx_WrongUse("thumbnail", why); }

bool thumb_ParseSize(const char* text, uint32_t& size) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end || text[0] == '-' || v < 1 || v > kMaxSize) return false;
    size = uint32_t(v);
    return true;
}

bool thumb_ParseTime(const char* text, ThumbOptions& o) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v < 0) return false;
    o.percent = *end == '%';
    if (o.percent) ++end;
    if (*end || (o.percent && v > 100)) return false;
    o.time = v;
    o.timed = true;
    return true;
}

// 0 to go on, else the exit code of wrong use (--help is answered before the command runs)
int thumb_ParseOptions(int argc, char** argv, ThumbOptions& o) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" || a == "-s" || a == "--time") {
            if (i + 1 >= argc) return thumb_Usage(a + " needs a value");
            const char* v = argv[++i];
            if (a == "--time" ? !thumb_ParseTime(v, o) : !thumb_ParseSize(v, o.size))
                return thumb_Usage((a == "--time" ? "bad time " : "bad size (1 to 4096) ") + std::string(v));
        } else if (a.size() > 1 && a[0] == '-') {
            return thumb_Usage("unknown option " + a);
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) return thumb_Usage("give FILE and OUT.png");
    o.file = names[0];
    o.out = names[1];
    return 0;
}

// ---- the output --------------------------------------------------------------------------------

// writes the PNG beside its final place and renames it there, so that a reader never sees half a
// picture and a failure leaves nothing behind
bool thumb_WriteAtomically(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    std::FILE* out = fdopen(fd, "wb");
    if (!out) close(fd);
    ok = ok && out && zmx_WritePngTo(out, width, height, rgb.data());
    if (out) ok = std::fclose(out) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}
}

int zmx_CmdThumbnail(int argc, char** argv) {
    ThumbOptions o;
    if (int code = thumb_ParseOptions(argc, argv, o)) return code;
    if (!zmx_CanRead(o.file)) return kExitFailed;

    ThumbRequest request;
    request.size = o.size;
    request.timed = o.timed;
    request.percent = o.percent;
    request.time = o.time;
    request.deadline = std::chrono::steady_clock::now() + kSearchBudget;
    const zmx_settings settings = thumb_Settings(request);
    zmx_context* ctx = nullptr;
    int opened = zmx_open_file(&ctx, o.file.c_str(), &settings);
    if (opened == ZMX_ERROR_OPEN) {
        // opened without waiting: a FIFO, a device or a socket is refused at once
        const bool regular = std::string(zmx_error_text(ctx)).find("not a regular file") == std::string::npos;
        std::fprintf(stderr, "zmx: %s: %s\n", o.file.c_str(), regular ? "cannot be read" : "not a regular file");
        zmx_close(ctx);
        return kExitFailed;
    }
    Thumbnail t;
    if (opened == ZMX_ERROR_MALFORMED) t = Thumbnail{Thumbnail::Outcome::Malformed, zmx_error_message(ctx), 0, 0, {}};
    else if (opened == ZMX_OK) t = thumb_Make(ctx, request);
    zmx_close(ctx);

    switch (t.outcome) {
    case Thumbnail::Outcome::Made: break;
    case Thumbnail::Outcome::Malformed:
        // the engine's message, as zmx info gives it
        zmx_ReportFault(t.message);
        return kExitFailed;
    case Thumbnail::Outcome::NoFrame:
        std::fprintf(stderr, "zmx thumbnail: %s has no frame\n", o.file.c_str());
        return kExitFailed;
    case Thumbnail::Outcome::NoneDecoded:
        std::fprintf(stderr, "zmx thumbnail: no frame decoded from %s\n", o.file.c_str());
        return kExitFailed;
    }
    if (!thumb_WriteAtomically(o.out, t.width, t.height, t.rgb)) {
        std::fprintf(stderr, "zmx thumbnail: cannot write %s\n", o.out.c_str());
        return kExitFailed;
    }
    return 0;
}
