// The seek bar end to end on the headless backend (pointer, click and wheel from the script): the
// position shows while the pointer is over the lower part of the picture, over the bar a preview
// of the snapshot at or before the time there is shown with that time (its picture equal to the
// frame by CRC, marked approximate where the index has not reached), a click seeks exactly to
// that time, the wheel seeks 5 s and with Shift changes the volume.
#include "paths.h"
#include "player_run.h"
#include "present_log.h"
#include "run_command.h"
#include "text_lines.h"
#include "video/seek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {
constexpr int kFrames = 100;   // clip.zmx: 10 s at 10 frames a second, 64 x 48; shown in 640 x 480

struct Preview {
    std::string crc;       // of the picture
    std::string label;     // the time under it
};

class SeekBarTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline std::vector<std::string> s_frames;   // clip.zmx's frames as the 640 x 480 window shows them
    static inline std::vector<std::string> s_small;    // ... at their own size, as a preview holds them
    static inline std::vector<std::string> s_long;     // long.zmx's frames at their own size
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        for (const char* clip : {"clip:10", "long:130"}) {
            const std::string name = std::string(clip, std::strchr(clip, ':') - clip), seconds = std::strchr(clip, ':') + 1;
            const CommandResult r = test_Run(test_ZmxBin(), {"encode", "pattern:64x48:" + seconds, "-o", s_clips + "/" + name + ".zmx",
                                                             "--depth", "24", "--fps", "10"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const auto reference = [](const std::vector<std::string>& args, size_t count, std::vector<std::string>* into) {
            const ZmxplayRun ref = test_RunZmxplay(s_clips, {.args = args});
            for (const TestPicture& p : test_Pictures(test_Lines(ref.log)))
                if (into->size() < count) into->push_back(p.picture);
            ASSERT_EQ(into->size(), count);
        };
        reference({"--geometry=640x480", "--no-loop", "clip.zmx"}, kFrames, &s_frames);
        reference({"--window", "--no-loop", "clip.zmx"}, kFrames, &s_small);
        reference({"--window", "--no-loop", "long.zmx"}, 1300, &s_long);
    }
    std::string dir = test_TempDir();
    std::vector<std::string> log;
    void SetUp() override {
        for (const char* n : {"clip.zmx", "long.zmx"}) std::filesystem::create_symlink(s_clips + "/" + n, dir + "/" + n);
    }
    void play(const std::string& script, const std::string& clip = "clip.zmx") {
        const ZmxplayRun z = test_RunZmxplay(dir, {.script = script, .args = {"--geometry=640x480", clip}});
        ASSERT_EQ(z.exitCode, 0) << z.err;
        log = test_Lines(z.log);
    }
    // the previews shown, in order
    std::vector<Preview> previews() const {
        static const std::regex form(R"(.* picture \d+x\d+ at \d+,\d+ crc=([0-9A-F]{8}) "([^"]*)\"$)");
        std::vector<Preview> out;
        for (const std::string& l : log) {
            std::smatch m;
            if (std::regex_match(l, m, form)) out.push_back({m[1], m[2]});
        }
        return out;
    }
    // the frame index of every picture shown (-1: none of the clip's)
    std::vector<int> frames() const {
        std::vector<int> out;
        for (const TestPicture& p : test_Pictures(log)) {
            auto it = std::find(s_frames.begin(), s_frames.end(), p.picture);
            out.push_back(it == s_frames.end() ? -1 : int(it - s_frames.begin()));
        }
        return out;
    }
};

// "0:07.09" as milliseconds
uint64_t msOf(const std::string& label) {
    const size_t colon = label.find(':');
    return uint64_t(std::stoul(label.substr(0, colon))) * 60000 + uint64_t(std::stod(label.substr(colon + 1)) * 1000 + 0.5);
}

TEST_F(SeekBarTest, ThePreviewIsTheSnapshotsFrameAndAClickSeeksToItsTime) {
    // paused at the start; once the index has read the file (virtual time passes while paused),
    // the pointer goes over the bar at three places, then clicks at the last
    play("frame 1 key 25\ntime 4000 pointer 300 455\ntime 4100 pointer 380 455\ntime 4200 pointer 450 455\n"
         "time 4300 click 450 455\ntime 4400 key 16\n");
    const std::vector<Preview> shown = previews();
    ASSERT_GE(shown.size(), 3u);
    uint64_t before = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(shown[i].label);
        ASSERT_NE(shown[i].label.rfind("0:0", 0), std::string::npos) << "the index has read the file: not approximate";
        const uint64_t ms = msOf(shown[i].label);
        EXPECT_GT(ms, before) << "further right, later";
        before = ms;
        // the snapshot at or before the frame there: frames are kept every kSeekMinStep frames in
        // a file this small, each after that many frames decoded
        const uint32_t frame = uint32_t(ms / 100);
        const uint32_t snapshot = (frame + 1) / kSeekMinStep * kSeekMinStep;
        ASSERT_GT(snapshot, 0u);
        EXPECT_EQ(shown[i].crc, s_small[snapshot - 1]);
    }
    // the click went where the last label said, to the frame
    const std::vector<int> f = frames();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), int(msOf(shown[2].label) / 100));
}

TEST_F(SeekBarTest, WhereTheIndexHasNotReachedThePreviewIsApproximate) {
    // soon after the start, near the end of a long file: the index has read only its start, so
    // the picture is the nearest frame it has, long before the time marked approximate
    play("frame 1 key 25\ntime 400 pointer 505 455\ntime 1000 key 16\n", "long.zmx");
    const std::vector<Preview> shown = previews();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].label.rfind("\xE2\x89\x88 2:", 0), 0u) << shown[0].label;
    const auto at = std::find(s_long.begin(), s_long.end(), shown[0].crc);
    ASSERT_NE(at, s_long.end()) << "a frame of the file";
    EXPECT_LT(at - s_long.begin(), 600) << "from the part the index has read";
}

TEST_F(SeekBarTest, ThePointerAboveTheLowerPartShowsNothingAndTheWheelSeeksOrChangesTheVolume) {
    play("frame 1 key 25\ntime 2000 pointer 320 200\ntime 2100 wheel up\ntime 2200 wheel up\ntime 2300 wheel down\n"
         "time 2400 keydown 42\ntime 2400 wheel down\ntime 2400 keyup 42\ntime 2600 key 16\n");
    EXPECT_TRUE(previews().empty());
    // no text came for the pointer: the first after the pause's is the first wheel's seek
    std::vector<std::string> texts = test_Starting(log, "osd ");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[2], "osd \"0:05.00 / 0:10\" \"Paused\"");
    std::vector<int> f = frames();
    f.erase(std::unique(f.begin(), f.end()), f.end());
    EXPECT_EQ(f, (std::vector<int>{0, 50, 99, 49})) << "+5 s, +5 s (to the last frame), -5 s";
    EXPECT_EQ(texts.back(), "osd \"0:04.90 / 0:10\" \"Volume 90%\"");
}
}  // namespace
