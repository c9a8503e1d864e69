// 24-bit frame decoder (to come).
#include "video/decode.h"

void anim_DecodeFrame24(std::span<const uint8_t>, uint8_t*, uint32_t, uint32_t) {}
void anim_Decode24ResetForTest() {}
