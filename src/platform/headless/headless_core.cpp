// Headless backend core: virtual time, the script and the scripted faults.
//
// A script line is "[frame N | time MS] EVENT ARGS"; the event falls due once N pictures have
// been presented or MS milliseconds of virtual time have passed (at once without a when).
// docs/headless.md describes every event.
#include "platform/headless/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// every facility request a script may make fail (docs/headless.md); a name outside it is a typo
constexpr const char* kFaultNames[] = {
    "window_fail",       "timer_fail",           "mode_refused",          "display_missing",
    "lock_fail",         "surface_lost",         "sound_missing",         "sound_coop_refused",
    "sound_caps_fail",   "sound_primary_fail",   "sound_secondary_fail",  "sound_format_refused",
    "sound_buffer_lost", "sound_lock_fail",      "sound_position_fail",   "sound_slow_start",
};

// Checked while the script is parsed, so a misspelt name ends the run at once instead of becoming
// a fault that nothing ever takes.
bool hl_IsFaultName(const std::string& name) {
    for (const char* known : kFaultNames)
        if (name == known) return true;
    return false;
}

enum class When { Now, Frame, Time };
enum class Kind { Key, KeyDown, KeyUp, Char, Activate, Deactivate, Close, WindowLost, Stall, Fault, DoubleClick, Drop, Resize,
                  Pointer, Click, Wheel };

// One parsed script line. The numeric fields are shared between kinds, so hl_ParseLine and hl_Fire
// must agree on what each holds: a pointer or click keeps its x in value and its y in keyFlags,
// and a wheel keeps 1 in value for up and 0 for down.
struct Event {
    When when;
    uint64_t at;          // frame count or milliseconds
    Kind kind;
    uint32_t value;       // scan code, character, milliseconds or fault count
    uint32_t keyFlags;    // extended, Alt held, repeat; the height of a resize
    std::string name;     // fault name, or the name of a dropped file
    bool on;              // fault switched on (true) or off (false) for "on"/"off"
    bool toggle;          // the fault line said "on" or "off"
    // Fired events stay in the list with this set; nothing is erased, so the loop in
    // hl_RunDueEvents keeps valid references.
    bool done;
};

struct Answer {
    HlAnswer kind;
    std::string name;
};

// State of one named fault. The switch and the count are separate: while on is set, requests fail
// without lowering pending.
struct Fault {
    std::string name;
    uint32_t pending;     // due and not yet taken
    bool on;              // in force until switched off
};

struct Core {
    uint64_t nowMs = 0;
    uint32_t presented = 0;
    // Set before the script is read, so the environment is looked at once only, even when it names
    // no script.
    bool loaded = false;
    std::vector<Event> events;
    std::vector<Answer> answers;
    size_t nextAnswer = 0;
    std::vector<Fault> faults;
    bool running = false;   // guards against a stall firing events from inside itself
} s_core;

// Never returns, and the parsers rely on that: they use a value straight after its check without
// handling failure again.
[[noreturn]] void hl_ScriptError(int line, const std::string& what) {
    std::fprintf(stderr, "ZMX_SCRIPT line %d: %s\n", line, what.c_str());
    std::exit(2);
}

// Base 0 lets a script write 28 or 0x1C for the same number, while a leading 0 means octal (010 is
// 8). *value is left alone on failure.
bool hl_ParseNumber(const std::string& word, uint64_t* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the result round to a huge number, so the sign is
    // refused here.
    if (*end != '\0' || word[0] == '-') return false;
    *value = v;
    return true;
}

uint64_t hl_NeedNumber(std::istringstream& in, int line, const char* what) {
    std::string word;
    uint64_t v = 0;
    if (!(in >> word) || !hl_ParseNumber(word, &v)) hl_ScriptError(line, std::string("expected ") + what);
    return v;
}

// a double-quoted name with backslash escapes, as the log writes them
std::string hl_NeedQuoted(std::istringstream& in, int line) {
    in >> std::ws;
    if (in.get() != '"') hl_ScriptError(line, "expected a name in double quotes");
    std::string out;
    // The character after a backslash is appended as it stands and then replaced by the next read
    // before the loop tests for a quote, so \" puts a quote into the name without ending it.
    for (int c = in.get(); c != '"'; c = in.get()) {
        if (c == EOF) hl_ScriptError(line, "unterminated name");
        if (c == '\\') c = in.get();
        if (c == EOF) hl_ScriptError(line, "unterminated name");
        out += char(c);
    }
    return out;
}

// Reads to the end of the line, so a key event leaves nothing for the check of surplus words in
// hl_ParseLine.
uint32_t hl_KeyFlags(std::istringstream& in, int line, bool repeatAllowed) {
    uint32_t flags = 0;
    for (std::string word; in >> word;) {
        if (word == "ext") flags |= kKeyExtended;
        else if (word == "alt") flags |= kKeyAltHeld;
        else if (word == "repeat" && repeatAllowed) flags |= kKeyRepeat;
        else hl_ScriptError(line, "unknown key flag '" + word + "'");
    }
    return flags;
}

// a dialog answer: a quoted name or cancel, taken in order by the dialogs shown
void hl_ParseAnswer(std::istringstream& in, int line, When when) {
    if (when != When::Now) hl_ScriptError(line, "dialog answers are taken in order and have no time");
    in >> std::ws;
    std::string word;
    // The first character is only peeked at, because hl_NeedQuoted wants to read the opening quote
    // itself. A line with nothing after "dialog" fails both branches and is an error.
    if (in.peek() == '"') {
        s_core.answers.push_back({HlAnswer::Name, hl_NeedQuoted(in, line)});
    } else if (in >> word && word == "cancel") {
        s_core.answers.push_back({HlAnswer::Cancel, {}});
    } else {
        hl_ScriptError(line, "expected a name in double quotes or cancel");
    }
    if (in >> word) hl_ScriptError(line, "unexpected '" + word + "'");
}

void hl_ParseLine(std::string text, int line) {
    // A # starts a remark only when no double quote comes before it, so drop "a#1" keeps its whole
    // name. With no quote in the line, find gives npos, which is greater than any position. It
    // follows that a remark cannot stand after a quoted name.
    if (size_t hash = text.find('#'); hash != std::string::npos && text.find('"') > hash) text.resize(hash);
    std::istringstream in(text);
    std::string word;
    // Blank lines and lines holding just a remark end here.
    if (!(in >> word)) return;
    Event ev{When::Now, 0, Kind::Key, 0, 0, {}, false, false, false};
    if (word == "frame" || word == "time") {
        ev.when = word == "frame" ? When::Frame : When::Time;
        ev.at = hl_NeedNumber(in, line, word == "frame" ? "a frame count" : "milliseconds");
        // word now moves on from the time prefix to the event name: "frame 3 key 28" gives
        // When::Frame, at 3, and goes on with "key".
        if (!(in >> word)) hl_ScriptError(line, "expected an event");
    }
    if (word == "dialog") {
        // Answers go to their own list and never become events, so they neither fire nor wait for
        // a time.
        hl_ParseAnswer(in, line, ev.when);
        return;
    }
    if (word == "key" || word == "keydown" || word == "keyup") {
        ev.kind = word == "key" ? Kind::Key : word == "keydown" ? Kind::KeyDown : Kind::KeyUp;
        ev.value = uint32_t(hl_NeedNumber(in, line, "a scan code"));
        if (ev.value > 127) hl_ScriptError(line, "scan codes run from 0 to 127");
        // "repeat" is accepted for keydown alone; hl_PostKey sets that bit itself on every
        // release.
        ev.keyFlags = hl_KeyFlags(in, line, ev.kind == Kind::KeyDown);
    } else if (word == "char") {
        ev.kind = Kind::Char;
        ev.value = uint32_t(hl_NeedNumber(in, line, "a character code"));
        if (ev.value > 255) hl_ScriptError(line, "character codes run from 0 to 255");
    } else if (word == "activate" || word == "deactivate" || word == "close") {
        ev.kind = word == "activate" ? Kind::Activate : word == "deactivate" ? Kind::Deactivate : Kind::Close;
    } else if (word == "windowlost") {
        ev.kind = Kind::WindowLost;
    } else if (word == "doubleclick") {
        ev.kind = Kind::DoubleClick;
    } else if (word == "drop") {
        ev.kind = Kind::Drop;
        ev.name = hl_NeedQuoted(in, line);
    } else if (word == "resize") {
        ev.kind = Kind::Resize;
        ev.value = uint32_t(hl_NeedNumber(in, line, "a width"));
        ev.keyFlags = uint32_t(hl_NeedNumber(in, line, "a height"));
        if (ev.value < 1 || ev.keyFlags < 1 || ev.value > 8192 || ev.keyFlags > 8192)
            hl_ScriptError(line, "a window size runs from 1 to 8192");
    } else if (word == "pointer" || word == "click") {
        // the pointer to X, Y of the output (a click: there, then the left button)
        ev.kind = word == "pointer" ? Kind::Pointer : Kind::Click;
        ev.value = uint32_t(hl_NeedNumber(in, line, "an x"));
        ev.keyFlags = uint32_t(hl_NeedNumber(in, line, "a y"));
        if (ev.value > 16384 || ev.keyFlags > 16384) hl_ScriptError(line, "a pointer position runs from 0 to 16384");
    } else if (word == "wheel") {
        ev.kind = Kind::Wheel;
        if (!(in >> word) || (word != "up" && word != "down")) hl_ScriptError(line, "expected up or down after wheel");
        ev.value = word == "up" ? 1 : 0;
    } else if (word == "stall") {
        ev.kind = Kind::Stall;
        ev.value = uint32_t(hl_NeedNumber(in, line, "milliseconds"));
    } else if (word == "fault") {
        ev.kind = Kind::Fault;
        if (!(in >> ev.name)) hl_ScriptError(line, "expected a fault name");
        if (!hl_IsFaultName(ev.name)) hl_ScriptError(line, "unknown fault '" + ev.name + "'");
        // Without a count the fault strikes once; "fault lock_fail 3" makes three requests fail.
        // For on and off this value is not used.
        ev.value = 1;
        if (in >> word) {
            uint64_t count = 0;
            if (word == "on" || word == "off") {
                ev.toggle = true;
                ev.on = word == "on";
            } else if (hl_ParseNumber(word, &count) && count > 0) {
                ev.value = uint32_t(count);
            } else {
                hl_ScriptError(line, "expected a count, on or off after the fault name");
            }
        }
    } else {
        hl_ScriptError(line, "unknown event '" + word + "'");
    }
    if (in >> word) hl_ScriptError(line, "unexpected '" + word + "'");
    s_core.events.push_back(ev);
}

void hl_ReadScript(const std::string& text) {
    std::istringstream in(text);
    int line = 0;
    // Lines are counted from 1, blank ones included, so that error messages match the script. A CR
    // before the line end passes as whitespace.
    for (std::string l; std::getline(in, l);) hl_ParseLine(l, ++line);
}

void hl_Load() {
    if (s_core.loaded) return;
    s_core.loaded = true;
    const char* name = std::getenv("ZMX_SCRIPT");
    if (!name || !*name) return;
    std::ifstream file(name);
    if (!file) {
        std::fprintf(stderr, "ZMX_SCRIPT: cannot read %s\n", name);
        std::exit(2);
    }
    std::stringstream all;
    all << file.rdbuf();
    hl_ReadScript(all.str());
}

// Adds an idle entry when the name is new. The reference holds only until another fault is added,
// since the vector may move its entries.
Fault& hl_FaultNamed(const char* name) {
    for (Fault& f : s_core.faults)
        if (f.name == name) return f;
    s_core.faults.push_back({name, 0, false});
    return s_core.faults.back();
}

void hl_PostKey(PlatMsgType type, uint32_t scan, uint32_t flags) {
    bool sys = (flags & kKeyAltHeld) || scan == 68;   // Alt held, or F10: a system key
    // F10 becomes a system key even without Alt, but its data then carries no kKeyAltHeld bit.
    if (sys) type = type == PlatMsgType::KeyDown ? PlatMsgType::SysKeyDown : PlatMsgType::SysKeyUp;
    uint32_t data = (scan << kKeyScanShift) | flags;
    if (type == PlatMsgType::KeyUp || type == PlatMsgType::SysKeyUp) data |= kKeyRepeat | kKeyReleased;
    hl_PostMessage({type, 0, data});
}

void hl_Fire(const Event& ev) {
    switch (ev.kind) {
    case Kind::Key:
        hl_PostKey(PlatMsgType::KeyDown, ev.value, ev.keyFlags);
        hl_PostKey(PlatMsgType::KeyUp, ev.value, ev.keyFlags);
        break;
    case Kind::KeyDown: hl_PostKey(PlatMsgType::KeyDown, ev.value, ev.keyFlags); break;
    case Kind::KeyUp: hl_PostKey(PlatMsgType::KeyUp, ev.value, ev.keyFlags); break;
    case Kind::Char: hl_PostMessage({PlatMsgType::Char, ev.value, 0}); break;
    case Kind::Activate:
        hl_PostMessage({PlatMsgType::ActivateApp, 1, 0});
        hl_PostMessage({PlatMsgType::SetFocus, 0, 0});
        break;
    case Kind::Deactivate:
        hl_PostMessage({PlatMsgType::ActivateApp, 0, 0});
        hl_PostMessage({PlatMsgType::KillFocus, 0, 0});
        break;
    case Kind::Close: hl_PostMessage({PlatMsgType::Close, 0, 0}); break;
    case Kind::WindowLost: hl_PostMessage({PlatMsgType::WindowLost, 0, 0}); break;
    case Kind::DoubleClick: hl_PostMessage({PlatMsgType::DoubleClick, 0, 0}); break;
    // The pointer is to the text inside the stored event, which outlives the firing and goes away
    // when hl_ResetForTest replaces the core.
    case Kind::Drop: hl_PostMessage({PlatMsgType::DropFile, 0, 0, ev.name.c_str()}); break;
    case Kind::Resize: hl_UserResize(int32_t(ev.value), int32_t(ev.keyFlags)); break;
    case Kind::Pointer: hl_PostMessage({PlatMsgType::PointerMove, ev.value, ev.keyFlags}); break;
    case Kind::Click:
        hl_PostMessage({PlatMsgType::PointerMove, ev.value, ev.keyFlags});
        hl_PostMessage({PlatMsgType::PointerClick, ev.value, ev.keyFlags});
        break;
    case Kind::Wheel: hl_PostMessage({PlatMsgType::Wheel, ev.value, 0}); break;
    case Kind::Stall:
        // Logged before time moves, so that whatever the timer ticks log comes after the stall
        // that caused them.
        hl_Log("stall " + std::to_string(ev.value));
        hl_AdvanceMs(ev.value);
        break;
    case Kind::Fault: {
        Fault& f = hl_FaultNamed(ev.name.c_str());
        if (ev.toggle) {
            f.on = ev.on;
            // Switching off also drops counted failures not yet taken, so the fault is fully gone.
            if (!ev.on) f.pending = 0;
        } else {
            // Counts add up: two due lines of 2 leave 4 failures to take.
            f.pending += ev.value;
        }
        break;
    }
    }
}

// The comparisons are >= because time can jump past the mark in one step; an event stays due until
// it has fired.
bool hl_Due(const Event& ev) {
    switch (ev.when) {
    case When::Now: return true;
    case When::Frame: return s_core.presented >= ev.at;
    case When::Time: return s_core.nowMs >= ev.at;
    }
    return false;
}
}

uint64_t hl_NowMs() { return s_core.nowMs; }

void hl_AdvanceMs(uint64_t ms) {
    s_core.nowMs += ms;
    // Time is moved first, so a tick due at 10 ms that runs during an advance from 0 to 35 reads
    // 35 from hl_NowMs. Script events are not fired here; they wait for hl_RunDueEvents.
    hl_TimerAdvanceTo(s_core.nowMs);
}

uint32_t hl_PresentedFrames() { return s_core.presented; }
void hl_CountPresentedFrame() { ++s_core.presented; }

void hl_RunDueEvents() {
    hl_Load();
    // A stall runs timer ticks, and a callback may get back here through hl_TakeFault or
    // hl_FaultActive; the inner call returns and leaves the remaining events to the outer loop.
    if (s_core.running) return;
    s_core.running = true;
    // events fire in script order; one that a stall makes due fires in the same pass
    for (Event& ev : s_core.events) {
        // A single forward pass: with "time 50 close" above "stall 60", close is tested at 0 ms
        // and skipped, the stall moves time to 60, and close fires on the next call. In the
        // opposite order both fire in this pass.
        if (ev.done || !hl_Due(ev)) continue;
        ev.done = true;
        hl_Fire(ev);
    }
    s_core.running = false;
}

bool hl_TakeFault(const char* name) {
    // Events are fired first, so a fault that has just come due already counts for this request.
    hl_RunDueEvents();
    for (Fault& f : s_core.faults) {
        if (f.name != name) continue;
        if (f.on) return true;
        if (f.pending == 0) return false;
        --f.pending;
        return true;
    }
    return false;
}

// Looks without using anything up, unlike hl_TakeFault.
bool hl_FaultActive(const char* name) {
    hl_RunDueEvents();
    for (const Fault& f : s_core.faults)
        if (f.name == name) return f.on || f.pending > 0;
    return false;
}

HlAnswer hl_TakeDialogAnswer(std::string* name) {
    hl_Load();
    if (s_core.nextAnswer == s_core.answers.size()) return HlAnswer::None;
    const Answer& a = s_core.answers[s_core.nextAnswer++];
    // *name is written for a Name answer alone; on Cancel and None the caller's string stays as it
    // was.
    if (a.kind == HlAnswer::Name) *name = a.name;
    return a.kind;
}

void hl_ResetForTest(const char* scriptText) {
    s_core = Core{};
    hl_ResetMessagesForTest();
    hl_ResetTimerForTest();
    hl_ResetWindowForTest();
    // Marks the script as read so that hl_Load does not add the file from ZMX_SCRIPT to the given
    // text. The events are only queued here; even those without a time wait for the next
    // hl_RunDueEvents.
    s_core.loaded = true;
    hl_ReadScript(scriptText);
}
