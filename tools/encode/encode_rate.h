// Rate control for a size target: each frame is coded by error + lambda x bytes, and lambda
// follows the bytes the frames take, so that their average comes to the target.
#pragma once

#include "encode/encode_blocks.h"

#include <cstddef>
#include <cstdint>

struct RateControl {
    double target = 0;      // bytes a frame should take on average; 0: no size target
    double lambda = 0;      // the lambda of the next frame
    double spent = 0;       // bytes the frames so far took
    uint64_t frames = 0;
    uint64_t trials = 0;    // frames coded, counting each one coded again
    bool atFloor = false;   // the last frame, at the least loss the coder has, still took less than its goal
};

// starts a size target of bytesPerFrame (0: none)
void rate_Start(RateControl& rc, double bytesPerFrame);
// what the next frame should take: the target, plus a share of what the frames so far are
// under it (or minus what they are over)
double rate_Goal(const RateControl& rc);
// after a trial of goal that took bytes: whether to code the frame again (lambda is then moved
// towards the goal); trial counts from 0
bool rate_Again(RateControl& rc, size_t bytes, double goal, int trial);
// the frame is done: it took bytes; moves lambda for the next one
void rate_Done(RateControl& rc, size_t bytes, double goal);

// Codes one frame under the size target: keep() saves the coder's state and back() restores it
// before a frame is coded again; encode(tolerance) codes the frame and returns its bytes.
template <typename Encode, typename Keep, typename Back>
size_t rate_Frame(RateControl& rc, Encode&& encode, Keep&& keep, Back&& back) {
    const double goal = rate_Goal(rc);
    keep();
    size_t bytes = encode(blocks_RateTolerance(rc.lambda));
    ++rc.trials;
    for (int trial = 0; rate_Again(rc, bytes, goal, trial); ++trial) {
        back();
        bytes = encode(blocks_RateTolerance(rc.lambda));
        ++rc.trials;
    }
    rate_Done(rc, bytes, goal);
    return bytes;
}
