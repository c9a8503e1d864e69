// The sound side of zmx export: the mixer driven by the export timing rule, written to a WAV.
#pragma once

#include <cstdint>
#include <string>

struct ExportSoundOptions {
    std::string wavPath;   // the PCM WAV to write
    bool mono8 = false;    // 8-bit mono output instead of 16-bit stereo
    int rateShift = 1;     // output rate 44100 >> rate shift
};

// starts the mixer as after audio_Init; false (with a message on stderr) if it cannot
// sets the mixer up as the sound device leaves it; with no WAV path the sound is mixed and
// thrown away, so that its records meet the player's checks (a record the mixer refuses ends the
// program with the player's message)
bool exportSound_Begin(const ExportSoundOptions& options);
// after each decoded frame: feeds the pending audio, then mixes up to floor(T * rate / 120) frames,
// T being the sum of the frame intervals so far
void exportSound_AfterFrame(uint32_t intervalUnits);
// writes the WAV; false (with a message on stderr) if it cannot
bool exportSound_End();
// leaves the WAV unwritten (an earlier file of its name as it was)
void exportSound_Abandon();
