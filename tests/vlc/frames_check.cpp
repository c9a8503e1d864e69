// frames_check PNG_DIR RAW [FIRST]: the pictures of RAW (B, G, R, x frames back to back, as VLC
// writes raw RV32) against PNG_DIR/frame-NNNNNN.png of `zmx export --png-dir`, from frame FIRST
// (0 unless given) to the last one. Prints how many frames were equal, or what differs first;
// exit 0 when RAW holds exactly those frames, 1 when not.
#include "raw_frames.h"
#include "run_command.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: frames_check PNG_DIR RAW [FIRST]\n");
        return 2;
    }
    const std::string bytes = test_ReadFile(argv[2]);
    const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    std::string report;
    bool same = vlc_CompareFrames(argv[1], raw, argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0, report);
    std::printf("%s\n", report.c_str());
    return same ? 0 : 1;
}
