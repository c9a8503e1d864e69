// Frame decoders: 4x4-block frames into the frame buffer, each frame building on the last.
//
// Both decoders read the stream strictly within the span: a stream that ends before its blocks do
// paints every block it holds completely and leaves the block it ends in, and every block after
// it, as they were. Widths and heights are taken in whole blocks (rounded down), so nothing is
// written outside width x height pixels. What a decoder carries from frame to frame (its "last
// kind") lives in a state record that the stream's owner holds: the reader keeps it from frame to
// frame and from file to file, and any number of streams decode at once, each with its own.
#pragma once

#include <cstdint>
#include <span>

// what the decoders of one stream carry from a frame to the next: the kind of the last
// colour-bearing block (four-colour at the start), one for each depth
struct AnimDecoderState {
    uint8_t lastKind8 = 0;
    uint8_t lastKind24 = 0;
};

// decodes one 8-bit frame (one palette index per pixel); 255 is written as the substitute
void anim_DecodeFrame8(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                       uint32_t height, uint8_t substitute);
// one colour field of a 15- or 16-bit pixel
struct DecodeField {
    uint8_t shift;   // bit position of the lowest bit
    uint8_t bits;    // number of bits
};

// the pixel form a 24-bit frame is written in; the frame buffer holds width x height pixels of
// it, rows back to back (4 bytes per pixel at 32, 3 at 24 to 31, 2 at 15 and 16)
struct DecodeForm {
    uint32_t depth;                   // bits per pixel: 32, 24 to 31, 15 or 16; below 15 nothing is decoded
    DecodeField red{}, green{}, blue{};   // the fields at 15 and 16 bits (ignored above)
    // at 32 bits: the picture of the 24-bit form in a 32-bit frame buffer (four- and two-colour
    // pixels of a colour without red keep what is there, as the 24-bit form keeps them)
    bool screen24 = false;
};

// decodes one 24-bit frame in the given output form; at a depth below 15 the frame is not
// decoded (it would not fit a buffer of one byte per pixel). The colour cache lasts one frame.
void anim_DecodeFrame24(AnimDecoderState& state, std::span<const uint8_t> stream, uint8_t* frame, uint32_t width,
                        uint32_t height, const DecodeForm& form);
// The forms of the code that paints the blocks, which give the same pixels: plain C++ (every
// processor), and on x86 SSE2 vectors and AVX2 ones. Both decoders use the fastest form the
// processor has, chosen once; ZMX_PLAIN_KERNELS set in the environment keeps them on the plain
// one, ZMX_PLAIN_SSE2 on SSE2.
enum class AnimPaint : uint8_t { Plain, Sse2, Avx2 };
// the form in use
AnimPaint anim_DecodePaint();
// picks the form for both decoders; false, with nothing changed, when the processor lacks it
bool anim_DecodeUsePaintForTest(AnimPaint paint);
