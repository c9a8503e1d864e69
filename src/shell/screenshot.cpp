// Screenshots. A name already taken (by a file, or a link planted there) is never written over:
// the next number is tried instead, and the picture is put in place under its name only once
// complete and only where nothing is.
#include "shell/screenshot.h"

#include "display/display.h"
#include "files/output.h"
#include "sys/system.h"
#include "text/quote.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr const char* kDefaultTemplate = "zmxplay-%n";
// The highest number that "%04u" still writes in four digits, so numbered names keep one length.
constexpr uint32_t kMaxNumber = 9999;
constexpr const char* kSaved = "Saved %s";
constexpr const char* kCannotSave = "Cannot save the picture: %s";
constexpr const char* kNoPicture = "no picture is shown";

struct Screenshots {
    ScrEncoder encoder = nullptr;
    // Kept between saves, so a later save starts after the last number used instead of testing
    // every name from 1 again.
    uint32_t next = 1;   // the number tried first
    // Both outcomes are written here and callers get a pointer to it, so a returned text lasts
    // only until the next save; snprintf cuts one that is too long.
    char status[4200] = {};
} s_scr;

// Returns the status buffer, never null, so a caller can pass the failure straight on and
// scr_Encode can use null to mean success.
const char* scr_Failed(const std::string& why) {
    std::snprintf(s_scr.status, sizeof s_scr.status, kCannotSave, why.c_str());
    std::fprintf(stderr, "%s: %s\n", kTitle, s_scr.status);
    return s_scr.status;
}

// the frame buffer's pixels as the display shows them
PictureForm scr_Form() {
    const auto field = [](const ColourField& f) { return PictureField{f.shift, f.bits}; };
    return {.bytesPerPixel = g_disp.bytesPerPixel, .red = field(g_disp.red), .green = field(g_disp.green),
            .blue = field(g_disp.blue), .palette = &g_disp.palette[0][0], .paletteStride = 4};
}

// The hours are written even when 0: 83456 ms gives "0:01:23", or "0:01:23.456" with millis.
std::string scr_Time(uint64_t ms, bool millis) {
    char out[40];
    const uint64_t s = ms / 1000;
    if (millis)
        std::snprintf(out, sizeof out, "%u:%02u:%02u.%03u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60),
                      unsigned(ms % 1000));
    else
        std::snprintf(out, sizeof out, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
    return out;
}
}  // namespace

// Expands in one pass, so a % that comes from the file's name is not expanded again. With file
// "/a/clip.avi" at 83456 ms, "%F-%p" gives "clip-0:01:23.png".
std::string scr_ExpandTemplate(const std::string& pattern, uint32_t number, const std::string& file, uint64_t positionMs) {
    std::string base = file;
    if (const size_t slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
    std::string stem = base;
    // A dot at the very start is no extension: ".avi" stays whole, while "a.b.avi" becomes "a.b".
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A % at the very end has no letter after it and is copied as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        char n[16];
        switch (pattern[++i]) {
        case 'n':
            std::snprintf(n, sizeof n, "%04u", unsigned(number));
            out += n;
            break;
        case 'f': out += base; break;
        case 'F': out += stem; break;
        case 'p': out += scr_Time(positionMs, false); break;
        case 'P': out += scr_Time(positionMs, true); break;
        case '%': out += '%'; break;
        // An unknown letter keeps its %, so "%x" comes out as "%x".
        default:
            out += '%';
            out += pattern[i];
        }
    }
    return out + ".png";
}

void scr_SetEncoder(ScrEncoder encoder) { s_scr.encoder = encoder; }

namespace {
// the picture shown as PNG into png; the status of the failure (also on stderr) when there is
// none or it cannot be made, null when made
const char* scr_Encode(const uint8_t* frame, std::vector<uint8_t>* png) {
    const uint32_t width = g_disp.pictureWidth, height = g_disp.pictureHeight;
    if (!frame || width == 0 || height == 0 || g_disp.bytesPerPixel == 0 || !s_scr.encoder) return scr_Failed(kNoPicture);
    *png = s_scr.encoder(scr_Form(), frame, width, height);
    // The encoder gives no reason with an empty result, so it is reported as a lack of memory.
    return png->empty() ? scr_Failed(std::strerror(ENOMEM)) : nullptr;
}
}  // namespace

bool scr_SaveTo(const uint8_t* frame, const std::string& name) {
    std::vector<uint8_t> png;
    if (scr_Encode(frame, &png)) return false;
    Output out;
    // The chain stops at the first step that fails, so the output is finished only after all its
    // bytes were written.
    const bool ok = out_Open(out, name) && out_Write(out, png.data(), png.size()) && out_Finish(out);
    if (!ok) {
        out_Abandon(out);
        scr_Failed(text_Quote(out.message, QuoteStyle::Message));
    }
    return ok;
}

const char* scr_Save(const uint8_t* frame, const ScrPlace& place) {
    std::vector<uint8_t> png;
    if (const char* failed = scr_Encode(frame, &png)) return failed;
    const std::string pattern = place.pattern.empty() ? kDefaultTemplate : place.pattern;
    // An empty folder must stay empty: a "/" alone would put the picture in the root folder.
    const std::string folder = place.folder.empty() ? std::string() : place.folder + "/";
    // Without %n each number gives the same name, so trying further numbers would be pointless.
    const bool numbered = pattern.find("%n") != std::string::npos;
    auto nameFor = [&](uint32_t number) { return folder + scr_ExpandTemplate(pattern, number, place.file, place.positionMs); };
    // With 0001 and 0002 taken, the third round saves 0003 and leaves next at 4.
    for (; s_scr.next <= kMaxNumber; ++s_scr.next) {
        const std::string name = nameFor(s_scr.next);
        struct stat taken;
        // lstat does not follow links, so a link whose target is missing also counts as taken.
        // When lstat fails, for whatever reason, the open below decides and supplies the error.
        if (lstat(name.c_str(), &taken) == 0) {
            if (!numbered) return scr_Failed("the name " + text_Quote(name, QuoteStyle::Message) + " is taken");
            continue;
        }
        Output out;
        const bool ok = out_Open(out, name, OutMode::CreateNew) && out_Write(out, png.data(), png.size()) && out_Finish(out);
        if (!ok) out_Abandon(out);
        if (!ok && out.error == EEXIST && numbered) continue;   // taken meanwhile: the next number
        if (!ok) return scr_Failed(std::strerror(out.error));
        // The return below skips the loop's own increment, so the number just used is passed here.
        if (numbered) ++s_scr.next;
        std::snprintf(s_scr.status, sizeof s_scr.status, kSaved, text_Quote(name, QuoteStyle::Message).c_str());
        return s_scr.status;
    }
    return scr_Failed("the names " + text_Quote(nameFor(1), QuoteStyle::Message) + " to " +
                      text_Quote(nameFor(kMaxNumber), QuoteStyle::Message) + " are all taken");
}
