// Screenshots: the picture on screen (the frame buffer as the display shows it, without the
// on-screen texts) saved as a PNG file in the current folder under a name not taken yet.
#pragma once

#include <cstdint>

// saves the frame buffer; false when no file could be written
bool scr_Save(const uint8_t* frame);
// the name of the last file written ("" before the first)
const char* scr_LastName();
