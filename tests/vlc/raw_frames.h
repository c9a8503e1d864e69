// Raw RV32 video as VLC writes it (B, G, R, x frames back to back) against the PNG frames of
// `zmx export --png-dir`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Compares raw with DIR/frame-NNNNNN.png from frame first to the last one (or count frames of them
// when count is not 0), each frame of its PNG's size. True when raw holds exactly those frames;
// report says how many were equal, or what differs first (a pixel, a short or a long stream).
bool vlc_CompareFrames(const std::string& pngDir, const std::vector<uint8_t>& raw, unsigned long first,
                       std::string& report, unsigned long count = 0);
