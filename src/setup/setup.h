// Setup-file reader: reads "WSETUP.CFG" once at start-up into the settings (setup/settings.h).
// The file is CR-terminated lines with sections named by four-character tags; it may be stored
// scrambled, marked by the signature "Zent" at its end (docs/setup-file.md). A missing file
// keeps the defaults; every syntax error is fatal and names the line.
#pragma once

#include "memory/memory.h"

#include <cstdint>

inline constexpr const char* kSetupFileName = "WSETUP.CFG";
inline constexpr uint32_t kSetupTextLimit = 127;   // the longest text value

// reads "WSETUP.CFG" if it exists and applies its sections
void mis_LoadSetup();
// loads the file into the text chunk, notes its message name and descrambles it if signed
void mis_Open(const char* name);
// cuts off the signature and descrambles the text chunk; nothing when it is not signed
void mis_Descramble();
// fills the settings from the "SYST", "MILI" and "SOUN" sections, then frees the text chunk
void mis_ReadSections();

// the position of the tag after its "[", or -1 when it is not found before "[FINI" or the end
int32_t mis_FindSection(const char tag[4]);
// the first significant character of the next line that is neither blank nor a comment; the
// length of the text when the text ends first
uint32_t mis_NextLine(uint32_t pos);
// reads a number at pos; *end receives the position after it
int32_t mis_ReadNumber(uint32_t pos, uint32_t* end);
// copies a text value of up to limit characters, trailing blanks cut, NUL-terminated
void mis_ReadText(uint32_t pos, char* dest, uint32_t limit);
// fatal report of the message with the line number of pos ("MISMGR: EDI Error" when pos < 0)
[[noreturn]] void mis_Error(const char* message, int64_t pos);
// writes value modulo 10^width as width decimal digits with leading zeros
void mis_FormatNumber(char* field, uint32_t value, uint32_t width);

// the descrambling of whole 8-byte blocks, in place (the signature already cut off)
void mis_DescrambleBytes(uint8_t* text, uint32_t length);
// the inverse, for the tools that write scrambled files
void mis_ScrambleBytes(uint8_t* text, uint32_t length);
inline constexpr char kScrambleSignature[4] = {'Z', 'e', 'n', 't'};

// the "MILI" text read last (it has no effect on the player)
const char* mis_MiliText();
// the message name noted by the last mis_Open: 12 characters at most in capitals, then CR LF
const char* mis_MessageName();
// returns the module to its start state (a text chunk left over is the memory manager's to reset)
void mis_ResetForTest();
