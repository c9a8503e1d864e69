// The generated test pattern: a colour sweep, moving shapes and a frame counter, in two colour
// schemes (the second half of a pattern of two seconds or more uses the other one, so that the
// encoder meets a change of scene).
#pragma once

#include <cstdint>

// draws frame n of count (interval in 1/120 s) into rgb (width x height x 3)
void pattern_Draw(uint8_t* rgb, uint32_t width, uint32_t height, uint32_t frame, uint32_t count, uint32_t interval);
