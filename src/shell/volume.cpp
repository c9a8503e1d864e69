// The player's volume: a percentage and a mute, turned into the sound output's volume.
#include "shell/volume.h"

#include "audio/sound_device.h"
#include "shell/options.h"

#include <algorithm>

namespace {
constexpr uint32_t kFullOutput = 256;   // the sound output's volume at 100 %

struct Volume {
    uint32_t volume;   // 0 to 100
    bool muted;
} s_vol;

// the output volume that the volume and mute give
void vol_Apply() { audio_SetOutputVolume(s_vol.muted ? 0 : s_vol.volume * kFullOutput / kOptMaxVolume); }
}

void vol_Init(uint32_t volume, bool muted) {
    s_vol = {volume, muted};
    vol_Apply();
}

void vol_Down() {
    s_vol.volume = s_vol.volume >= kOptVolumeStep ? s_vol.volume - kOptVolumeStep : 0;
    s_vol.muted = false;
    vol_Apply();
}

void vol_Up() {
    s_vol.volume = std::min(kOptMaxVolume, s_vol.volume + kOptVolumeStep);
    s_vol.muted = false;
    vol_Apply();
}

void vol_ToggleMute() {
    s_vol.muted = !s_vol.muted;
    vol_Apply();
}

void vol_Set(uint32_t volume) {
    s_vol.volume = std::min(kOptMaxVolume, volume);
    vol_Apply();
}

void vol_SetMute(bool muted) {
    s_vol.muted = muted;
    vol_Apply();
}

uint32_t vol_Volume() { return s_vol.volume; }
bool vol_Muted() { return s_vol.muted; }
