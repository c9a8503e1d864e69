// The kept positions: at most the last 500 files, each by its full path and size, any name.
#include "paths.h"
#include "run_command.h"
#include "shell/resume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
// Exercises the store of kept positions through real files in a temporary directory. GoogleTest
// builds a new fixture object for each test, and SetUp points XDG_STATE_HOME into its directory
// before the body runs. The tests then keep positions, ask for them again, and read or append to
// the file at resume_Path to check its lines directly.
class ResumeFileTest : public testing::Test {
protected:
    std::string dir = test_TempDir();
    void SetUp() override { setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1); }
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned. An existing file is truncated, which lets a test change a file's size
    // under the same name.
    std::string file(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(dir + "/" + name) << bytes;
        return dir + "/" + name;
    }
};

TEST_F(ResumeFileTest, TheLast500FilesAreKept) {
    std::vector<std::string> names;
    for (int i = 0; i < 501; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        names.push_back(file(name));
    }
    // Positions start at 10 because keeping 0 forgets a file: f0 gets 10, f1 gets 20 and f500 gets
    // 5010.
    for (int i = 0; i < 501; ++i) ASSERT_TRUE(resume_Keep(names[size_t(i)].c_str(), uint64_t(i + 1) * 10));
    EXPECT_EQ(resume_PositionOf(names[0].c_str()), -1) << "the oldest went";
    EXPECT_EQ(resume_PositionOf(names[1].c_str()), 20);
    EXPECT_EQ(resume_PositionOf(names[500].c_str()), 5010);
    // kept again, a file becomes the most recent: the next new one pushes out f2, not f1
    ASSERT_TRUE(resume_Keep(names[1].c_str(), 77));
    ASSERT_TRUE(resume_Keep(names[0].c_str(), 88));
    EXPECT_EQ(resume_PositionOf(names[1].c_str()), 77);
    EXPECT_EQ(resume_PositionOf(names[2].c_str()), -1);
    std::ifstream in(resume_Path());
    size_t lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 500u);
}

TEST_F(ResumeFileTest, AFileIsKnownByItsFullPathAndSize) {
    const std::string name = file("odd \\ name\nwith a line break.zmx", "12345");
    ASSERT_TRUE(resume_Keep(name.c_str(), 4200));
    // another way to the same file
    std::filesystem::create_directories(dir + "/sub");
    // The sub directory must exist for the system to resolve the ".." in this path.
    const std::string roundabout = dir + "/sub/../odd \\ name\nwith a line break.zmx";
    EXPECT_EQ(resume_PositionOf(roundabout.c_str()), 4200);
    file("odd \\ name\nwith a line break.zmx", "123456");
    EXPECT_EQ(resume_PositionOf(name.c_str()), -1) << "another size: another file";
    // 0 forgets it; a name that is not a file is neither kept nor found
    file("odd \\ name\nwith a line break.zmx", "12345");
    ASSERT_TRUE(resume_Keep(name.c_str(), 0));
    EXPECT_EQ(resume_PositionOf(name.c_str()), -1);
    EXPECT_FALSE(resume_Keep((dir + "/missing").c_str(), 10));
    EXPECT_FALSE(resume_Keep(dir.c_str(), 10));
}

TEST_F(ResumeFileTest, UnreadableLinesAreDroppedAndTheRestKept) {
    const std::string a = file("a");
    ASSERT_TRUE(resume_Keep(a.c_str(), 10));
    // Three ways to be unreadable: no numbers, a letter where the second number stands, and a
    // backslash followed by q.
    std::ofstream(resume_Path(), std::ios::app) << "garbage\n12 x /nowhere\n1 2 bad\\q\n";
    const std::string b = file("b");
    ASSERT_TRUE(resume_Keep(b.c_str(), 20));
    EXPECT_EQ(resume_PositionOf(a.c_str()), 10);
    EXPECT_EQ(resume_PositionOf(b.c_str()), 20);
    const std::string text = test_ReadFile(resume_Path());
    EXPECT_EQ(text.find("garbage"), std::string::npos);
    // One line each for a and b.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}
}  // namespace
