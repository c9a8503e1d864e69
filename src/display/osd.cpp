// On-screen display. Each slot's text is drawn once when it changes, with FreeType, into an 8-bit
// coverage image; the display device gets the images and their places with every change.
#include "display/osd.h"

#include "platform/plat_display.h"
#include "platform/platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontVariable = "ZMX_OSD_FONT";   // another font file, for tests or other systems
constexpr uint32_t kPixelSize[kOsdSlots] = {20, 16, 14};
constexpr uint32_t kPadding = 6;                          // around the text, inside its shaded box
constexpr PlatOverlayPlace kPlace[kOsdSlots] = {PlatOverlayPlace::Bottom, PlatOverlayPlace::TopRight,
                                                PlatOverlayPlace::TopLeft};

struct Item {
    bool shown = false;
    bool drawn = false;         // the image matches the text
    uint32_t until = 0;
    std::string text;
    std::vector<uint8_t> coverage;
    uint32_t width = 0, height = 0;
};

struct Osd {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Item items[kOsdSlots];
    bool changed = false;
} s_osd;

Item& osd_Item(OsdSlot slot) { return s_osd.items[uint32_t(slot)]; }

// the characters of a UTF-8 line (file names are); a byte that does not start a sequence is taken
// as it is
std::vector<uint32_t> osd_Characters(const std::string& line) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < line.size();) {
        uint32_t c = uint8_t(line[i++]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3Fu >> extra;
        for (; extra > 0 && i < line.size() && (uint8_t(line[i]) & 0xC0) == 0x80; --extra) c = c << 6 | (uint8_t(line[i++]) & 0x3F);
        out.push_back(c);
    }
    return out;
}

// the text's lines drawn white-on-nothing: 0 nowhere, 255 fully covered
void osd_Draw(Item& item, uint32_t pixelSize) {
    item.drawn = true;
    item.coverage.clear();
    item.width = item.height = 0;
    if (!s_osd.face || item.text.empty()) return;
    FT_Set_Pixel_Sizes(s_osd.face, 0, pixelSize);
    const FT_Size_Metrics& m = s_osd.face->size->metrics;
    const int32_t ascender = int32_t(m.ascender >> 6), lineHeight = int32_t(m.height >> 6);
    // first the size: the widest line and the number of lines
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = item.text.find('\n', start);
        lines.push_back(item.text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    int32_t widest = 0;
    for (const std::string& line : lines) {
        int32_t x = 0;
        for (uint32_t c : osd_Characters(line))
            if (FT_Load_Char(s_osd.face, c, FT_LOAD_DEFAULT) == 0) x += int32_t(s_osd.face->glyph->advance.x >> 6);
        widest = std::max(widest, x);
    }
    item.width = uint32_t(widest) + 2 * kPadding;
    item.height = uint32_t(lineHeight) * uint32_t(lines.size()) + 2 * kPadding;
    item.coverage.assign(size_t(item.width) * item.height, 0);
    for (size_t l = 0; l < lines.size(); ++l) {
        int32_t penX = int32_t(kPadding);
        const int32_t baseline = int32_t(kPadding) + int32_t(l) * lineHeight + ascender;
        for (uint32_t c : osd_Characters(lines[l])) {
            if (FT_Load_Char(s_osd.face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = s_osd.face->glyph;
            const FT_Bitmap& b = g->bitmap;
            for (uint32_t y = 0; y < b.rows; ++y) {
                const int32_t oy = baseline - g->bitmap_top + int32_t(y);
                if (oy < 0 || oy >= int32_t(item.height)) continue;
                for (uint32_t x = 0; x < b.width; ++x) {
                    const int32_t ox = penX + g->bitmap_left + int32_t(x);
                    if (ox < 0 || ox >= int32_t(item.width)) continue;
                    uint8_t& out = item.coverage[size_t(oy) * item.width + size_t(ox)];
                    out = std::max(out, b.buffer[size_t(y) * size_t(b.pitch) + x]);
                }
            }
            penX += int32_t(g->advance.x >> 6);
        }
    }
}

void osd_Hand() {
    PlatOverlay items[kOsdSlots];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kOsdSlots; ++i) {
        Item& it = s_osd.items[i];
        if (!it.shown) continue;
        if (!it.drawn) osd_Draw(it, kPixelSize[i]);
        items[count++] = {.text = it.text.c_str(), .coverage = it.coverage.empty() ? nullptr : it.coverage.data(),
                          .width = it.width, .height = it.height, .place = kPlace[i]};
    }
    if (plat().display->setOverlay) plat().display->setOverlay(items, count);
}
}

void osd_Init() {
    if (s_osd.library) return;
    if (FT_Init_FreeType(&s_osd.library) != 0) {
        s_osd.library = nullptr;
        return;
    }
    const char* path = std::getenv(kFontVariable);
    if (FT_New_Face(s_osd.library, path && *path ? path : kFontPath, 0, &s_osd.face) != 0) s_osd.face = nullptr;
}

void osd_Show(OsdSlot slot, const char* text, uint32_t until) {
    Item& it = osd_Item(slot);
    if (!it.shown || it.text != text) {
        it.text = text;
        it.drawn = false;
        s_osd.changed = true;
    }
    it.shown = true;
    it.until = until;
}

void osd_Change(OsdSlot slot, const char* text) {
    Item& it = osd_Item(slot);
    if (!it.shown || it.text == text) return;
    it.text = text;
    it.drawn = false;
    s_osd.changed = true;
}

void osd_Hide(OsdSlot slot) {
    Item& it = osd_Item(slot);
    if (!it.shown) return;
    it.shown = false;
    s_osd.changed = true;
}

bool osd_Showing(OsdSlot slot) { return osd_Item(slot).shown; }
const char* osd_Text(OsdSlot slot) { return osd_Item(slot).shown ? osd_Item(slot).text.c_str() : ""; }

bool osd_Update(uint32_t now) {
    for (Item& it : s_osd.items)
        if (it.shown && it.until != 0 && int32_t(now - it.until) >= 0) {
            it.shown = false;
            s_osd.changed = true;
        }
    if (!s_osd.changed) return false;
    s_osd.changed = false;
    osd_Hand();
    return true;
}

bool osd_HasFont() { return s_osd.face != nullptr; }

void osd_ResetForTest() {
    if (s_osd.face) FT_Done_Face(s_osd.face);
    if (s_osd.library) FT_Done_FreeType(s_osd.library);
    s_osd = Osd{};
}
