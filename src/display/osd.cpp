// On-screen display. Each slot's text is drawn with FreeType, when it changes or when the output
// changes size, into an 8-bit coverage image at a size that follows the output's height (a
// fraction of it, with a minimum); a slot may have a bar under its text, drawn by its own routine.
// The display device gets the images and their places with every change.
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
// each slot's text: at least this many pixels high, and this fraction of the output's height
constexpr uint32_t kMinPixelSize[kOsdSlots] = {20, 16, 14, 14};
constexpr uint32_t kHeightPerPixel[kOsdSlots] = {24, 30, 34, 34};
constexpr uint32_t kPadding = 6;                          // around the text, inside its shaded box
constexpr PlatOverlayPlace kPlace[kOsdSlots] = {PlatOverlayPlace::Bottom, PlatOverlayPlace::TopRight,
                                                PlatOverlayPlace::TopLeft, PlatOverlayPlace::At};
constexpr uint8_t kCovered = 255;
constexpr uint32_t kBarShareOfWidth = 3;                  // a bar takes 3/5 of the output's width, or its text's
constexpr uint32_t kBarShareOf = 5;

// a bar under a text: the part filled (filled of whole), drawn by osd_DrawBar
struct Bar {
    bool shown = false;
    uint64_t filled = 0, whole = 1;
    uint64_t marks[2] = {kOsdNoMark, kOsdNoMark};   // places marked on the bar (of whole)
};

struct Item {
    bool shown = false;
    bool drawn = false;         // the coverage matches the text, the bar and the output
    uint32_t until = 0;
    std::string text;
    Bar bar;
    std::vector<uint8_t> coverage;
    uint32_t width = 0, height = 0;
    // the text's lines as last rendered, which a new bar or a new fill does not render again
    std::string linesText;
    uint32_t linesSize = 0;
    std::vector<uint8_t> lines;
    uint32_t linesWidth = 0, linesHeight = 0;
    uint32_t barFill = ~0u;     // the filled pixels of the bar as last drawn
    uint32_t barX = 0, barY = 0, barWidth = 0, barHeight = 0;   // and its place in the coverage
    // drawn at a place of its own (the preview): its top left corner, and the picture above its text
    int32_t x = 0, y = 0;
    std::vector<uint8_t> picture;
    uint32_t pictureWidth = 0, pictureHeight = 0;
};

struct Osd {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Item items[kOsdSlots];
    bool changed = false;
    uint32_t areaWidth = 0, areaHeight = 0;   // the output the texts are laid over (0: not known)
} s_osd;

Item& osd_Item(OsdSlot slot) { return s_osd.items[uint32_t(slot)]; }
uint32_t osd_SlotOf(const Item& it) { return uint32_t(&it - s_osd.items); }

uint32_t osd_PixelSize(uint32_t slot) { return std::max(kMinPixelSize[slot], s_osd.areaHeight / kHeightPerPixel[slot]); }

// the characters of a UTF-8 line (file names are); a byte that does not start a sequence is taken
// as it is
std::vector<uint32_t> osd_Characters(const std::string& line) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < line.size();) {
        uint32_t c = uint8_t(line[i++]);
        // The lead byte tells how many bytes follow, and the mask strips its length bits. C3 A9
        // gives extra 1 and C3 & 1F = 3, then 3 << 6 | 29 = E9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3Fu >> extra;
        // Stops at a byte that is not a continuation, so a cut-off sequence does not swallow the
        // character after it.
        for (; extra > 0 && i < line.size() && (uint8_t(line[i]) & 0xC0) == 0x80; --extra) c = c << 6 | (uint8_t(line[i++]) & 0x3F);
        out.push_back(c);
    }
    return out;
}

// the width of a line at the size set last
int32_t osd_LineWidth(const std::string& line) {
    int32_t x = 0;
    for (uint32_t c : osd_Characters(line))
        if (FT_Load_Char(s_osd.face, c, FT_LOAD_DEFAULT) == 0) x += int32_t(s_osd.face->glyph->advance.x >> 6);
    return x;
}

std::vector<std::string> osd_Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// the text's lines white-on-nothing, each centred in the block when centre is set: 0 nowhere,
// 255 fully covered
void osd_RenderLines(Item& item, uint32_t pixelSize, bool centre) {
    item.linesText = item.text;
    item.linesSize = pixelSize;
    item.lines.clear();
    item.linesWidth = item.linesHeight = 0;
    if (!s_osd.face || item.text.empty()) return;
    FT_Set_Pixel_Sizes(s_osd.face, 0, pixelSize);
    const FT_Size_Metrics& m = s_osd.face->size->metrics;
    const int32_t ascender = int32_t(m.ascender >> 6), lineHeight = int32_t(m.height >> 6);
    const std::vector<std::string> lines = osd_Lines(item.text);
    std::vector<int32_t> widths;
    for (const std::string& line : lines) widths.push_back(osd_LineWidth(line));
    const int32_t widest = *std::max_element(widths.begin(), widths.end());
    item.linesWidth = uint32_t(widest);
    item.linesHeight = uint32_t(lineHeight) * uint32_t(lines.size());
    item.lines.assign(size_t(item.linesWidth) * item.linesHeight, 0);
    for (size_t l = 0; l < lines.size(); ++l) {
        int32_t penX = centre ? (widest - widths[l]) / 2 : 0;
        const int32_t baseline = int32_t(l) * lineHeight + ascender;
        for (uint32_t c : osd_Characters(lines[l])) {
            if (FT_Load_Char(s_osd.face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = s_osd.face->glyph;
            const FT_Bitmap& b = g->bitmap;
            for (uint32_t y = 0; y < b.rows; ++y) {
                const int32_t oy = baseline - g->bitmap_top + int32_t(y);
                if (oy < 0 || oy >= int32_t(item.linesHeight)) continue;
                for (uint32_t x = 0; x < b.width; ++x) {
                    const int32_t ox = penX + g->bitmap_left + int32_t(x);
                    if (ox < 0 || ox >= int32_t(item.linesWidth)) continue;
                    uint8_t& out = item.lines[size_t(oy) * item.linesWidth + size_t(ox)];
                    out = std::max(out, b.buffer[size_t(y) * size_t(b.pitch) + x]);
                }
            }
            penX += int32_t(g->advance.x >> 6);
        }
    }
}

// the width a bar under these lines takes: a share of the output, within the room a text has,
// and never narrower than the lines
uint32_t osd_BarWidth(const Item& item) {
    const uint32_t room = osd_Room(OsdSlot(osd_SlotOf(item)));
    uint32_t width = s_osd.areaWidth * kBarShareOfWidth / kBarShareOf;
    if (room) width = std::min(width, room);
    return std::max({width, item.linesWidth, uint32_t(8)});
}

uint32_t osd_BarFill(const Item& item, uint32_t barWidth) {
    const uint64_t inner = barWidth > 2 ? barWidth - 2 : 0;
    return uint32_t(item.bar.whole ? std::min<uint64_t>(inner, inner * item.bar.filled / item.bar.whole) : 0);
}

// the bar: a frame of one pixel, the filled part from the left, the rest left to the shaded box
void osd_DrawBar(Item& item, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    const uint32_t fill = osd_BarFill(item, width);
    item.barFill = fill;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = item.coverage.data() + size_t(y0 + y) * item.width + x0;
        const bool edge = y == 0 || y + 1 == height;
        for (uint32_t x = 0; x < width; ++x)
            if (edge || x == 0 || x + 1 == width || x - 1 < fill) row[x] = kCovered;
        // a mark is a column of the other colour, across the whole bar
        for (uint64_t mark : item.bar.marks) {
            if (mark == kOsdNoMark || !item.bar.whole || width < 3) continue;
            const uint32_t x = 1 + uint32_t(std::min<uint64_t>(width - 3, (width - 2) * mark / item.bar.whole));
            row[x] = row[x] == kCovered && !edge ? 0 : kCovered;
        }
    }
}

// the slot's coverage: its lines, and its bar under them, in the shaded box's padding
void osd_Draw(Item& item) {
    item.drawn = true;
    const uint32_t pixelSize = osd_PixelSize(osd_SlotOf(item));
    if (item.linesText != item.text || item.linesSize != pixelSize) osd_RenderLines(item, pixelSize, item.bar.shown);
    item.coverage.clear();
    item.width = item.height = 0;
    if (!s_osd.face || item.text.empty()) return;
    const uint32_t gap = item.bar.shown ? std::max<uint32_t>(2, pixelSize / 4) : 0;
    const uint32_t barHeight = item.bar.shown ? std::max<uint32_t>(4, pixelSize / 3) : 0;
    const uint32_t barWidth = item.bar.shown ? osd_BarWidth(item) : 0;
    const uint32_t inner = std::max(item.linesWidth, barWidth);
    item.width = inner + 2 * kPadding;
    item.height = item.linesHeight + gap + barHeight + 2 * kPadding;
    item.coverage.assign(size_t(item.width) * item.height, 0);
    const uint32_t left = kPadding + (inner - item.linesWidth) / 2;
    for (uint32_t y = 0; y < item.linesHeight; ++y)
        std::memcpy(item.coverage.data() + size_t(kPadding + y) * item.width + left,
                    item.lines.data() + size_t(y) * item.linesWidth, item.linesWidth);
    if (!item.bar.shown) return;
    item.barX = kPadding + (inner - barWidth) / 2;
    item.barY = kPadding + item.linesHeight + gap;
    item.barWidth = barWidth;
    item.barHeight = barHeight;
    osd_DrawBar(item, item.barX, item.barY, barWidth, barHeight);
}

void osd_Hand() {
    PlatOverlay items[kOsdSlots + 1];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kOsdSlots; ++i) {
        Item& it = s_osd.items[i];
        if (!it.shown) continue;
        if (!it.drawn) osd_Draw(it);
        // the preview's picture, with its text under it
        if (!it.picture.empty())
            items[count++] = {.text = "", .coverage = nullptr, .width = it.pictureWidth, .height = it.pictureHeight,
                              .place = PlatOverlayPlace::At, .rgb = it.picture.data(), .x = it.x, .y = it.y};
        items[count++] = {.text = it.text.c_str(), .coverage = it.coverage.empty() ? nullptr : it.coverage.data(),
                          .width = it.width, .height = it.height, .place = kPlace[i], .rgb = nullptr, .x = it.x,
                          .y = it.y + int32_t(it.pictureHeight)};
    }
    if (plat().display->setOverlay) plat().display->setOverlay(items, count);
}

// the output's size now; a new size draws every text again at its size
void osd_TakeArea() {
    uint32_t w = 0, h = 0;
    if (plat().display->overlayArea) plat().display->overlayArea(&w, &h);
    if (w == s_osd.areaWidth && h == s_osd.areaHeight) return;
    s_osd.areaWidth = w;
    s_osd.areaHeight = h;
    for (Item& it : s_osd.items) {
        it.drawn = false;
        if (it.shown) s_osd.changed = true;
    }
}
}

void osd_Init() {
    if (s_osd.library) return;
    if (FT_Init_FreeType(&s_osd.library) != 0) {
        s_osd.library = nullptr;
        return;
    }
    const char* path = std::getenv(kFontVariable);
    // A font named by the variable replaces the default path; if it fails to load, the default is
    // not tried.
    if (FT_New_Face(s_osd.library, path && *path ? path : kFontPath, 0, &s_osd.face) != 0) s_osd.face = nullptr;
}

void osd_Show(OsdSlot slot, const char* text, uint32_t until) {
    Item& it = osd_Item(slot);
    // Showing the same text again only renews its time, with no redrawing or hand-over.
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

void osd_SetBarMarks(OsdSlot slot, uint64_t first, uint64_t second) {
    Item& it = osd_Item(slot);
    if (it.bar.marks[0] == first && it.bar.marks[1] == second) return;
    it.bar.marks[0] = first;
    it.bar.marks[1] = second;
    it.drawn = false;
    if (it.shown) s_osd.changed = true;
}

void osd_SetBar(OsdSlot slot, uint64_t filled, uint64_t whole) {
    Item& it = osd_Item(slot);
    const bool was = it.bar.shown;
    it.bar.shown = true;
    it.bar.filled = filled;
    it.bar.whole = whole;
    // drawn again only when the filled part comes to another pixel
    if (!was || (it.drawn && osd_BarFill(it, osd_BarWidth(it)) != it.barFill)) {
        it.drawn = false;
        if (it.shown) s_osd.changed = true;
    }
}

void osd_ShowPreview(std::vector<uint8_t> rgb, uint32_t width, uint32_t height, int32_t x, int32_t y, const char* text) {
    Item& it = osd_Item(OsdSlot::Preview);
    if (it.shown && it.picture == rgb && it.x == x && it.y == y && it.text == text) return;
    it.picture = std::move(rgb);
    it.pictureWidth = width;
    it.pictureHeight = height;
    it.x = x;
    it.y = y;
    if (it.text != text) it.drawn = false;
    it.text = text;
    it.shown = true;
    it.until = 0;
    s_osd.changed = true;
}

void osd_HidePreview() {
    Item& it = osd_Item(OsdSlot::Preview);
    if (!it.shown) return;
    it.shown = false;
    it.picture.clear();
    it.pictureWidth = it.pictureHeight = 0;
    s_osd.changed = true;
}

void osd_PreviewTextSize(const char* text, uint32_t* width, uint32_t* height) {
    Item probe;
    probe.text = text;
    osd_TakeArea();
    const uint32_t pixelSize = osd_PixelSize(uint32_t(OsdSlot::Preview));
    *width = *height = 0;
    if (!s_osd.face || !*text) return;
    osd_RenderLines(probe, pixelSize, false);
    *width = probe.linesWidth + 2 * kPadding;
    *height = probe.linesHeight + 2 * kPadding;
}

void osd_Area(uint32_t* width, uint32_t* height) {
    osd_TakeArea();
    *width = s_osd.areaWidth;
    *height = s_osd.areaHeight;
}

bool osd_BarPlace(OsdSlot slot, OsdRect* bar, OsdRect* box) {
    Item& it = osd_Item(slot);
    if (!it.shown || !it.bar.shown) return false;
    osd_TakeArea();
    if (!it.drawn) osd_Draw(it);
    if (it.width == 0 || it.width + 2 * kPlatOverlayMargin > s_osd.areaWidth || it.height + 2 * kPlatOverlayMargin > s_osd.areaHeight)
        return false;
    // where the display device lays a text at the bottom, and where the bar stands in it
    const int32_t x0 = int32_t(s_osd.areaWidth - it.width) / 2, y0 = int32_t(s_osd.areaHeight - kPlatOverlayMargin - it.height);
    *box = {x0, y0, int32_t(it.width), int32_t(it.height)};
    *bar = {x0 + int32_t(it.barX), y0 + int32_t(it.barY), int32_t(it.barWidth), int32_t(it.barHeight)};
    return true;
}

const std::vector<uint8_t>& osd_CoverageForTest(OsdSlot slot, uint32_t* width, uint32_t* height) {
    Item& it = osd_Item(slot);
    if (!it.drawn) osd_Draw(it);
    *width = it.width;
    *height = it.height;
    return it.coverage;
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
    osd_TakeArea();
    if (!s_osd.changed) return false;
    s_osd.changed = false;
    osd_Hand();
    return true;
}

uint32_t osd_Room(OsdSlot) {
    osd_TakeArea();
    const uint32_t edges = 2 * (kPlatOverlayMargin + kPadding);
    return s_osd.areaWidth > edges ? s_osd.areaWidth - edges : 0;
}

uint32_t osd_Width(OsdSlot slot, const char* line) {
    if (!s_osd.face) return 0;
    osd_TakeArea();
    FT_Set_Pixel_Sizes(s_osd.face, 0, osd_PixelSize(uint32_t(slot)));
    return uint32_t(osd_LineWidth(line));
}

bool osd_HasFont() { return s_osd.face != nullptr; }

void osd_ResetForTest() {
    // The face goes first, because closing the library also frees its faces.
    if (s_osd.face) FT_Done_Face(s_osd.face);
    if (s_osd.library) FT_Done_FreeType(s_osd.library);
    s_osd = Osd{};
}
