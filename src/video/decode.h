// Frame decoders: 4x4-block frames into the frame buffer, each frame building on the last.
#pragma once

#include <cstdint>
#include <span>

// decodes one 8-bit frame; never reads past the end of the stream
void anim_DecodeFrame8(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height,
                       uint8_t substitute);
// decodes one 24-bit frame in the output form of the display depth (g_disp); never reads past the stream
void anim_DecodeFrame24(std::span<const uint8_t> stream, uint8_t* frame, uint32_t width, uint32_t height);
