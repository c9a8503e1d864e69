// The JSON socket end to end: a client of our own talks to the player on the headless backend
// (which reads the socket from its pump) as tools written for the protocol do: properties read,
// set and observed, the commands, the events, the errors, request_id echoed; a seek lands on the
// exact frame and screenshot-to-file writes the picture shown (both by CRC against a reference run).
#include "paths.h"
#include "player_run.h"
#include "png_read.h"
#include "present_log.h"
#include "run_command.h"
#include "text_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {
constexpr int kFrames = 30;   // a.zmx and b.zmx: 3 s at 10 frames a second, of two sizes

// a client of the socket: one request at a time, its answer found by request_id, the events that
// came meanwhile kept in order
class Client {
public:
    bool connect(const std::string& path) {
        // the player makes the socket once its window is up
        for (int i = 0; i < 400; ++i) {
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    void sendLine(const std::string& line) {
        const std::string all = line + "\n";
        ASSERT_EQ(send(fd_, all.data(), all.size(), MSG_NOSIGNAL), ssize_t(all.size()));
    }
    // the next message, or null when none comes within 10 s (or the socket closed)
    json next() {
        for (;;) {
            if (const size_t at = in_.find('\n'); at != std::string::npos) {
                const std::string line = in_.substr(0, at);
                in_.erase(0, at + 1);
                return json::parse(line);
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return nullptr;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return nullptr;
            in_.append(buffer, size_t(n));
        }
    }
    // sends a command and gives its answer; the events before it go to events
    json ask(const json& command) {
        const int id = ++id_;
        sendLine(json{{"command", command}, {"request_id", id}}.dump());
        for (;;) {
            json m = next();
            if (m.is_null()) return m;
            if (m.contains("event")) events.push_back(m);
            else if (m.value("request_id", -1) == id) return m;
        }
    }
    json data(const json& command) {
        const json a = ask(command);
        EXPECT_EQ(a.value("error", ""), "success") << command.dump() << ": " << a.dump();
        return a.contains("data") ? a["data"] : json();
    }
    // the names of the events kept, and forgets them
    std::vector<std::string> takeEvents() {
        std::vector<std::string> out;
        for (const json& e : events) out.push_back(e["event"]);
        events.clear();
        return out;
    }
    std::vector<json> events;

private:
    int fd_ = -1;
    int id_ = 0;
    std::string in_;
};

uint32_t crcOfPng(const std::string& path) {
    PngPicture p;
    if (!test_ReadPng(path, p)) return 0;
    return uint32_t(crc32(0, p.rgb.data(), uInt(p.rgb.size())));
}

class IpcTest : public testing::Test {
protected:
    static inline std::string s_clips;
    static inline std::vector<std::string> s_frames;   // a.zmx's pictures, frame by frame
    static void SetUpTestSuite() {
        s_clips = test_TempDir();
        for (const char* clip : {"a:64x48", "b:32x24"}) {
            const std::string name = std::string(clip, 1), size = std::string(clip + 2);
            const CommandResult r = test_Run(test_ZmxBin(), {"encode", "pattern:" + size + ":3", "-o", s_clips + "/" + name + ".zmx",
                                                             "--depth", "24", "--fps", "10", "--tone", "440", "--rate", "11025"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const ZmxplayRun ref = test_RunZmxplay(s_clips, {.args = {"--window", "--no-loop", "a.zmx"}});
        for (const TestPicture& p : test_Pictures(test_Lines(ref.log)))
            if (s_frames.size() < size_t(kFrames)) s_frames.push_back(p.picture);
        ASSERT_EQ(s_frames.size(), size_t(kFrames));
    }

    std::string dir = test_TempDir();
    std::string socketPath = dir + "/socket";
    ZmxplayRun run;
    std::thread player;

    void SetUp() override {
        for (const char* n : {"a.zmx", "b.zmx"}) std::filesystem::create_symlink(s_clips + "/" + n, dir + "/" + n);
    }
    // the player, paused at its first picture, until the client says quit
    void start(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--window", "--input-ipc-server=" + socketPath};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("a.zmx");
        player = std::thread([this, args] { run = test_RunZmxplay(dir, {.script = "frame 1 key 25\n", .args = args, .limitSeconds = 30}); });
    }
    // a test that stopped half-way still ends its player
    void TearDown() override {
        if (!player.joinable()) return;
        Client late;
        if (std::filesystem::exists(socketPath) && late.connect(socketPath)) late.sendLine(R"({"command": ["quit"]})");
        player.join();
    }
};

TEST_F(IpcTest, PropertiesCommandsAndEventsAsTheProtocolHasThem) {
    start();
    Client c;
    ASSERT_TRUE(c.connect(socketPath));
    // the player pauses after its first picture: wait for that
    for (int i = 0; i < 200 && c.data({"get_property", "pause"}) != true; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(c.data({"get_property", "pause"}), true);
    c.takeEvents();

    // every property there is, of its kind
    EXPECT_EQ(c.data({"get_property", "duration"}), 3.0);
    EXPECT_EQ(c.data({"get_property", "width"}), 64);
    EXPECT_EQ(c.data({"get_property", "height"}), 48);
    EXPECT_EQ(c.data({"get_property", "filename"}), "a.zmx");
    EXPECT_EQ(c.data({"get_property", "path"}), "a.zmx");
    EXPECT_EQ(c.data({"get_property", "playlist-pos"}), 0);
    EXPECT_EQ(c.data({"get_property", "playlist-count"}), 1);
    EXPECT_EQ(c.data({"get_property", "eof-reached"}), false);
    EXPECT_EQ(c.data({"get_property", "speed"}), 1.0);
    EXPECT_EQ(c.data({"get_property", "volume"}), 100.0);
    EXPECT_EQ(c.data({"get_property", "mute"}), false);
    const int shown = c.data({"get_property", "estimated-frame-number"});
    EXPECT_NEAR(double(c.data({"get_property", "time-pos"})), shown / 10.0, 1e-9);

    // exact seeks, each with its events before the answer
    EXPECT_EQ(c.data({"seek", 1.5, "absolute"}), nullptr);
    EXPECT_EQ(c.takeEvents(), (std::vector<std::string>{"seek", "playback-restart"}));
    EXPECT_EQ(c.data({"get_property", "time-pos"}), 1.5);
    EXPECT_EQ(c.data({"get_property", "estimated-frame-number"}), 15);
    c.data({"seek", "-0.5"});
    EXPECT_EQ(c.data({"get_property", "time-pos"}), 1.0);
    c.data({"seek", 50, "absolute-percent+exact"});
    EXPECT_EQ(c.data({"get_property", "percent-pos"}), 50.0);
    c.data({"frame-step"});
    EXPECT_EQ(c.data({"get_property", "estimated-frame-number"}), 16);
    c.data({"frame-back-step"});
    c.data({"frame-back-step"});
    EXPECT_EQ(c.data({"get_property", "estimated-frame-number"}), 14);
    // the picture on screen is frame 14's, and a screenshot holds it
    c.data({"screenshot-to-file", dir + "/shot.png"});
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", crcOfPng(dir + "/shot.png"));
    EXPECT_EQ(crc, s_frames[14]);

    // set, cycle, add, multiply
    c.data({"set_property", "volume", 40});
    c.data({"add", "volume", -10});
    EXPECT_EQ(c.data({"get_property", "volume"}), 30.0);
    c.data({"cycle", "mute"});
    EXPECT_EQ(c.data({"get_property", "mute"}), true);
    c.data({"set", "speed", "2"});
    c.data({"multiply", "speed", 0.75});
    EXPECT_EQ(c.data({"get_property", "speed"}), 1.5);

    // the errors, in the protocol's words, request_id echoed whatever it is
    const struct {
        json command;
        const char* error;
    } errors[] = {
        {{"get_property", "no-such-thing"}, "property not found"},
        {{"frobnicate"}, "invalid parameter"},
        {{"seek", "soon"}, "invalid parameter"},
        {{"set_property", "duration", 5}, "property unavailable"},
        {{"set_property", "pause", "maybe"}, "unsupported format for accessing property"},
        {{"set_property", "speed", 9}, "invalid parameter"},
        {{"loadfile", dir + "/missing.zmx"}, "error running command"},
        {{"playlist-next"}, "error running command"},
        {{"observe_property", 1, "no-such-thing"}, "property not found"},
    };
    for (const auto& e : errors) EXPECT_EQ(c.ask(e.command).value("error", ""), e.error) << e.command.dump();
    c.sendLine(R"({"command": ["get_property", "pause"], "request_id": "text id"})");
    EXPECT_EQ(c.next(), (json{{"data", true}, {"error", "success"}, {"request_id", "text id"}}));
    c.sendLine("{not json");
    EXPECT_EQ(c.next(), (json{{"error", "invalid parameter"}, {"request_id", 0}}));
    // a command line as input.conf has them: done, not answered
    c.sendLine("set mute no");
    EXPECT_EQ(c.data({"get_property", "mute"}), false);

    // observed: the value now at once, then its changes; played on, the file comes to its end
    // and --keep-open is not given: it loops, and the pause comes back when asked
    c.events.clear();
    EXPECT_EQ(c.data({"observe_property", 7, "pause"}), nullptr);
    EXPECT_EQ(c.next(), (json{{"event", "property-change"}, {"id", 7}, {"name", "pause"}, {"data", true}}));
    c.data({"set_property", "pause", false});
    c.data({"set_property", "pause", true});
    std::vector<json> changes;
    for (const json& e : c.events)
        if (e["event"] == "property-change") changes.push_back(e["data"]);
    // the poll that reads the second request sends the change the first made before it runs it
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), false);
    const std::vector<std::string> names = c.takeEvents();
    const auto unpause = std::find(names.begin(), names.end(), "unpause");
    ASSERT_NE(unpause, names.end());
    EXPECT_NE(std::find(unpause, names.end(), "pause"), names.end()) << "pause after unpause";

    // the list: append, next, replace
    c.data({"loadfile", "b.zmx", "append"});
    EXPECT_EQ(c.data({"get_property", "playlist-count"}), 2);
    c.data({"playlist-next"});
    for (int i = 0; i < 200 && c.data({"get_property", "filename"}) != "b.zmx"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.data({"get_property", "filename"}), "b.zmx");
    EXPECT_EQ(c.data({"get_property", "width"}), 32);
    EXPECT_EQ(c.data({"get_property", "playlist-pos"}), 1);
    const std::vector<std::string> loaded = c.takeEvents();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "end-file"), loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "file-loaded"), loaded.end());
    c.data({"loadfile", "a.zmx", "replace"});
    for (int i = 0; i < 200 && c.data({"get_property", "filename"}) != "a.zmx"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.data({"get_property", "playlist-count"}), 1);

    // quit: answered, then the player ends and its socket goes
    EXPECT_EQ(c.data({"quit", 3}), nullptr);
    player.join();
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // the seek to 1.5 showed frame 15 exactly
    const std::vector<TestPicture> pictures = test_Pictures(test_Lines(run.log));
    EXPECT_NE(std::find_if(pictures.begin(), pictures.end(), [](const TestPicture& p) { return p.picture == s_frames[15]; }),
              pictures.end());
}

TEST_F(IpcTest, KeepOpenReachesTheEndAndSaysSo) {
    start({"--keep-open"});
    Client c;
    ASSERT_TRUE(c.connect(socketPath));
    for (int i = 0; i < 200 && c.data({"get_property", "pause"}) != true; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.data({"observe_property", 1, "eof-reached"});
    c.data({"set_property", "pause", false});
    // the end comes: eof-reached turns true and the player pauses there
    bool reached = false;
    for (int i = 0; i < 400 && !reached; ++i) {
        for (const json& e : c.events)
            if (e["event"] == "property-change" && e["data"] == true) reached = true;
        if (!reached) c.data({"get_property", "pause"});
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(c.data({"get_property", "pause"}), true);
    EXPECT_EQ(c.data({"get_property", "estimated-frame-number"}), kFrames - 1);
    c.data({"quit"});
    player.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// loadfile replace while a list's entry plays: the entry's name is still read after the list
// changed (where the file is left, the dialog's name); names longer than a short string's room,
// so that the address sanitizer sees a name freed under the player
TEST_F(IpcTest, ReplacingTheListKeepsTheNameBeingPlayed) {
    const std::string first = "the-first-entry-with-a-long-name.zmx", other = "the-entry-that-replaces-the-list-with-a-longer-name.zmx";
    for (const std::string& n : {first, other}) std::filesystem::create_symlink(s_clips + "/a.zmx", dir + "/" + n);
    start({first});
    Client c;
    ASSERT_TRUE(c.connect(socketPath));
    for (int i = 0; i < 200 && c.data({"get_property", "pause"}) != true; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(c.data({"get_property", "filename"}), first);
    c.data({"loadfile", other, "replace"});
    for (int i = 0; i < 200 && c.data({"get_property", "filename"}) != other; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.data({"get_property", "filename"}), other);
    EXPECT_EQ(c.data({"get_property", "playlist-count"}), 1);
    c.data({"quit"});
    player.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(IpcTest, ANameThatIsNotASocketIsNeverRemoved) {
    std::ofstream(socketPath) << "keep me";
    const ZmxplayRun r = test_RunZmxplay(dir, {.script = "frame 3 key 16\n", .args = {"--window", "--input-ipc-server=" + socketPath, "a.zmx"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test_Lines(r.err), std::vector<std::string>{"zmxplay: cannot open the JSON socket " + socketPath +
                                                          ": something that is not a socket has that name"});
    EXPECT_EQ(test_ReadFile(socketPath), "keep me");
}
}  // namespace
