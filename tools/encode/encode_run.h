// The encoder's pipeline: pictures and sound in, a ZMX file out, and the figures that say how
// well the result (decoded by the player's own frame decoders) matches the input.
#pragma once

#include "encode/encode_blocks.h"
#include "encode/encode_colour.h"

#include <cstdint>
#include <functional>
#include <string>

enum class PaletteMode { Scene, File };

struct EncodeOptions {
    std::string input;
    std::string output;
    int depth = 8;                 // 8 or 24
    uint32_t interval = 0;         // 1/120 s per frame, one picture each; 0: from the rate below
    uint32_t rateNum = 0, rateDen = 1;   // the pictures' rate (--fps); 0: the source's, else 15 a second
    std::string wav;               // sound from a WAV file
    double toneHz = 0;             // or a generated tone
    bool stereo = false;
    uint32_t rate = 0;             // 44100, 22050 or 11025; 0: from the WAV's rate (22050 for a tone)
    int quality = 75;              // 0 to 100; 100 keeps every colour the format can carry
    double frameBytes = 0;         // a size target: the bytes a frame takes on average (0: by quality)
    double bitrate = 0;            // or the bits per second of the pictures
    PaletteMode palette = PaletteMode::Scene;
    bool dither = false;
    bool append = false;           // add a section to the end of an existing output file
    uint32_t scaleWidth = 0, scaleHeight = 0;   // the pictures scaled to this size (0: their own)
    bool fit = false;              // a picture larger than the player holds is scaled down to the largest that fits
    bool haveMatrix = false;       // a colour matrix for a YUV4MPEG2 input instead of BT.601
    ColourMatrix matrix = ColourMatrix::Bt601;
    // called after every frame with the frames written and the frames expected (0: unknown)
    std::function<void(uint64_t done, uint64_t total)> onProgress;
    // notes about what was done (a retimed rate, padding), one line each without the program's name
    std::function<void(const std::string&)> onNote;
};

struct EncodeFigures {
    uint32_t sourceWidth = 0, sourceHeight = 0;   // the input's picture size
    uint32_t width = 0, height = 0;               // as coded (padded to multiples of 4)
    int depth = 8;
    uint32_t interval = 0;
    uint64_t frames = 0;
    uint32_t palettes = 0;          // palette chunks written
    uint64_t fileBytes = 0;         // the whole output file
    uint64_t sectionBytes = 0;      // what this run added
    uint64_t frameBytes = 0;        // frame chunk payloads
    uint64_t audioBytes = 0;        // audio chunks, envelopes included
    uint64_t rawBlockBytes = 0;     // the frames stored as raw blocks only
    uint64_t squaredError = 0;      // decoded pictures against the input, over all channels
    uint64_t samples = 0;           // channel values compared
    double worstFramePsnr = 0;
    uint64_t mismatchedFrames = 0;  // frames the player's decoders decode other than the encoder expects
    uint64_t cappedFrames = 0;      // frames coded coarser so that the player's memory holds their chunk
    double seconds = 0;             // wall-clock time of the run
    uint32_t soundRate = 0;         // 0: no sound
    bool soundStereo = false;
    uint64_t soundSamples = 0;      // per channel, as written
    uint32_t sourceRateNum = 0, sourceRateDen = 1;   // the pictures' own rate; 0 when none was known
    uint64_t sourceFrames = 0;      // pictures read
    uint64_t repeatedFrames = 0;    // frames that show the picture before them again, to keep the timing
    uint64_t droppedFrames = 0;     // pictures left out, to keep the timing
    int sections = 0;               // headers written
    BlockCounts blocks;
};

// PSNR in dB of an error over a number of 8-bit values; infinite for no error
double encode_Psnr(uint64_t squaredError, uint64_t samples);
// runs an encode; false with a message when it fails, and then the output is left as it was
bool encode_Run(const EncodeOptions& options, EncodeFigures& figures, std::string& error);
