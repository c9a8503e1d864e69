// Reads PNG files (captures, exported frames) as 8-bit RGB rows for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // width x height x 3, top row first
};

// false when the file is missing or not a readable PNG
bool test_ReadPng(const std::string& path, PngPicture& picture);
