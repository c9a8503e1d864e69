// The zmx tool's subcommands, one source file each, and the conventions they share.
#pragma once

#include <string>

int zmx_CmdInfo(int argc, char** argv);
int zmx_CmdExport(int argc, char** argv);
int zmx_CmdEncode(int argc, char** argv);
int zmx_CmdSetup(int argc, char** argv);
int zmx_CmdBench(int argc, char** argv);
int zmx_CmdThumbnail(int argc, char** argv);
int zmx_CmdConvert(int argc, char** argv);

inline constexpr int kExitFailed = 1;     // a refused, missing or unwritable file
inline constexpr int kExitWrongUse = 2;   // a command line that makes no sense

// a file name or an option's value as it may be printed: control bytes, escape sequences and bytes
// that are not valid UTF-8 escaped (printable UTF-8 stays)
std::string zmx_Quoted(const std::string& text);
// the same inside a JSON string, with its double quotes
std::string zmx_JsonString(const std::string& text);
// prints "zmx COMMAND: problem" (quoted: it may carry values) and the command's usage on stderr;
// returns kExitWrongUse
int zmx_WrongUse(const char* command, const std::string& problem);
// a system error as plain words: "no such file or folder", "not allowed", "the disk is full"
std::string zmx_Reason(int error);
// whether FILE can be read; if not, says why on stderr ("zmx: clip.zmx: no such file")
bool zmx_CanRead(const std::string& path);
// In a build with libav*, the command (argv as a command gets it, its name first) run by zmx-av,
// the same tool with libav*, which replaces this process: zmx itself loads none of libav*'s
// libraries. Returns only when zmx-av cannot be run (said on stderr), with kExitFailed.
int zmx_RunAvHelper(int argc, char** argv);
