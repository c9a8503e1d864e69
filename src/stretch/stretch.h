// The sound at another speed with its pitch kept: the sound device's stretcher (audio/sound_device.h)
// made with SoundTouch's time-stretch. The player hands it to the engine at start-up.
#pragma once

#include "audio/sound_device.h"

// the stretcher; null where the build has no time-stretch library
const AudioStretcher* stretch_Stretcher();
