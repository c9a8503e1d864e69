// The clips a suite of player tests shares: made once by `zmx encode`, and the frame number of
// each picture the player shows of one, found in a reference run.
#pragma once

#include "present_log.h"

#include <map>
#include <string>
#include <vector>

// `zmx encode SOURCE -o PATH OPTIONS...`; a fatal failure of the caller when it fails (in a
// suite's set-up: ASSERT_NO_FATAL_FAILURE around it)
void test_EncodeClip(const std::string& path, const std::string& source, const std::vector<std::string>& options);

// the frame number of each picture of a clip
struct TestFrames {
    std::map<std::string, int> of;   // picture CRC -> frame number

    // the frame number of each picture of a headless log (-1: none of the clip's)
    std::vector<int> in(const std::vector<std::string>& log) const {
        std::vector<int> out;
        for (const TestPicture& p : test_Pictures(log)) {
            auto it = of.find(p.picture);
            out.push_back(it == of.end() ? -1 : it->second);
        }
        return out;
    }
};

// the first count pictures (of the size WxHxD; of any size when it is empty) that the player
// shows playing dir/clip once in a window, numbered from 0 into frames; a fatal failure of the
// caller when the player fails, a picture comes twice or fewer are shown
void test_NumberFrames(const std::string& dir, const std::string& clip, int count, const std::string& size,
                       TestFrames& frames);
