/*
 * Makes a suite's clips and numbers their pictures by running the encoder and the player; a failed
 * ASSERT returns only from the helper, so the caller must check before going on.
 */
#include "clip_suite.h"

#include "paths.h"
#include "player_run.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>

void test_EncodeClip(const std::string& path, const std::string& source, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"encode", source, "-o", path};
    args.insert(args.end(), options.begin(), options.end());
    const CommandResult r = test_Run(test_ZmxBin(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void test_NumberFrames(const std::string& dir, const std::string& clip, int count, const std::string& size,
                       TestFrames& frames) {
    const ZmxplayRun ref = test_RunZmxplay(dir, {.args = {"--window", "--no-loop", clip}});
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    int n = 0;
    // Pictures of another size use up no number.
    for (const TestPicture& p : test_Pictures(test_Lines(ref.log)))
        if ((size.empty() || p.size == size) && n < count) {
            // The map is not cleared first, so a picture from an earlier call fails too.
            ASSERT_TRUE(frames.of.emplace(p.picture, n++).second) << "picture " << p.picture << " twice";
        }
    // n stops at count, so only too few matches fail here.
    ASSERT_EQ(n, count);
}
