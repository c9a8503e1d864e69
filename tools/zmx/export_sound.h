// The sound side of zmx export: each frame's sound as the stream mixes it, written to a WAV as it
// comes (a window at a time, so that a frame of any length needs no more memory than that).
#pragma once

#include "zmx_stream.h"

#include <cstdint>
#include <string>

struct ExportSoundOptions {
    std::string wavPath;   // the PCM WAV to write
    bool mono8 = false;    // 8-bit mono output instead of 16-bit stereo
    int rateShift = 1;     // output rate 44100 >> rate shift
};

// checks the options and opens the WAV; false (with a message on stderr) if it cannot. With no
// WAV path the sound is mixed and thrown away, so that its records meet the player's checks
bool exportSound_Begin(const ExportSoundOptions& options);
// after each decoded frame: its sound, up to floor(T * rate / 120) frames with T the sum of the
// frame intervals so far, into the WAV (or passed over); false when the stream refused it
bool exportSound_AfterFrame(ZmxStream& stream);
// the run stopped: the WAV is left as it was when the export began (empty)
void exportSound_Abandon();
// completes the WAV; false (with a message on stderr) if it cannot
bool exportSound_End();
