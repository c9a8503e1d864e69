// Command-line parser: collects the file names of the command line into the file table,
// removing the program's name, up to two quoted strings and any switches. A malformed
// command line is fatal. The table holds ten names; the names after them join the list beyond
// it, made whole under the same rules, so that any number of files can be named.
//
// The program receives its arguments as separate words; cmd_BuildText makes of them the one
// text that the parser reads (see docs/command-line.md): switch words go in as they are, each
// file name as a short reference to its word, which the parse replaces by the word itself, so
// that blanks, slashes and quotes in names never reach the switch and quote passes.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCmdMaxFiles = 10;
inline constexpr uint32_t kCmdEntrySize = 64;   // a name, its default extension and the NUL
inline constexpr uint32_t kCmdPathSize = 4096;  // the same for a name given as a word: a whole path

// the command-line text made from the program's words (argv[0] is the program); words from
// index namesFrom on are names even when they start with '/'
void cmd_BuildText(int argc, char** argv, int namesFrom = 1 << 30);
// takes a ready text as the command line; the parse overwrites it in place
void cmd_SetText(char* text, uint32_t length);
// sets the default extension of an entry (4 bytes, dot included, e.g. ".ZMX")
void cmd_SetDefaultExtension(uint32_t entry, const char* ext);
// parses the command line into the file table; fatal on a malformed line
void cmd_Parse();
// name i of the list: the table's entries 0 to 9, then the names beyond them ("" past the last)
const char* cmd_FileName(uint32_t entry);
// the number of names taken, the table's and those beyond it
uint32_t cmd_FileCount();
// the command-line text as the parser left it
const char* cmd_Text();
// returns the module to its start state: empty table, no text, no default extensions
void cmd_ResetForTest();
