// zmx-av, the zmx of the video files, run in zmx's place for the commands that need libav*.
#include "zmx.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char* kHelperName = "zmx-av";
#ifdef ZMX_AV_HELPER
constexpr const char* kHelperFromBin = ZMX_AV_HELPER;   // where it is installed, from zmx's folder
#endif

// the folder this program was started from
std::string helper_OwnFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : ".";
}
}

int zmx_RunAvHelper(int argc, char** argv) {
    const std::string folder = helper_OwnFolder();
    // beside zmx (the build tree), then where it is installed
    std::vector<std::string> places{folder + "/" + kHelperName};
#ifdef ZMX_AV_HELPER
    places.push_back(folder + "/" + kHelperFromBin + "/" + kHelperName);
#endif
    std::vector<char*> args{const_cast<char*>("zmx")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    int error = ENOENT;
    for (const std::string& place : places) {
        if (access(place.c_str(), X_OK) != 0) continue;
        execv(place.c_str(), args.data());
        error = errno;
    }
    std::fprintf(stderr, "zmx %s: needs %s (zmx with libavformat), which cannot be run: %s\n", argc > 0 ? argv[0] : "",
                 kHelperName, zmx_Reason(error).c_str());
    return kExitFailed;
}
