// The player's commands and properties.
#include "shell/commands.h"

#include "display/display.h"
#include "files/file.h"
#include "input/keys.h"
#include "shell/file_list.h"
#include "shell/options.h"
#include "shell/playback.h"
#include "shell/screen_texts.h"
#include "shell/screenshot.h"
#include "shell/speed.h"
#include "shell/volume.h"
#include "sys/system.h"
#include "video/anim.h"
#include "video/seek.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kMostRemotes = 4;

// The registered remotes in the order they were added, of which the first remoteCount are valid,
// and the one function that starts them. This s_cmd is private to the file and separate from the
// command-line parser's variable of the same name.
struct Commands {
    CmdRemote remotes[kMostRemotes] = {};
    size_t remoteCount = 0;
    CmdStarter starter = nullptr;
} s_cmd;

// The guard for whatever needs a picture or a position: a file must be named and have at least one
// frame.
bool cmd_Playing() { return play_Name() != nullptr && seek_Length().frames > 0; }

// a text as a number; false when it is not one
bool cmd_Number(const std::string& text, double* v) {
    // strtod leaves its end pointer on the final NUL of an empty text, which would pass the test
    // below as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "10x" fails. strtod also accepts "inf" and "nan", which
    // isfinite turns away. The value may have been written even when the result is false.
    return *end == '\0' && std::isfinite(*v);
}

// a value as a number, a text one read as one
bool cmd_AsNumber(const CmdValue& value, double* v) {
    // A Bool is not a number here, which is why "add pause 1" ends in kCmdFormat.
    switch (value.kind) {
    case CmdValue::Kind::Int: *v = double(value.i); return true;
    case CmdValue::Kind::Double: *v = value.d; return true;
    case CmdValue::Kind::String: return cmd_Number(value.s, v);
    default: return false;
    }
}

// Of the texts only "yes" and "no" count; "true" or "1" is refused.
bool cmd_AsBool(const CmdValue& value, bool* v) {
    if (value.kind == CmdValue::Kind::Bool) {
        *v = value.b;
        return true;
    }
    if (value.kind == CmdValue::Kind::String && (value.s == "yes" || value.s == "no")) {
        *v = value.s == "yes";
        return true;
    }
    return false;
}

// This is the time of the shown frame, so relative seeks and time-pos move in steps of whole
// frames.
double cmd_PositionSeconds() { return double(seek_FrameTimeMs(play_Shown())) / 1000.0; }

// exactly to a time (clamped to the file)
void cmd_SeekToMs(double ms) {
    // Converting a negative double to an unsigned integer is undefined, so a seek to before the
    // start must become 0 first.
    if (ms < 0) ms = 0;
    play_SeekExact(seek_FrameAt(uint64_t(ms)));
}

// Works out a target in milliseconds and hands it to cmd_SeekToMs. In a file of 120 s at 30 s,
// "seek 10" goes to 40 s, "seek -20 absolute" to 100 s (counted from the end), "seek 50
// absolute-percent" to 60 s and "seek 25 relative-percent" to 30 + 30 = 60 s. A bad amount is
// reported as invalid even when nothing plays, as it is tested first.
const char* cmd_Seek(const std::vector<std::string>& args) {
    double amount = 0;
    if (args.size() < 2 || !cmd_Number(args[1], &amount)) return kCmdInvalid;
    if (!cmd_Playing()) return kCmdFailed;
    std::string mode = args.size() > 2 ? args[2] : "relative";
    // the flags may be joined with +: "absolute+exact"; every seek here is exact
    if (const size_t plus = mode.find('+'); plus != std::string::npos) mode = mode.substr(0, plus);
    const double duration = double(seek_DurationMs());
    if (mode == "relative") cmd_SeekToMs(cmd_PositionSeconds() * 1000 + amount * 1000);
    else if (mode == "absolute") cmd_SeekToMs(amount < 0 ? duration + amount * 1000 : amount * 1000);
    else if (mode == "absolute-percent") cmd_SeekToMs(duration * amount / 100);
    else if (mode == "relative-percent") cmd_SeekToMs(cmd_PositionSeconds() * 1000 + duration * amount / 100);
    else if (mode == "exact" || mode == "keyframes") cmd_SeekToMs(cmd_PositionSeconds() * 1000 + amount * 1000);
    else return kCmdInvalid;
    return kCmdSuccess;
}

const char* cmd_FrameStep(bool forward) {
    if (!cmd_Playing()) return kCmdFailed;
    // There is only a toggle, so the state is tested first; without that, a step while paused
    // would set the file playing again.
    if (!play_Paused()) play_TogglePause();
    if (forward) play_StepForward();
    else play_StepBack();
    return kCmdSuccess;
}

// Mode and file are both checked before the list is touched, so a refused command leaves the list
// and the current file as they were. "append" and "append-play" act alike: the name joins the list
// and the current file goes on.
const char* cmd_LoadFile(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1].empty()) return kCmdInvalid;
    const std::string mode = args.size() > 2 ? args[2] : "replace";
    if (mode != "replace" && mode != "append" && mode != "append-play") return kCmdInvalid;
    if (file_WhyUnplayable(args[1].c_str())) return kCmdFailed;
    if (mode == "replace") {
        // The list gets its new content before the current file is finished with Next.
        list_Replace(args[1].c_str());
        play_Finish(PlayResult::Next);
    } else {
        list_Append(args[1].c_str());
    }
    return kCmdSuccess;
}

const char* cmd_PlaylistMove(bool next) {
    if (!list_CanMove(next)) return kCmdFailed;
    play_Finish(next ? PlayResult::Next : PlayResult::Previous);
    return kCmdSuccess;
}

const char* cmd_ScreenshotTo(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1].empty()) return kCmdInvalid;
    if (!cmd_Playing()) return kCmdFailed;
    return scr_SaveTo(play_Frame(), args[1]) ? kCmdSuccess : kCmdFailed;
}

const char* cmd_Quit(const std::vector<std::string>& args) {
    double code = 0;
    // Codes from 0 to 255 are accepted and a fraction is cut off, so "quit 3.7" exits with 3.
    // Without an argument the code is set to 0.
    if (args.size() > 1 && (!cmd_Number(args[1], &code) || code < 0 || code > 255)) return kCmdInvalid;
    sys_SetExitCode(int(code));
    // sys_Exit does not come back, which is why no value is returned after it; the exit code has
    // to be set before.
    sys_Exit();
}

// add, multiply and cycle on a property: its value now, changed
CmdReply cmd_Change(const std::vector<std::string>& args, bool multiply) {
    // Reads the property, changes the number and writes it through cmd_SetProperty, so the limits
    // and screen texts there apply here too. With the volume at 60, "add volume 5" sets 65. A
    // property that can only be read passes the first step and gets its error from the second.
    // Without an amount, add uses 1; cmd_Run lets multiply through only with a factor.
    if (args.size() < 2) return {kCmdInvalid, {}};
    const CmdReply now = cmd_GetProperty(args[1]);
    if (now.error != kCmdSuccess) return now;
    double by = 1;
    if (args.size() > 2 && !cmd_Number(args[2], &by)) return {kCmdInvalid, {}};
    double v = 0;
    if (!cmd_AsNumber(now.data, &v)) return {kCmdFormat, {}};
    return cmd_SetProperty(args[1], CmdValue::number(multiply ? v * by : v + by));
}

CmdReply cmd_Cycle(const std::vector<std::string>& args) {
    if (args.size() < 2) return {kCmdInvalid, {}};
    const CmdReply now = cmd_GetProperty(args[1]);
    if (now.error != kCmdSuccess) return now;
    // A Bool is flipped whatever the direction; a number moves by 1 up or down and does not wrap
    // round at a limit.
    if (now.data.kind == CmdValue::Kind::Bool) return cmd_SetProperty(args[1], CmdValue::boolean(!now.data.b));
    const bool down = args.size() > 2 && args[2] == "down";
    // cmd_Change looks at the words from index 1 on, so "add" only fills the place of the command
    // name.
    return cmd_Change({"add", args[1], down ? "-1" : "1"}, false);
}

// Must name the same properties as cmd_GetProperty answers. cmd_SetProperty uses it to tell a
// property that cannot be set from an unknown name, and cmd_PropertyNames hands it out.
const std::vector<std::string> kProperties = {
    "pause", "time-pos", "duration", "percent-pos", "volume", "mute", "speed", "filename", "path", "playlist-pos",
    "playlist-count", "width", "height", "estimated-frame-number", "eof-reached", "fullscreen",
};
}

CmdReply cmd_GetProperty(const std::string& name) {
    const bool playing = cmd_Playing();
    // The argument is worked out before this function tests whether a file plays, so each
    // expression passed in must also be harmless when none does. That is why path and filename put
    // "" in place of a name that may be null.
    auto need = [&](CmdValue v) { return playing ? CmdReply{kCmdSuccess, std::move(v)} : CmdReply{kCmdUnavailable, {}}; };
    if (name == "pause") return {kCmdSuccess, CmdValue::boolean(play_Paused())};
    if (name == "volume") return {kCmdSuccess, CmdValue::number(vol_Volume())};
    if (name == "mute") return {kCmdSuccess, CmdValue::boolean(vol_Muted())};
    if (name == "speed") return {kCmdSuccess, CmdValue::number(spd_Get())};
    if (name == "fullscreen") return {kCmdSuccess, CmdValue::boolean(!play_Windowed())};
    if (name == "playlist-count") return {kCmdSuccess, CmdValue::integer(list_Count())};
    // An empty list has no current place and gives -1.
    if (name == "playlist-pos") return {kCmdSuccess, CmdValue::integer(list_Count() ? int64_t(list_Index()) : -1)};
    if (name == "time-pos") return need(CmdValue::number(cmd_PositionSeconds()));
    if (name == "duration") return need(CmdValue::number(double(seek_DurationMs()) / 1000.0));
    if (name == "percent-pos") {
        const double d = double(seek_DurationMs());
        // A duration of 0 would divide by zero, so it gives 0. At 30 s of 120 s the result is 30 *
        // 1000 * 100 / 120000 = 25.
        return need(CmdValue::number(d > 0 ? cmd_PositionSeconds() * 1000 * 100 / d : 0));
    }
    if (name == "path") return need(CmdValue::text(playing ? play_Name() : ""));
    if (name == "filename") {
        const char* n = playing ? play_Name() : "";
        const char* slash = std::strrchr(n, '/');
        return need(CmdValue::text(slash ? slash + 1 : n));
    }
    if (name == "width") return need(CmdValue::integer(g_picture.width));
    if (name == "height") return need(CmdValue::integer(g_picture.height));
    if (name == "estimated-frame-number") return need(CmdValue::integer(play_Shown()));
    if (name == "eof-reached") return need(CmdValue::boolean(play_EndReached()));
    return {kCmdNoProperty, {}};
}

// Converts the value before anything changes, so one of the wrong kind gives kCmdFormat and has no
// effect. Pause, mute, fullscreen, volume and speed can be set with no file playing; the positions
// cannot.
CmdReply cmd_SetProperty(const std::string& name, const CmdValue& value) {
    bool b = false;
    double v = 0;
    if (name == "pause" || name == "mute" || name == "fullscreen") {
        if (!cmd_AsBool(value, &b)) return {kCmdFormat, {}};
        // Toggles only when the wanted state differs, so setting the same value twice does not
        // undo it.
        if (name == "pause" && b != play_Paused()) play_TogglePause();
        if (name == "mute") {
            vol_SetMute(b);
            txt_ShowVolume();
        }
        // b asks for full screen, so b equal to play_Windowed() means the present state is the
        // opposite one. The first argument asks for a window, hence !b; the scale is kept.
        if (name == "fullscreen" && b == play_Windowed()) play_SetPresentation(!b, play_Scale());
        return {};
    }
    if (name == "volume" || name == "speed" || name == "time-pos" || name == "percent-pos" || name == "playlist-pos") {
        if (!cmd_AsNumber(value, &v)) return {kCmdFormat, {}};
        if (name == "volume") {
            // Negative values become 0 before the conversion to unsigned, and the rest is rounded:
            // -5 gives 0 and 64.5 gives 65.
            vol_Set(uint32_t(std::lround(std::fmax(0, v))));
            txt_ShowVolume();
        } else if (name == "speed") {
            // A speed out of range is refused, not clamped, so an add or multiply that would pass
            // a limit leaves the speed as it was.
            if (v < kOptMinSpeed || v > kOptMaxSpeed) return {kCmdInvalid, {}};
            spd_Set(v);
            txt_ShowSpeed(spd_Get());
        } else if (!cmd_Playing()) {
            return {kCmdUnavailable, {}};
        } else if (name == "time-pos") {
            cmd_SeekToMs(v * 1000);
        } else if (name == "percent-pos") {
            cmd_SeekToMs(double(seek_DurationMs()) * v / 100);
        } else {
            return {kCmdUnavailable, {}};   // the list's place moves with playlist-next and -prev
        }
        return {};
    }
    // Only names that no branch above can set get this far.
    for (const std::string& p : kProperties)
        if (p == name) return {kCmdUnavailable, {}};   // read only
    return {kCmdNoProperty, {}};
}

const std::vector<std::string>& cmd_PropertyNames() { return kProperties; }

// The one entry for commands given as words, taken by act_OnKey for bound keys. The first word
// picks the command, and each handler checks its own arguments unless their number is tested here.
CmdReply cmd_Run(const std::vector<std::string>& args) {
    if (args.empty()) return {kCmdInvalid, {}};
    const std::string& name = args[0];
    if (name == "get_property") return args.size() == 2 ? cmd_GetProperty(args[1]) : CmdReply{kCmdInvalid, {}};
    // The value goes on as text and is converted by the property's own rule: "set volume 40"
    // becomes the number 40, "set mute yes" a true.
    if (name == "set_property" || name == "set")
        return args.size() == 3 ? cmd_SetProperty(args[1], CmdValue::text(args[2])) : CmdReply{kCmdInvalid, {}};
    if (name == "seek") return {cmd_Seek(args), {}};
    if (name == "cycle") return cmd_Cycle(args);
    if (name == "add") return cmd_Change(args, false);
    if (name == "multiply") return args.size() == 3 ? cmd_Change(args, true) : CmdReply{kCmdInvalid, {}};
    if (name == "frame-step") return {cmd_FrameStep(true), {}};
    if (name == "frame-back-step") return {cmd_FrameStep(false), {}};
    if (name == "loadfile") return {cmd_LoadFile(args), {}};
    if (name == "playlist-next") return {cmd_PlaylistMove(true), {}};
    if (name == "playlist-prev") return {cmd_PlaylistMove(false), {}};
    if (name == "screenshot-to-file") return {cmd_ScreenshotTo(args), {}};
    if (name == "quit") return {cmd_Quit(args), {}};
    return {kCmdInvalid, {}};
}

// Splits at blanks and tabs: 'RIGHT seek 10 # far' gives RIGHT, seek and 10. A "#" starts a
// comment only where a word would begin, so "a#b" stays one word and the key "#" has to be written
// in quotes. Quotes count only at the start of a word, and "" gives an empty word.
std::vector<std::string> cmd_Words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size() || line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // Inside quotes a backslash makes the next character plain, so \" does not end the
                // word.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i];
            }
            // Steps over the closing quote. When the line ended without one, i is now past the
            // size, which the outer loop's test allows for.
            ++i;
        } else {
            for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) word += line[i];
        }
        out.push_back(word);
    }
    return out;
}

void cmd_AddRemote(const CmdRemote& remote) {
    // The remote is copied. Once kMostRemotes are registered, a further one is dropped without
    // notice.
    if (s_cmd.remoteCount < kMostRemotes) s_cmd.remotes[s_cmd.remoteCount++] = remote;
}

void cmd_PollRemotes() {
    for (size_t i = 0; i < s_cmd.remoteCount; ++i)
        if (s_cmd.remotes[i].poll) s_cmd.remotes[i].poll();
}

// Reached through the key table: act_Remote calls it when a kKeyRemote event is read. Each remote
// gets its turn, in the order of registration, whichever of them asked; a null member is skipped.
void cmd_RunRemotes() {
    for (size_t i = 0; i < s_cmd.remoteCount; ++i)
        if (s_cmd.remotes[i].run) s_cmd.remotes[i].run();
}

void cmd_EndRemotes() {
    for (size_t i = 0; i < s_cmd.remoteCount; ++i)
        if (s_cmd.remotes[i].end) s_cmd.remotes[i].end();
}

void cmd_SetStarter(CmdStarter starter) { s_cmd.starter = starter; }
// False means that no starter was set. The starter is kept after use, so each call runs it again.
bool cmd_StartRemotes() {
    if (!s_cmd.starter) return false;
    s_cmd.starter();
    return true;
}

void cmd_WakeUp() {
    // One queued key is enough, because cmd_RunRemotes serves all the remotes at once; the test
    // keeps repeated calls from filling the queue. The key also makes act_KeyWaits true, which
    // ends a long wait for a frame.
    if (!key_Queued(kKeyRemote)) key_PostCommand(kKeyRemote);
}
