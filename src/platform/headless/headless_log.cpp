// The headless log: one line per thing a user would have noticed, flushed at once so that a
// run that ends abruptly still leaves its lines.
#include "platform/headless/headless.h"
#include "text/quote.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
struct Log {
    std::FILE* file = nullptr;
    // Set before the first attempt to open, so ZMX_LOG is read once and a failed open is not tried
    // again.
    bool opened = false;
    // Borrowed, not owned: the vector must outlive its use here, and a null pointer turns
    // collecting off.
    std::vector<std::string>* sink = nullptr;
    bool quiet = false;
} s_log;
}

void hl_SetQuiet(bool quiet) { s_log.quiet = quiet; }
bool hl_Quiet() { return s_log.quiet; }

void hl_SetLogSinkForTest(std::vector<std::string>* sink) { s_log.sink = sink; }

void hl_Log(const std::string& line) {
    // The sink gets the line even when no log file is open.
    if (s_log.sink) s_log.sink->push_back(line);
    if (!s_log.opened) {
        s_log.opened = true;
        if (const char* name = std::getenv("ZMX_LOG"); name && *name) s_log.file = std::fopen(name, "a");
    }
    if (!s_log.file) return;
    std::fputs(line.c_str(), s_log.file);
    std::fputc('\n', s_log.file);
    std::fflush(s_log.file);
}

std::string hl_Quote(const char* text) {
    std::string out = "\"";   // appended, not added: g++ 12 warns wrongly about "..." + std::string
    out += text_Quote(text, QuoteStyle::Log);
    return out += '"';
}
