/*
 * Takes a WAV apart at the fixed offsets of its header, noting a mismatch as a non-fatal gtest
 * expectation and still returning the fields it read.
 */
#include "wav_read.h"

#include "format/wav.h"

#include <gtest/gtest.h>

TestWav test_ParseWav(const std::string& s) {
    TestWav w;
    EXPECT_GE(s.size(), kWavHeaderBytes);
    // EXPECT_GE does not leave the function, so this return keeps the fixed offsets below inside
    // the string.
    if (s.size() < kWavHeaderBytes) return w;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(s.compare(0, 4, "RIFF"), 0);
    // The RIFF size leaves out its own tag and size field, 8 bytes.
    EXPECT_EQ(bytes_Read32(h + 4), s.size() - 8);
    EXPECT_EQ(s.compare(8, 8, "WAVEfmt "), 0);
    w.format = bytes_Read16(h + 20);
    w.channels = bytes_Read16(h + 22);
    w.rate = bytes_Read32(h + 24);
    w.byteRate = bytes_Read32(h + 28);
    w.blockAlign = bytes_Read16(h + 32);
    w.bits = bytes_Read16(h + 34);
    EXPECT_EQ(s.compare(36, 4, "data"), 0);
    EXPECT_EQ(bytes_Read32(h + 40), s.size() - kWavHeaderBytes) << "the header holds the data's length";
    w.data.assign(s.begin() + kWavHeaderBytes, s.end());
    return w;
}
