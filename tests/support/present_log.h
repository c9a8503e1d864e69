// The pictures of a headless log: the CRC of each picture presented (the picture under the texts
// where texts lie over it), in order, for tests that find them in a reference run.
#pragma once

#include <regex>
#include <string>
#include <vector>

struct TestPicture {
    std::string size;      // WxHxD
    std::string picture;   // the CRC of the picture under the texts
    int line;              // its line in the log
};

inline std::vector<TestPicture> test_Pictures(const std::vector<std::string>& log) {
    static const std::regex form(R"(present \d+ (\d+x\d+x\d+) \w+ crc=([0-9A-F]{8})(?: picture=([0-9A-F]{8}))?)");
    std::vector<TestPicture> out;
    for (size_t i = 0; i < log.size(); ++i) {
        std::smatch m;
        if (std::regex_match(log[i], m, form)) out.push_back({m[1], m[3].matched ? m[3] : m[2], int(i)});
    }
    return out;
}

// the lines that start with prefix
inline std::vector<std::string> test_Starting(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}
