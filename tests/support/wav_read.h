// Reads back the PCM WAV files that the headless sound device and zmx export write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestWav {
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0;
    std::vector<uint8_t> data;
};

// the fields and data of a 44-byte-header WAV; the tags and both size fields are checked as
// expectations of the calling test
TestWav test_ParseWav(const std::string& bytes);
