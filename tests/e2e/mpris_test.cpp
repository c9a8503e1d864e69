// The desktop's media controls end to end: a private session bus (dbus-daemon --session), the
// player on it, and playerctl (and gdbus for what playerctl does not say) as the desktop's
// controls: status, metadata with the track id, title, length and the picture of the track,
// play, pause, stop, seek, SetPosition with the track id, volume, rate, next and previous, quit.
// Without a bus the player starts silently.
#include "paths.h"
#include "player_run.h"
#include "png_read.h"
#include "present_log.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {
class MprisTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline std::string s_firstFrame;   // a.zmx's first picture
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        for (const char* clip : {"a:64x48", "b:32x24"}) {
            const std::string name = std::string(clip, 1), size = std::string(clip + 2);
            const CommandResult r = test_Run(test_ZmxBin(), {"encode", "pattern:" + size + ":3", "-o", s_clips + "/" + name + ".zmx",
                                                             "--depth", "24", "--fps", "10"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const ZmxplayRun ref = test_RunZmxplay(s_clips, {.args = {"--window", "--no-loop", "a.zmx"}});
        s_firstFrame = test_Pictures(test_Lines(ref.log)).front().picture;
    }

    std::string dir = test_TempDir();
    std::string address;
    int busPid = 0;
    ZmxplayRun run;
    std::thread player;

    void SetUp() override {
        for (const char* n : {"a.zmx", "b.zmx"}) std::filesystem::create_symlink(s_clips + "/" + n, dir + "/" + n);
        const CommandResult bus = test_Run("/usr/bin/dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1",
                                                           "--address=unix:path=" + dir + "/bus"});
        ASSERT_EQ(bus.exitCode, 0) << bus.err;
        const std::vector<std::string> lines = test_Lines(bus.out);
        ASSERT_EQ(lines.size(), 2u) << bus.out;
        address = lines[0];
        busPid = std::stoi(lines[1]);
    }
    void TearDown() override {
        if (player.joinable()) {
            control({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.zmxplay", "--object-path",
                     "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"});
            player.join();
        }
        if (busPid > 0) kill(busPid, SIGTERM);
    }
    // a program on the private bus
    CommandResult control(std::vector<std::string> words) {
        words.insert(words.begin(), "DBUS_SESSION_BUS_ADDRESS=" + address);
        return test_Run("/usr/bin/env", words);
    }
    std::string ctl(const std::vector<std::string>& args) {
        std::vector<std::string> words = {"playerctl", "-p", "zmxplay"};
        words.insert(words.end(), args.begin(), args.end());
        const CommandResult r = control(words);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.empty() || r.out.back() != '\n' ? r.out : r.out.substr(0, r.out.size() - 1);
    }
    // asks until the answer is the one wanted (the player acts between two frames), at most 5 s
    std::string until(const std::vector<std::string>& args, const std::string& wanted) {
        std::string got;
        for (int i = 0; i < 250; ++i) {
            const CommandResult r = control([&] {
                std::vector<std::string> w = {"playerctl", "-p", "zmxplay"};
                w.insert(w.end(), args.begin(), args.end());
                return w;
            }());
            got = r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
            if (got == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return got;
    }
    std::string getProperty(const std::string& name) {
        const CommandResult r = control({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.zmxplay",
                                         "--object-path", "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
                                         "org.mpris.MediaPlayer2.Player", name});
        return r.out;
    }
};

TEST_F(MprisTest, PlayerctlControlsThePlayer) {
    player = std::thread([this] {
        run = test_RunZmxplay(dir, {.script = "frame 1 key 25\n", .args = {"--window", "a.zmx", "b.zmx"}, .limitSeconds = 30,
                                    .env = {{"DBUS_SESSION_BUS_ADDRESS", address}, {"XDG_RUNTIME_DIR", dir}}});
    });
    ASSERT_EQ(until({"status"}, "Paused"), "Paused");
    EXPECT_EQ(ctl({"metadata", "--format", "{{mpris:trackid}} {{xesam:title}} {{mpris:length}}"}), "'/org/zmxplay/track/1' a.zmx 3000000");
    // the track's picture: its first frame, in a folder of the player's own
    const std::string art = ctl({"metadata", "mpris:artUrl"});
    ASSERT_EQ(art.rfind("file://" + dir + "/zmxplay-art-", 0), 0u) << art;
    PngPicture picture;
    ASSERT_TRUE(test_ReadPng(art.substr(7), picture)) << art;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", uint32_t(crc32(0, picture.rgb.data(), uInt(picture.rgb.size()))));
    EXPECT_EQ(crc, s_firstFrame);

    // SetPosition with the track id, a Seek back, the volume
    ctl({"position", "1.5"});
    EXPECT_EQ(until({"position"}, "1.500000"), "1.500000");
    ctl({"position", "0.5-"});
    EXPECT_EQ(until({"position"}, "1.000000"), "1.000000");
    ctl({"volume", "0.4"});
    EXPECT_EQ(until({"volume"}, "0.400000"), "0.400000");
    EXPECT_EQ(getProperty("Rate"), "(<1.0>,)\n");
    ASSERT_EQ(control({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.zmxplay", "--object-path",
                       "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Set",
                       "org.mpris.MediaPlayer2.Player", "Rate", "<1.5>"}).exitCode, 0);
    for (int i = 0; i < 250 && getProperty("Rate") != "(<1.5>,)\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(getProperty("Rate"), "(<1.5>,)\n");

    // play, pause, play-pause, stop (paused at the start)
    ctl({"play"});
    EXPECT_EQ(until({"status"}, "Playing"), "Playing");
    ctl({"pause"});
    EXPECT_EQ(until({"status"}, "Paused"), "Paused");
    ctl({"play-pause"});
    EXPECT_EQ(until({"status"}, "Playing"), "Playing");
    ctl({"stop"});
    EXPECT_EQ(until({"position"}, "0.000000"), "0.000000");
    EXPECT_EQ(ctl({"status"}), "Paused");

    // the list: next and previous, each a track of its own
    ctl({"next"});
    EXPECT_EQ(until({"metadata", "xesam:title"}, "b.zmx"), "b.zmx");
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/zmxplay/track/2'");
    // a position for a track that is not the one playing is ignored
    ASSERT_EQ(control({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.zmxplay", "--object-path",
                       "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player.SetPosition",
                       "/org/zmxplay/track/1", "2000000"}).exitCode, 0);
    ctl({"previous"});
    EXPECT_EQ(until({"metadata", "xesam:title"}, "a.zmx"), "a.zmx");
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/zmxplay/track/3'");

    ASSERT_EQ(control({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.zmxplay", "--object-path",
                       "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"}).exitCode, 0);
    player.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(art.substr(7))) << "the picture goes with the player";
}

TEST_F(MprisTest, WithoutABusThePlayerStartsSilently) {
    for (const std::string& bus : {std::string(), "unix:path=" + dir + "/nobody-listens"}) {
        std::vector<std::pair<std::string, std::string>> env;
        if (!bus.empty()) env.push_back({"DBUS_SESSION_BUS_ADDRESS", bus});
        const ZmxplayRun r = test_RunZmxplay(dir, {.script = "frame 5 key 16\n", .args = {"--window", "a.zmx"}, .env = env});
        EXPECT_EQ(r.exitCode, 0) << bus;
        EXPECT_EQ(r.err, "") << bus;
        EXPECT_GE(test_Pictures(test_Lines(r.log)).size(), 5u) << bus;
    }
}
}  // namespace
