// Where the encoder's pictures come from: a folder of PNG frames, a YUV4MPEG2 stream (a file or
// standard input) or the generated test pattern. Every source gives RGB pictures of one size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // red, green, blue per pixel, rows top to bottom
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // the next picture; false at the end (error empty) or on a failure (error set)
    virtual bool Next(Picture& picture, std::string& error) = 0;
    // starts again from the first picture (for a second pass)
    virtual bool Rewind(std::string& error) = 0;
    // called before the first picture when Rewind will be needed
    virtual void KeepForRewind() {}

    uint32_t width = 0, height = 0;
    double fps = 0;   // the source's own frame rate, 0 when it has none
};

// opens INPUT: "pattern:WxH:SECONDS", "-" (YUV4MPEG2 on standard input), a .y4m file or a folder
// of PNG files; interval is the output's frame interval (the pattern's timing follows it)
std::unique_ptr<FrameSource> source_Open(const std::string& input, uint32_t interval, std::string& error);
// a YUV4MPEG2 stream read from an open file (taken over, closed by the source)
std::unique_ptr<FrameSource> source_OpenY4m(FILE* file, bool rewindable, const std::string& name, std::string& error);
// reads one PNG file as RGB
bool source_ReadPng(const std::string& path, Picture& picture, std::string& error);
