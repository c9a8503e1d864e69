// Setup-file reader.
#include "setup/setup.h"

#include "files/file.h"
#include "format/bytes.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "text/quote.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
constexpr uint32_t kTextTag = mem_Tag("WSET");
constexpr uint32_t kSectionScanLimit = 256000;   // a section header is looked for this far at most
constexpr uint32_t kLineLimit = 159;             // a line end must come within this many bytes
constexpr uint32_t kNumberLead = 79;             // a number must start within this many characters
constexpr uint32_t kMaxDigits = 10;
constexpr uint32_t kNameChars = 12;
constexpr uint8_t kCR = 13;

// the fixed constants of the scrambled form
constexpr uint32_t kSeedA = 0x2F6B1C39;
constexpr uint32_t kSeedB = 0x9E3779B9;
constexpr uint32_t kAddendA = 0x6D2B79F5;

constexpr const char* kBadNumber = "MISMGR: \"x\" Bad Number - Line #0000\r\n";
constexpr std::size_t kBadNumberField = 9;   // where x stands in kBadNumber
constexpr const char* kErrorL = "MISMGR: Error L - Line #0000 in ";
constexpr const char* kEdiError = "MISMGR: EDI Error\r\n";

struct Reader {
    MemPtr text;                        // the whole file, signature cut off, descrambled
    uint32_t length;                    // bytes of text
    char messageName[kNameChars + 3];   // up to 12 characters, CR LF, NUL
    char mili[kSetupTextLimit + 1];
} s_mis;

// the byte at pos; a position at or past the end reads as 0, so nothing outside the text is read
uint8_t mis_At(uint32_t pos) { return pos < s_mis.length ? static_cast<const uint8_t*>(s_mis.text)[pos] : 0; }

bool mis_IsDigit(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
uint32_t mis_DigitValue(uint8_t c) { return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }

uint32_t mis_RotL(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
uint32_t mis_RotR(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
uint32_t mis_SwapLowBytes(uint32_t v) { return (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
uint32_t mis_SwapHalves(uint32_t v) { return mis_RotL(v, 16); }

// runs the key stream over the blocks; the scrambler and the descrambler differ only in order
template <bool kDescramble> void mis_Blocks(uint8_t* text, uint32_t length) {
    uint32_t a = kSeedA, b = kSeedB;
    for (uint32_t n = length / 8, i = 0; i < n; ++i) {
        a = mis_RotL(a, 9);
        if (a & 0x80000000u) a += kAddendA;
        b = mis_RotR(b, 1);
        uint8_t* block = text + i * 8;
        uint32_t w0 = bytes_Read32(block), w1 = bytes_Read32(block + 4);
        if (kDescramble) {
            w0 = mis_SwapLowBytes(w0 ^ a);
            w1 = mis_SwapHalves(w1 ^ b);
        } else {
            w0 = mis_SwapLowBytes(w0) ^ a;
            w1 = mis_SwapHalves(w1) ^ b;
        }
        bytes_Write32(block, w0);
        bytes_Write32(block + 4, w1);
    }
}

void mis_NoteName(const char* name) {
    uint32_t n = 0;
    for (; n < kNameChars && name[n]; ++n) {
        uint8_t c = uint8_t(name[n]);
        s_mis.messageName[n] = char(c >= 96 ? c - 32 : c);
    }
    std::memcpy(s_mis.messageName + n, "\r\n", 3);
}

int32_t mis_ReadLine(uint32_t* pos) {
    uint32_t end;
    int32_t v = mis_ReadNumber(*pos = mis_NextLine(*pos), &end);
    *pos = end;
    return v;
}
}

void mis_LoadSetup() {
    if (!file_Exists(kSetupFileName)) return;
    mis_Open(kSetupFileName);
    mis_ReadSections();
}

void mis_Open(const char* name) {
    s_mis.length = file_Load(&s_mis.text, name, kTextTag);
    mis_NoteName(name);
    mis_Descramble();
}

void mis_Descramble() {
    if (s_mis.length < 4) return;
    if (std::memcmp(static_cast<uint8_t*>(s_mis.text) + s_mis.length - 4, kScrambleSignature, 4) != 0) return;
    s_mis.length -= 4;
    mem_Resize(&s_mis.text, s_mis.length);
    mis_DescrambleBytes(static_cast<uint8_t*>(s_mis.text), s_mis.length);
}

void mis_DescrambleBytes(uint8_t* text, uint32_t length) { mis_Blocks<true>(text, length); }
void mis_ScrambleBytes(uint8_t* text, uint32_t length) { mis_Blocks<false>(text, length); }

void mis_ReadSections() {
    int32_t at = mis_FindSection("SYST");
    if (at >= 0) {
        uint32_t pos = uint32_t(at);
        g_setup.pageFlip = mis_ReadLine(&pos);
        for (int i = 0; i < 3; ++i) mis_ReadLine(&pos);   // read for their form; no effect
    }
    at = mis_FindSection("MILI");
    if (at >= 0) mis_ReadText(mis_NextLine(uint32_t(at)), s_mis.mili, kSetupTextLimit);
    at = mis_FindSection("SOUN");
    if (at >= 0) {
        uint32_t pos = uint32_t(at);
        g_setup.outputMode = mis_ReadLine(&pos);
        g_setup.rateShift = mis_ReadLine(&pos);
        g_setup.sampleWidth = mis_ReadLine(&pos);
        // the fourth line is optional: absent when the next section starts or the text ends
        pos = mis_NextLine(pos);
        if (pos < s_mis.length && mis_At(pos) != '[') {
            uint32_t end;
            g_setup.reverseStereo = mis_ReadNumber(pos, &end);
        }
    }
    mem_Free(&s_mis.text);
    s_mis.length = 0;
}

int32_t mis_FindSection(const char tag[4]) {
    uint32_t limit = s_mis.length < kSectionScanLimit ? s_mis.length : kSectionScanLimit;
    for (uint32_t i = 0; i < limit; ++i) {
        if (mis_At(i) != '[') continue;
        auto is = [i](const char* t) {
            for (uint32_t k = 0; k < 4; ++k)
                if (mis_At(i + 1 + k) != uint8_t(t[k])) return false;
            return true;
        };
        if (is("FINI")) return -1;
        if (is(tag)) return int32_t(i + 1);
    }
    return -1;
}

uint32_t mis_NextLine(uint32_t pos) {
    for (;;) {
        uint32_t n = 0;
        while (mis_At(pos) != kCR) {
            if (pos >= s_mis.length) return s_mis.length;
            if (++n == kLineLimit) {
                // the name's bytes may be anything: the message shows them quoted
                char msg[128];
                std::strcpy(msg, kErrorL);
                const std::string_view name(s_mis.messageName, std::strlen(s_mis.messageName) - 2);   // less CR LF
                text_QuoteInto(name, QuoteStyle::FatalMessage, msg + std::strlen(msg), sizeof msg - std::strlen(msg));
                std::strcat(msg, "\r\n");
                mis_Error(msg, pos);
            }
            ++pos;
        }
        ++pos;
        while (pos < s_mis.length && mis_At(pos) <= 32 && mis_At(pos) != kCR) ++pos;
        if (pos >= s_mis.length) return s_mis.length;
        uint8_t c = mis_At(pos);
        if (c != kCR && c != ';') return pos;
    }
}

int32_t mis_ReadNumber(uint32_t pos, uint32_t* end) {
    uint32_t skipped = 0;
    for (; skipped < kNumberLead && (mis_At(pos) == ' ' || mis_At(pos) == ','); ++skipped) ++pos;
    uint8_t c = mis_At(pos);
    // the number's first character must be one of the first kNumberLead examined
    if (skipped == kNumberLead || (c != '-' && !(c >= '0' && c <= '9'))) {
        // a control byte shows as '!'; any other byte outside printable ASCII, and the characters
        // that would cut the message, as \xNN
        char shown[8] = "!";
        if (c >= 32) sys_EscapeBytes(&c, 1, shown, sizeof shown);
        char msg[64];
        std::snprintf(msg, sizeof msg, "%.*s%s%s", int(kBadNumberField), kBadNumber, shown, kBadNumber + kBadNumberField + 1);
        mis_Error(msg, pos);
    }
    bool negative = c == '-';
    if (negative) ++pos;
    uint32_t run = pos;
    while (run < s_mis.length && mis_IsDigit(mis_At(run))) ++run;
    uint32_t base = (mis_At(run) | 0x20) == 'h' ? 16 : 10;
    uint32_t value = 0;
    for (uint32_t n = 0; n < kMaxDigits && pos < run; ++n, ++pos) value = value * base + mis_DigitValue(mis_At(pos));
    if ((mis_At(pos) | 0x20) == 'h') ++pos;
    *end = pos;
    return int32_t(negative ? 0u - value : value);
}

void mis_ReadText(uint32_t pos, char* dest, uint32_t limit) {
    uint32_t n = 0;
    for (; n < limit && pos + n < s_mis.length; ++n) {
        uint8_t c = mis_At(pos + n);
        if (c == ';' || c < 32) break;
        dest[n] = char(c);
    }
    while (n > 0 && dest[n - 1] == ' ') --n;
    dest[n] = '\0';
}

void mis_Error(const char* message, int64_t pos) {
    if (pos < 0) sys_FatalError(kEdiError);
    uint32_t lines = 1;
    for (uint32_t i = 0; i < uint64_t(pos) && i < s_mis.length;) {
        if (mis_At(i) == kCR) {
            ++lines;
            i += 2;   // a line end is the CR and the byte after it
        } else {
            ++i;
        }
    }
    char msg[96];
    std::strncpy(msg, message, sizeof msg - 1);
    msg[sizeof msg - 1] = '\0';
    if (char* field = std::strstr(msg, "#0000")) mis_FormatNumber(field + 1, lines, 4);
    sys_FatalError(msg);
}

void mis_FormatNumber(char* field, uint32_t value, uint32_t width) {
    for (uint32_t i = width; i > 0; --i) {
        field[i - 1] = char('0' + value % 10);
        value /= 10;
    }
}

const char* mis_MiliText() { return s_mis.mili; }
const char* mis_MessageName() { return s_mis.messageName; }

void mis_ResetForTest() { s_mis = Reader{}; }
