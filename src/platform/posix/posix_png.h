// Writing an RGB picture as a PNG file, shared by both backends (the player's screenshots).
#pragma once

#include <cstdint>

// writes width x height pixels of red, green, blue (rows top down) to the open file and closes it;
// false when the picture could not be written
bool posix_WritePng(int fd, const uint8_t* rgb, uint32_t width, uint32_t height);
