// ZMX writer of the encoder: chunks go to a temporary file that replaces the output only when
// the whole video has been written, so a failed or interrupted encode never leaves a broken file
// (the outputs module's way).
#pragma once

#include "files/output.h"
#include "video/zmx_format.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

struct ZmxHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t interval = 8;   // playback-clock units (1/120 s) per frame
    bool depth24 = false;
};

struct ZmxOut {
    std::string path;       // the file that is replaced on success
    Output out;             // where the chunks go meanwhile: its bytes so far (appended-to content
                            // included), and its first failure, which finishing reports
};

// what an existing file ends with, for appending to it
struct ZmxTail {
    ZmxHeader lastHeader;
    uint32_t chunks = 0;
};

// opens a temporary file beside path (never one of the inputs noted); false with a message in
// error when it cannot
bool zmxOut_Open(ZmxOut& out, const std::string& path, std::string& error);
// checks the chunk structure of an existing ZMX file and copies it into the temporary file
bool zmxOut_CopyExisting(ZmxOut& out, ZmxTail& tail, std::string& error);
// appends one chunk: envelope, then the payload pieces back to back
void zmxOut_Chunk(ZmxOut& out, uint32_t token, std::span<const uint8_t> payload,
                  std::span<const uint8_t> more = {});
void zmxOut_Header(ZmxOut& out, const ZmxHeader& header);
void zmxOut_Palette(ZmxOut& out, const uint8_t (&palette)[768]);
// flushes, closes and renames the temporary file over the output; false with a message otherwise
bool zmxOut_Finish(ZmxOut& out, std::string& error);
// closes and deletes the temporary file
void zmxOut_Abandon(ZmxOut& out);
