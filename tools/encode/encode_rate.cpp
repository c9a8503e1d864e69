// Rate control for a size target.
#include "encode/encode_rate.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kStartLambda = 64;       // error units (squared 8-bit RGB steps) a byte is worth
constexpr double kMinLambda = 1.0 / 16, kMaxLambda = 1 << 20;
constexpr double kCatchUp = 8;            // frames over which a surplus or shortfall is evened out
constexpr double kLeastGoal = 0.25, kMostGoal = 4;   // a frame's goal, in targets
constexpr double kNear = 1.25;            // a frame within this factor of its goal is kept
constexpr int kFirstTrials = 6;           // the first frame, whose lambda is a guess, is searched for
constexpr int kLaterTrials = 1;
// how far lambda moves for a frame off its goal: bytes go roughly as lambda to the power -0.7
constexpr double kSearchExponent = 1.4, kFollowExponent = 0.5;
constexpr double kMostStep = 8;

void rate_Move(RateControl& rc, size_t bytes, double goal, double exponent) {
    const double ratio = std::max(double(bytes), 1.0) / std::max(goal, 1.0);
    const double step = std::clamp(std::pow(ratio, exponent), 1 / kMostStep, kMostStep);
    rc.lambda = std::clamp(rc.lambda * step, kMinLambda, kMaxLambda);
}
}  // namespace

void rate_Start(RateControl& rc, double bytesPerFrame) {
    rc = RateControl{};
    rc.target = bytesPerFrame;
    rc.lambda = kStartLambda;
}

double rate_Goal(const RateControl& rc) {
    const double owed = rc.target * double(rc.frames) - rc.spent;
    return std::clamp(rc.target + owed / kCatchUp, kLeastGoal * rc.target, kMostGoal * rc.target);
}

bool rate_Again(RateControl& rc, size_t bytes, double goal, int trial) {
    const int trials = rc.frames == 0 ? kFirstTrials : kLaterTrials;
    if (trial >= trials) return false;
    const double ratio = double(bytes) / std::max(goal, 1.0);
    if (ratio <= kNear && ratio >= 1 / kNear) return false;
    if (ratio < 1 && rc.lambda <= kMinLambda) return false;   // nothing cheaper to give
    if (ratio > 1 && rc.lambda >= kMaxLambda) return false;
    rate_Move(rc, bytes, goal, kSearchExponent);
    return true;
}

void rate_Done(RateControl& rc, size_t bytes, double goal) {
    rc.atFloor = rc.lambda <= kMinLambda && double(bytes) * kNear < goal;
    rc.spent += double(bytes);
    ++rc.frames;
    rate_Move(rc, bytes, goal, kFollowExponent);
}
