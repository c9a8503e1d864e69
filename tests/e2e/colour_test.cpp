// The colour round trip YUV4MPEG2 -> ZMX (24-bit, best quality) -> YUV4MPEG2, measured by
// ffmpeg's psnr filter against the stream that went in, for the forms streams carry: limited and
// full range, BT.601 and BT.709, 4:2:0 centred and left-sited, 4:4:4. Skipped when ffmpeg is not
// installed (scripts/install-deps installs it).
#include "paths.h"
#include "run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr double kLeastPsnr = 40.0;

struct ColourTest : testing::Test {
    std::string dir = test_TempDir();
    void SetUp() override {
        if (!std::filesystem::exists(kFfmpeg)) GTEST_SKIP() << "ffmpeg is not installed: the colour round trip is not measured";
    }
    // ffmpeg's average PSNR of a stream against a reference, or -1 when it cannot be read
    double Psnr(const std::string& stream, const std::string& reference) {
        CommandResult r = test_Run(kFfmpeg, {"-nostdin", "-v", "info", "-i", stream, "-i", reference, "-lavfi", "psnr", "-f", "null", "-"});
        size_t at = r.err.find("average:");
        EXPECT_NE(at, std::string::npos) << r.err;
        return at == std::string::npos ? -1 : std::atof(r.err.c_str() + at + 8);
    }
};

TEST_F(ColourTest, RoundTripThroughTrueColourKeepsFortyDecibels) {
    struct Case {
        const char* name;
        const char* source;                  // an ffmpeg test source
        std::vector<std::string> make;       // how ffmpeg writes the stream
        const char* tags;                    // what its header then says
        std::vector<std::string> encode, exportForm;
    } cases[] = {
        {"testsrc2, limited range BT.601, 4:2:0 centred", "testsrc2", {"-pix_fmt", "yuv420p"}, "C420jpeg", {}, {"--y4m-420"}},
        {"mandelbrot (natural), limited range BT.601, 4:2:0 centred", "mandelbrot", {"-pix_fmt", "yuv420p"}, "C420jpeg", {},
         {"--y4m-420"}},
        {"testsrc2, full range", "testsrc2", {"-vf", "scale=out_range=full", "-pix_fmt", "yuv420p", "-color_range", "pc"},
         "XCOLORRANGE=FULL", {}, {"--y4m-420", "--y4m-full"}},
        {"testsrc2, BT.709, 4:2:0 left-sited", "testsrc2",
         {"-vf", "scale=out_color_matrix=bt709", "-pix_fmt", "yuv420p", "-chroma_sample_location", "left"}, "C420mpeg2",
         {"--matrix", "709"}, {"--y4m-chroma", "420mpeg2", "--matrix", "709"}},
        {"mandelbrot, 4:4:4", "mandelbrot", {"-pix_fmt", "yuv444p"}, "C444", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/in.y4m", zmx = dir + "/trip.zmx", out = dir + "/out.y4m";
        std::vector<std::string> make = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         std::string(c.source) + "=size=320x240:rate=15", "-t", "1"};
        make.insert(make.end(), c.make.begin(), c.make.end());
        make.insert(make.end(), {"-f", "yuv4mpegpipe", in});
        CommandResult made = test_Run(kFfmpeg, make);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string header = test_ReadFile(in).substr(0, 200);
        ASSERT_NE(header.substr(0, header.find('\n')).find(c.tags), std::string::npos) << header;

        std::vector<std::string> encode = {"encode", in, "-o", zmx, "--depth", "24", "--quality", "100"};
        encode.insert(encode.end(), c.encode.begin(), c.encode.end());
        CommandResult e = test_Run(test_ZmxBin(), encode);
        ASSERT_EQ(e.exitCode, 0) << e.err;
        std::vector<std::string> back = {"export", zmx, "--y4m", out};
        back.insert(back.end(), c.exportForm.begin(), c.exportForm.end());
        CommandResult x = test_Run(test_ZmxBin(), back);
        ASSERT_EQ(x.exitCode, 0) << x.err;
        std::string outHeader = test_ReadFile(out).substr(0, 200);
        EXPECT_NE(outHeader.substr(0, outHeader.find('\n')).find(c.tags), std::string::npos) << outHeader;

        double psnr = Psnr(out, in);
        EXPECT_GE(psnr, kLeastPsnr);
        std::printf("[ figure ] %s: %.2f dB\n", c.name, psnr);
    }
}
}
