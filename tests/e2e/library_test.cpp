// libzmx as a program outside the project uses it: installed into a temporary prefix, the example
// examples/zmx-frames.c built against it through pkg-config (and once against libzmx.a), run on
// every sample, and each frame's CRC-32 compared with the pixels `zmx export --png-dir` gives.
// The shared library exports the C interface and nothing else, under its versioned name.
#include "paths.h"
#include "png_read.h"
#include "run_command.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// the system's programs, found where Debian puts them
constexpr const char* kEnv = "/usr/bin/env";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// the lines the example should print for a file: from the PNG frames of the export, as B, G, R, 0
std::string ExpectedLines(const std::string& sample, const std::string& dir) {
    CommandResult r = test_Run(test_ZmxBin(), {"export", sample, "--png-dir", dir, "--quiet"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string lines;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", i);
        PngPicture p;
        if (!test_ReadPng(dir + name, p)) break;
        std::vector<uint8_t> bgrx(size_t(p.width) * p.height * 4);
        for (size_t k = 0; k < size_t(p.width) * p.height; ++k) {
            bgrx[4 * k] = p.rgb[3 * k + 2];
            bgrx[4 * k + 1] = p.rgb[3 * k + 1];
            bgrx[4 * k + 2] = p.rgb[3 * k];
            bgrx[4 * k + 3] = 0;
        }
        char line[64];
        std::snprintf(line, sizeof line, "%d %ux%u %08lx\n", i, p.width, p.height,
                      crc32(crc32(0, Z_NULL, 0), bgrx.data(), uInt(bgrx.size())));
        lines += line;
    }
    return lines;
}

TEST(LibraryTest, TheExampleBuiltAgainstTheInstalledLibraryGivesTheFramesOfTheExport) {
    const std::string tmp = test_TempDir();
    const std::string prefix = tmp + "/usr";
    CommandResult install = test_Run(ZMX_CMAKE, {"--install", ZMX_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    std::string pc;
    for (const auto& e : fs::recursive_directory_iterator(prefix))
        if (e.path().filename() == "zmx.pc") pc = e.path().parent_path().string();
    ASSERT_FALSE(pc.empty()) << "zmx.pc is not installed";
    const std::string libdir = fs::path(pc).parent_path().string();
    ASSERT_TRUE(fs::exists(prefix + "/include/zmx/zmx.h"));
    ASSERT_TRUE(fs::exists(libdir + "/libzmx.a"));

    // the versioned name, and nothing exported but the interface
    CommandResult dynamic = test_Run(kEnv, {"readelf", "-d", libdir + "/libzmx.so.1"});
    EXPECT_NE(dynamic.out.find("Library soname: [libzmx.so.1]"), std::string::npos) << dynamic.out;
    CommandResult symbols = test_Run(kEnv, {"nm", "-D", "--defined-only", libdir + "/libzmx.so.1"});
    ASSERT_EQ(symbols.exitCode, 0);
    std::istringstream lines(symbols.out);
    int exported = 0;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> w = Words(line);
        if (w.size() < 3 || w[1] == "A") continue;
        EXPECT_EQ(w[2].rfind("zmx_", 0), 0u) << "exported: " << line;
        ++exported;
    }
    EXPECT_EQ(exported, 19);

    CommandResult flags =
        test_Run(kEnv, {"PKG_CONFIG_PATH=" + pc, "pkg-config", "--cflags", "--libs", "zmx", "zlib"});
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    const std::string example = std::string(ZMX_SOURCE_DIR) + "/examples/zmx-frames.c";
    std::vector<std::string> shared = {"-std=c99", "-Wall", "-Wextra", "-Werror", example, "-o", tmp + "/zmx-frames"};
    for (const std::string& w : Words(flags.out)) shared.push_back(w);
    shared.insert(shared.begin(), "cc");
    CommandResult built = test_Run(kEnv, shared);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    CommandResult builtStatic = test_Run(kEnv, {"cc", "-std=c99", "-I" + prefix + "/include", example, libdir + "/libzmx.a",
                                                "-lstdc++", "-lm", "-lz", "-o", tmp + "/zmx-frames-static"});
    ASSERT_EQ(builtStatic.exitCode, 0) << builtStatic.err;

    int samples = 0;
    for (const auto& e : fs::directory_iterator(test_DataPath("samples"))) {
        if (e.path().extension() != ".zmx") continue;
        const std::string sample = e.path().string();
        SCOPED_TRACE(sample);
        ++samples;
        CommandResult r = test_Run(kEnv, {"LD_LIBRARY_PATH=" + libdir, tmp + "/zmx-frames", sample});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, ExpectedLines(sample, tmp + "/png-" + e.path().stem().string()));
        CommandResult s = test_Run(tmp + "/zmx-frames-static", {sample});
        EXPECT_EQ(s.out, r.out);
    }
    EXPECT_EQ(samples, 12);
    // a refusal names the fault
    CommandResult refused = test_Run(kEnv, {"LD_LIBRARY_PATH=" + libdir, tmp + "/zmx-frames", example});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ANIMMGR: Invalid ZMX File: the file does not begin with a ZMX header chunk"),
              std::string::npos) << refused.err;
}
}  // namespace
