// 8-bit frame decoder (to come).
#include "video/decode.h"

void anim_DecodeFrame8(std::span<const uint8_t>, uint8_t*, uint32_t, uint32_t, uint8_t) {}
