// The video-file side of zmx convert, on libavformat, libavcodec, libswscale and libswresample:
// a container with one picture stream and at most one sound stream, fed RGB pictures with their
// times and the player's 16-bit stereo sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// the container and the codecs of an output, and how the codecs are set
struct AvTarget {
    std::string format;        // the muxer: "mp4", "mov", "matroska", "webm", "gif"
    std::string videoCodec;    // an encoder's name ("libx264") or a codec's ("h264")
    std::string audioCodec;    // the same; empty or "none": no sound stream
    double crf = -1;           // below 0: the codec's own default (or the format's, see av_Defaults)
    std::string preset;        // empty: the codec's own
    int64_t audioBitrate = 0;  // bits per second; 0: the codec's own
    int threads = 0;           // encoder threads; 0: as many as the codec likes
};

// the time of the pictures: ticks of 1/6000 s, so that 1/120 s (50) and 1 ms (6) are both whole
inline constexpr int kAvTicksPerSecond = 6000;
inline constexpr int kAvTicksPerUnit = kAvTicksPerSecond / 120;

// what the pictures are
struct AvPictures {
    uint32_t width = 0, height = 0;   // every picture's size
    uint32_t interval = 0;            // when every frame lasts one interval (1/120 s); 0: variable
    double meanRate = 0;              // frames a second over the whole output (for the codec's rate control)
    bool sound = false;               // a sound stream is written (when the target has a sound codec)
};

// the container, codecs and settings that an extension stands for ("mp4", "webm", "mkv", "gif",
// "mov", "m4v"); false when there are none
bool av_Defaults(const std::string& extension, AvTarget& target);
// whether the codecs exist, the container takes them and their settings apply to them; false
// with why (a wrong use of the command)
bool av_Check(const AvTarget& target, std::string& error);
// the sound codec's output rate for the player's 22050 Hz (Opus has no 22050: 24000)
uint32_t av_SoundRate(const AvTarget& target);

struct AvWriter;
struct AvWriterDelete { void operator()(AvWriter* w) const; };
using AvWriterPtr = std::unique_ptr<AvWriter, AvWriterDelete>;

// opens the container on path with its streams and writes its header; null with why
AvWriterPtr av_Open(const std::string& path, const AvTarget& target, const AvPictures& pictures, std::string& error);
// one picture (RGB, the size given at open) from start to end ticks (end > start)
bool av_WriteVideo(AvWriter& w, const uint8_t* rgb, int64_t start, int64_t end, std::string& error);
// sound as the player mixes it: 16-bit little-endian stereo at 22050 Hz, bytes a multiple of 4
bool av_WriteSound(AvWriter& w, const uint8_t* pcm, size_t bytes, std::string& error);
// pictures a GIF leaves out because they would be shown for less than 1/50 s
uint64_t av_PicturesLeftOut(const AvWriter& w);
// drains the encoders and writes the container's end
bool av_Finish(AvWriter& w, std::string& error);

// scales an RGB picture smoothly (bicubic) to another size
bool av_ScaleSmooth(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* out, uint32_t outWidth,
                    uint32_t outHeight);
