// Where the encoder's pictures come from: a folder of PNG frames, a YUV4MPEG2 stream (a file or
// standard input), the generated test pattern or a section of the demo. Every source gives RGB
// pictures of one size.
#pragma once

#include "encode/encode_colour.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct SoundTrack;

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
    // the source's own sound (a video file's), from its first picture on, at rate (0: the lowest of
    // 11025, 22050 and 44100 Hz not below its own), stereo or mixed down to mono; false with error
    // empty when it has none
    virtual bool Sound(uint32_t rate, bool stereo, SoundTrack& track, std::string& error) {
        (void)rate, (void)stereo, (void)track, (void)error;
        return false;
    }

    uint32_t width = 0, height = 0;
    uint32_t rateNum = 0, rateDen = 1;   // the source's own frame rate as a fraction; 0 when it has none
    bool generated = false;              // drawn for the output's interval, so never retimed
    uint64_t count = 0;                  // pictures to come, when known beforehand (0: unknown)
    YuvForm form;                        // the colour form of a YUV4MPEG2 stream
};

// what the command line says about the input beyond its name
struct SourceHints {
    uint32_t interval = 8;       // the output's frame interval: generated pictures follow it
    bool haveMatrix = false;     // a colour matrix given for a YUV4MPEG2 stream
    ColourMatrix matrix = ColourMatrix::Bt601;
    int demoSection = 0;         // which section of the demo ("demo:" inputs): 0 or 1
};

// opens INPUT: "pattern:WxH:SECONDS", "demo:[WxH:SECONDS]", "-" (YUV4MPEG2 on standard input), a
// folder of PNG files, a YUV4MPEG2 file, or (built with libavformat) any video file it reads
std::unique_ptr<FrameSource> source_Open(const std::string& input, const SourceHints& hints, std::string& error);
// false, with why, for a generated input ("pattern:...", "demo:...") whose form is wrong: a
// command line that makes no sense; true for every other input
bool source_GeneratedFormIsRight(const std::string& input, std::string& why);
// a YUV4MPEG2 stream read from an open file (taken over, closed by the source)
std::unique_ptr<FrameSource> source_OpenY4m(FILE* file, bool rewindable, const std::string& name,
                                            const SourceHints& hints, std::string& error);
// whether INPUT is a video file, for libavformat: a regular file that does not start as a
// YUV4MPEG2 stream (the inputs of other kinds are none)
bool source_IsVideoFile(const std::string& input);
#ifdef ZMX_HAVE_LIBAV
// a video file that libavformat reads (MP4, Matroska, WebM, AVI, GIF, ...): its main picture stream
// as RGB (the colour matrix and range the stream is tagged with, BT.601 when untagged or with
// hints.haveMatrix the one given) and its main sound stream
std::unique_ptr<FrameSource> source_OpenAv(const std::string& path, const SourceHints& hints, std::string& error);
#endif
// reads one PNG file as RGB
bool source_ReadPng(const std::string& path, Picture& picture, std::string& error);
