// The per-file loop: a frame, then at most one key, until a key or the file's end finishes it.
#include "shell/player.h"

#include "audio/sound_device.h"
#include "files/file.h"
#include "input/keys.h"
#include "shell/actions.h"
#include "shell/playback.h"
#include "sys/pump.h"
#include "sys/timer.h"
#include "video/anim.h"

namespace {
constexpr uint32_t kSoundStartWait = 3 * 120;   // the longest hold of the clock for a new sound device

struct FileLoop {
    PlayResult last = PlayResult::ChooseAnother;   // how the file before ended
} s_loop;

// A new sound device may take a while before it plays at its pace (a sound server sets its
// stream up): meanwhile its play position stands still, and pictures shown on would run ahead of
// their sound, whose records pile up unplayed until they are dropped. The picture is not kept
// waiting for it: after a frame is shown, the clock that paces the next ones is held until the
// device plays (for 3 s at the most, or until a key that acts), and starts afresh from there.
void player_HoldClockForSound() {
    if (audio_DeviceStarted()) return;
    const uint32_t from = sys_ReadClock();
    while (!audio_DeviceStarted() && sys_ReadClock() - from < kSoundStartWait && !act_KeyWaits()) {
        sys_PumpMessages();
        sys_Idle();
    }
    anim_ResetClock();
}
}

PlayResult player_PlayFile(const char* name) {
    if (!file_Exists(name)) return s_loop.last = PlayResult::Missing;
    play_Open(name, s_loop.last == PlayResult::PlayAgain);
    while (!play_Finished()) {
        const PlayStep step = play_Advance();
        if (step == PlayStep::Finished) continue;
        if (step == PlayStep::Shown) player_HoldClockForSound();
        KeyEvent ev;
        if (key_Read(&ev)) act_OnKey(ev);
    }
    return s_loop.last = play_Close();
}
