// Colour forms of YUV pictures (matrix, range, chroma subsampling and siting) and the conversions
// between them and RGB, for the YUV4MPEG2 reader of the encoder and the Y4M output of zmx export.
#pragma once

#include <cstdint>
#include <string>

enum class ColourMatrix { Bt601, Bt709 };
// where a subsampled chroma sample stands among the luma samples it covers
enum class ChromaSiting {
    Centre,    // between them in both directions (420jpeg)
    Left,      // on the left column, between the rows (420mpeg2, and every 4:2:2)
    TopLeft,   // on the top-left luma sample (420paldv)
};

struct YuvForm {
    ColourMatrix matrix = ColourMatrix::Bt601;   // what an untagged stream is taken to use
    bool fullRange = false;                      // 0-255 instead of 16-235 (chroma 16-240)
    bool mono = false;                           // luma only
    uint32_t shiftX = 1, shiftY = 1;             // chroma subsampling: 1 halves that direction
    ChromaSiting siting = ChromaSiting::Centre;
};

// the chroma plane's width or height for a picture side
inline uint32_t colour_ChromaSide(uint32_t side, uint32_t shift) { return (side + (1u << shift) - 1) >> shift; }
// bytes of one picture in the form: the luma plane and both chroma planes
uint64_t colour_PictureBytes(const YuvForm& form, uint32_t width, uint32_t height);
// reads the value of a YUV4MPEG2 C tag ("420jpeg", "444", ...); false for a layout that is not read
bool colour_ParseChromaTag(const std::string& tag, YuvForm& form);
// the C tag value that names the form's layout and siting
const char* colour_ChromaTag(const YuvForm& form);
// reads "601" or "709"; false for anything else
bool colour_ParseMatrix(const std::string& text, ColourMatrix& matrix);
const char* colour_MatrixName(ColourMatrix matrix);
// converts the planes (luma, then the two chroma planes unless mono) into RGB, the chroma
// interpolated bilinearly from where its samples stand
void colour_YuvToRgb(const YuvForm& form, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* rgb);
// converts RGB into planes; subsampled chroma is the weighted mean that the bilinear
// interpolation inverts, refined so that reading the planes back gives the chroma again
void colour_RgbToYuv(const YuvForm& form, uint32_t width, uint32_t height, const uint8_t* rgb, uint8_t* planes);
