// The demo video, all of it made here: a zoom into a fractal and a plasma in 8 bits, a flight over
// a landscape and soft moving light in true colour, and a few bars of music of several voices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kDemoSections = 2;   // 8-bit, then 24-bit

struct DemoPlan {
    uint32_t width[kDemoSections], height[kDemoSections];
    double seconds[kDemoSections];
};

// true for an input of the form "demo:..."
bool demo_IsDemo(const std::string& input);
// reads "demo:" or "demo:WIDTHxHEIGHT:SECONDS" (the size of the true-colour section; the 8-bit one
// is a little lower, so that each section sets the display up anew); false with a message
bool demo_Parse(const std::string& input, DemoPlan& plan, std::string& error);
// draws the picture of a section at a time (seconds from the section's start) into rgb
void demo_Draw(int section, double t, double seconds, uint8_t* rgb, uint32_t width, uint32_t height);
// the music of a section as 8-bit unsigned samples, left and right
void demo_Music(int section, double seconds, uint32_t rate, std::vector<uint8_t>& left, std::vector<uint8_t>& right);
