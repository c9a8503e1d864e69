#include "paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

std::string test_DataPath(const std::string& name) { return std::string(ZMX_TEST_DATA_DIR) + "/" + name; }

namespace {
// one folder per test process, so that several checkouts can run the same tests at once; the
// folders of processes that have ended are cleared the first time
fs::path test_ProcessPath() {
    static const fs::path dir = [] {
        fs::path root = fs::temp_directory_path() / "zmx-tests";
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") == std::string::npos && !fs::exists("/proc/" + name))
                fs::remove_all(e.path(), ec);
        }
        fs::path mine = root / std::to_string(getpid());
        fs::create_directories(mine, ec);
        return mine;
    }();
    return dir;
}

// Every test program keeps the player's config and kept positions in a folder of its own, however
// it is started (by ctest or by hand): no player it starts reads anyone's zmxplay.conf or leaves a
// position in their home folder, nor finds one another test program left. (A run of the player
// through test_RunZmxplay gets folders of its own again.)
const bool s_homesOfTheirOwn = [] {
    for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        setenv(name, (test_ProcessPath() / (std::string("home-") + name)).c_str(), 1);
    return true;
}();
}

std::string test_ProcessDir() { return test_ProcessPath().string(); }

std::string test_TempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "zmx-test";
    for (char& c : name)
        if (c == '/') c = '_';
    fs::path dir = test_ProcessPath() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}
