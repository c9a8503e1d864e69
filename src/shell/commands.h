// The player's commands and properties, as the JSON socket (--input-ipc-server) and input.conf
// name them: "seek 10", "cycle pause", "set volume 40", "loadfile NAME append", and the
// properties pause, time-pos, volume, ... The socket and the desktop's media controls live
// outside the engine (src/remote); they read and queue from the pump, and what they queued runs
// here between two frames (the key table's remote entry), never inside the pump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CmdValue {
    enum class Kind { None, Bool, Int, Double, String };
    Kind kind = Kind::None;
    bool b = false;
    int64_t i = 0;
    double d = 0;
    std::string s;
    static CmdValue none() { return {}; }
    static CmdValue boolean(bool v) { return {Kind::Bool, v, 0, 0, {}}; }
    static CmdValue integer(int64_t v) { return {Kind::Int, false, v, 0, {}}; }
    static CmdValue number(double v) { return {Kind::Double, false, 0, v, {}}; }
    static CmdValue text(std::string v) { return {Kind::String, false, 0, 0, std::move(v)}; }
    bool operator==(const CmdValue&) const = default;
};

// the errors, in the words of the protocol
inline constexpr const char* kCmdSuccess = "success";
inline constexpr const char* kCmdInvalid = "invalid parameter";
inline constexpr const char* kCmdNoProperty = "property not found";
inline constexpr const char* kCmdUnavailable = "property unavailable";
inline constexpr const char* kCmdFormat = "unsupported format for accessing property";
inline constexpr const char* kCmdFailed = "error running command";

struct CmdReply {
    const char* error = kCmdSuccess;
    CmdValue data;
};

// runs one command (its name and arguments); get_property and set_property too
CmdReply cmd_Run(const std::vector<std::string>& args);
// a property's value now
CmdReply cmd_GetProperty(const std::string& name);
// sets a property (a text value is read as the property's kind: "yes", "40", "1.5")
CmdReply cmd_SetProperty(const std::string& name, const CmdValue& value);
// the properties there are (observe_property of another name is refused)
const std::vector<std::string>& cmd_PropertyNames();
// the words of a command line ("seek 10 absolute", "loadfile \"a b.zmx\""): blanks part them,
// double quotes keep blanks, \" and \\ inside them
std::vector<std::string> cmd_Words(const std::string& line);

// a routine called from the pump once per tick (reads the socket, the bus), and one called between
// two frames to run what it queued; the same routines at the end of the program
struct CmdRemote {
    void (*poll)();
    void (*run)();
    void (*end)();
};
void cmd_AddRemote(const CmdRemote& remote);
void cmd_PollRemotes();
void cmd_RunRemotes();
void cmd_EndRemotes();
// the program's routine that opens its remotes (after the options and the window): the socket of
// --input-ipc-server, the media controls
using CmdStarter = void (*)();
void cmd_SetStarter(CmdStarter starter);
// false when the program set none (a build without the socket and the media controls)
bool cmd_StartRemotes();
// a remote has queued work: the player runs it after the frame (the wait for a frame ends for it)
void cmd_WakeUp();
