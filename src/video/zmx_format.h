// ZMX file format: chunk tokens, the chunk and header layout, and the format's limits.
#pragma once

#include "format/bytes.h"

#include <cstdint>

// a four-character token, first character in the most significant byte (stored little-endian,
// so its bytes appear reversed in the file: "ZMXx" is x, X, M, Z)
constexpr uint32_t zmx_Token(const char (&t)[5]) { return bytes_Tag(t); }

inline constexpr uint32_t kTokenHeader = zmx_Token("ZMXx");    // header
inline constexpr uint32_t kTokenPalette = zmx_Token("ZMXp");   // 256-entry palette
inline constexpr uint32_t kTokenMono = zmx_Token("ZMXa");      // audio, one sound record
inline constexpr uint32_t kTokenStereo = zmx_Token("ZMXs");    // audio, two records: left, right
inline constexpr uint32_t kTokenFrame24 = zmx_Token("Z24i");   // frame, 24 bits per pixel
inline constexpr uint32_t kTokenFrame8 = zmx_Token("ZMXi");    // frame, 8 bits per pixel

// chunk envelope: token, then the length of the whole chunk (envelope included)
inline constexpr uint32_t kEnvelopeSize = 8;
inline constexpr uint32_t kEnvelopeToken = 0;
inline constexpr uint32_t kEnvelopeLength = 4;
inline constexpr uint8_t kTokenMark = 'Z';        // the fourth byte of every chunk
inline constexpr uint32_t kTokenMarkOffset = 3;

// header chunk; bytes past the version word are ignored
inline constexpr uint32_t kHeaderWidth = 8;
inline constexpr uint32_t kHeaderHeight = 12;
inline constexpr uint32_t kHeaderExtra = 16;      // kept, given no meaning
inline constexpr uint32_t kHeaderInterval = 20;   // playback-clock units (1/120 s) per frame
inline constexpr uint32_t kHeaderVersion = 24;    // bits 0-30 version, bit 31 set for 24-bit frames
inline constexpr uint32_t kHeaderMinLength = 28;
inline constexpr uint32_t kZmxVersion = 34;
inline constexpr uint32_t kDepthFlag = 0x80000000u;
inline constexpr uint32_t kVersionMask = 0x7FFFFFFFu;

// palette chunk: 256 entries of red, green, blue from offset 8
inline constexpr uint32_t kPaletteOffset = 8;
inline constexpr uint32_t kPaletteBytes = 768;
inline constexpr uint32_t kPaletteMinLength = kPaletteOffset + kPaletteBytes;

// an audio payload holds one or two sound records (format/sound_record.h)

// pictures are cut into 4x4 blocks
inline constexpr uint32_t kBlockSize = 4;
inline constexpr uint32_t kPlaybackRate = 120;    // playback-clock units per second
