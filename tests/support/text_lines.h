// A text file's lines, for tests that check a written file line by line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// the lines of a text, without their line breaks; a last line without a break counts too
inline std::vector<std::string> test_Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}
