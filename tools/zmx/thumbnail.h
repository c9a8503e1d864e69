// The thumbnailer's choice and scaling over libzmx: which frame of a video stands for it, found
// within a budget of wall time and of frames, and that frame scaled to the size asked for. Used by
// `zmx thumbnail` and by its fuzz target.
#pragma once

#include "zmx/zmx.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ThumbRequest {
    uint32_t size = 256;       // the longer side of the picture made
    bool timed = false;        // a time was asked for: that frame, uniform or not
    bool percent = false;      // the time is a share of the duration
    double time = 0;           // seconds, or per cent with percent
    // the budget: past this point of the steady clock the frame found so far is taken
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    uint32_t mostExamined = 500;   // frames looked at from the first candidate on, at most
};

struct Thumbnail {
    enum class Outcome { Made, Malformed, NoFrame, NoneDecoded } outcome = Outcome::NoneDecoded;
    std::string message;        // the player's message of a malformed file
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // width x height, 3 bytes a pixel
};

// settings for a context the thumbnailer reads: no sound, no kept states, the interrupt at the deadline
zmx_settings thumb_Settings(const ThumbRequest& request);
// chooses the frame of an open context (opened with thumb_Settings) and scales it
Thumbnail thumb_Make(zmx_context* ctx, const ThumbRequest& request);
