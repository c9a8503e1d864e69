// Screenshots: the picture on screen (the frame buffer as the display shows it, without the
// on-screen texts) saved as a PNG file in the current folder under a name not taken yet.
#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <vector>

// makes a picture file's bytes from a frame (empty on a failure); the program that links the
// picture library sets it, so that the engine carries no image library
using ScrEncoder = std::vector<uint8_t> (*)(const PictureForm& form, const uint8_t* pixels, uint32_t width,
                                            uint32_t height);
void scr_SetEncoder(ScrEncoder encoder);

// saves the frame buffer; returns the status text to show: "Saved NAME", or "Cannot save the
// picture: REASON", which also goes to stderr
const char* scr_Save(const uint8_t* frame);
