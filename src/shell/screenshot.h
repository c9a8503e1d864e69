// Screenshots: the picture on screen (the frame buffer as the display shows it, without the
// on-screen texts) saved as a PNG file in the current folder under a name not taken yet.
#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <string>
#include <vector>

// makes a picture file's bytes from a frame (empty on a failure); the program that links the
// picture library sets it, so that the engine carries no image library
using ScrEncoder = std::vector<uint8_t> (*)(const PictureForm& form, const uint8_t* pixels, uint32_t width,
                                            uint32_t height);
void scr_SetEncoder(ScrEncoder encoder);

// where a picture goes and what its name says
struct ScrPlace {
    std::string folder;     // empty: the current folder
    std::string pattern;    // the name without .png: %n number, %f file name, %F without its
                            // extension, %p position h:mm:ss, %P to the millisecond, %% a %;
                            // empty: zmxplay-%n
    std::string file;       // the name being played
    uint64_t positionMs;    // the position of the picture
};
// the name a template gives (".png" added)
std::string scr_ExpandTemplate(const std::string& pattern, uint32_t number, const std::string& file, uint64_t positionMs);
// saves the frame buffer; returns the status text to show: "Saved NAME", or "Cannot save the
// picture: REASON", which also goes to stderr. A numbered name already taken gives the next
// number; a name without a number that is taken is not written.
const char* scr_Save(const uint8_t* frame, const ScrPlace& place = {});
// saves the frame buffer as NAME, replacing a file of that name once the picture is complete
// (screenshot-to-file); false when it cannot (stderr says why)
bool scr_SaveTo(const uint8_t* frame, const std::string& name);
