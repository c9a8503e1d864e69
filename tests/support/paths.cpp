#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>

std::string test_DataPath(const std::string& name) { return std::string(ZMX_TEST_DATA_DIR) + "/" + name; }

std::string test_TempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "zmx-test";
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zmx-tests" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}
