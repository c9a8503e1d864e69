// The key table and the actions. The first entry whose key matches and whose modifiers are held
// is taken, so a key with Shift is listed before the same key alone; Shift, Ctrl and Alt make no
// difference to a key listed without them.
#include "shell/actions.h"

#include "display/display.h"
#include "shell/bindings.h"
#include "shell/commands.h"
#include "shell/file_list.h"
#include "shell/options.h"
#include "shell/playback.h"
#include "shell/screen_texts.h"
#include "shell/seek_bar.h"
#include "shell/screenshot.h"
#include "shell/speed.h"
#include "shell/volume.h"
#include "sys/system.h"
#include "video/seek.h"

#include <cstdio>

namespace {
constexpr int64_t kSeekShortMs = 5000;    // Left / Right
constexpr int64_t kSeekLongMs = 60000;    // Down / Up

using Action = void (*)();

struct KeyBinding {
    uint8_t code;
    uint8_t mods;      // the modifier bits that must be held (0: any)
    Action action;
};

void act_Leave() { play_Finish(PlayResult::ChooseAnother); }
void act_Restart() { play_Restart(); }
void act_FullScreen() { play_SetPresentation(false, 0); }
void act_Window() {
    disp_ClearWindowGeometry();
    play_SetPresentation(true, 0);
}
void act_ToggleWindow() { play_SetPresentation(!play_Windowed(), play_Scale()); }
template <uint32_t N>
void act_WindowAt() {
    disp_ClearWindowGeometry();
    play_SetPresentation(true, N);
}
void act_Quit() { sys_Exit(); }
void act_QuitForgetting() {
    play_KeepNothing();
    sys_Exit();
}
void act_Home() { play_SeekExact(0); }
// what the JSON socket and the media controls queued
void act_Remote() { cmd_RunRemotes(); }
void act_Pointer() { bar_PointerMoved(); }
void act_Click() { bar_Click(); }
template <int64_t Ms>
void act_Wheel() {
    play_SeekBy(Ms);
}
void act_AbLoop() { play_CycleAbLoop(); }
// the speed changed: its text, and the position's with it
void act_SpeedChanged() {
    txt_ShowSpeed(spd_Get());
    txt_ShowPosition(play_Shown(), kTextBrief);
    play_ShowIfPaused();
}
void act_Slower() {
    spd_Slower();
    act_SpeedChanged();
}
void act_Faster() {
    spd_Faster();
    act_SpeedChanged();
}
void act_NormalSpeed() {
    spd_Set(1.0);
    act_SpeedChanged();
}
void act_Pause() { play_TogglePause(); }
template <int64_t Ms>
void act_Seek() {
    play_SeekBy(Ms);
}
void act_StepForward() { play_StepForward(); }
void act_StepBack() { play_StepBack(); }

void act_NextFile() {
    if (list_CanMove(true)) play_Finish(PlayResult::Next);
}
void act_PreviousFile() {
    if (list_CanMove(false)) play_Finish(PlayResult::Previous);
}

// the volume or the mute changed: its text, and the position's with it
void act_VolumeChanged() {
    txt_ShowVolume();
    txt_ShowPosition(play_Shown(), kTextBrief);
}
void act_VolumeDown() {
    vol_Down();
    act_VolumeChanged();
}
void act_VolumeUp() {
    vol_Up();
    act_VolumeChanged();
}
void act_Mute() {
    vol_ToggleMute();
    act_VolumeChanged();
}

void act_ShowPosition() { txt_ShowPosition(play_Shown(), kTextLong); }

void act_Info() {
    txt_ToggleInfo();
    play_ShowIfPaused();
}

void act_Screenshot() {
    // saved, or why not
    const PlayerOptions& opt = opt_Get();
    txt_ShowStatus(scr_Save(play_Frame(), {opt.screenshotDir, opt.screenshotTemplate, play_Name(),
                                           seek_FrameTimeMs(play_Shown())}),
                   kTextBrief);
    play_ShowIfPaused();
}

void act_Drop() {
    // a name that cannot be played gets its box, and the file goes on
    if (list_CheckName(key_DroppedName(), NameCheck::WhilePlaying))
        play_Finish(PlayResult::Dropped);
    else
        play_ResetClock();
}

constexpr KeyBinding kKeys[] = {
    {kKeyEsc, 0, act_Leave},
    {kKeySpace, 0, act_Restart},
    {kKeyF, 0, act_FullScreen},
    {kKeyW, 0, act_Window},
    {kKeyDoubleClick, 0, act_ToggleWindow},
    {kKey1, 0, act_WindowAt<1>},
    {kKey2, 0, act_WindowAt<2>},
    {kKey3, 0, act_WindowAt<3>},
    {kKey4, 0, act_WindowAt<4>},
    {kKeyQ, kModShift, act_QuitForgetting},
    {kKeyQ, 0, act_Quit},
    {kKeyP, 0, act_Pause},
    {kKeyLeft, 0, act_Seek<-kSeekShortMs>},
    {kKeyRight, 0, act_Seek<kSeekShortMs>},
    {kKeyDown, 0, act_Seek<-kSeekLongMs>},
    {kKeyUp, 0, act_Seek<kSeekLongMs>},
    {kKeyPeriod, kModShift, act_NextFile},      // >
    {kKeyPeriod, 0, act_StepForward},
    {kKeyComma, kModShift, act_PreviousFile},   // <
    {kKeyComma, 0, act_StepBack},
    {kKeyEnter, 0, act_NextFile},
    {kKeyLessGreater, kModShift, act_NextFile},   // the European < > key: > with Shift
    {kKeyLessGreater, 0, act_PreviousFile},
    {kKey9, 0, act_VolumeDown},
    {kKey0, 0, act_VolumeUp},
    {kKeyM, 0, act_Mute},
    {kKeyO, 0, act_ShowPosition},
    {kKeyI, 0, act_Info},
    {kKeyS, 0, act_Screenshot},
    {kKeyDrop, 0, act_Drop},
    {kKeyRemote, 0, act_Remote},
    {kKeyPointer, 0, act_Pointer},
    {kKeyClick, 0, act_Click},
    {kKeyWheelUp, kModShift, act_VolumeUp},
    {kKeyWheelUp, 0, act_Wheel<kSeekShortMs>},
    {kKeyWheelDown, kModShift, act_VolumeDown},
    {kKeyWheelDown, 0, act_Wheel<-kSeekShortMs>},
    {kKeyHome, 0, act_Home},
    {kKeyL, 0, act_AbLoop},
    {kKeyBracketLeft, 0, act_Slower},
    {kKeyBracketRight, 0, act_Faster},
    {kKeyBackspace, 0, act_NormalSpeed},
};
}

void act_OnKey(const KeyEvent& ev) {
    // a key of input.conf does its command instead (an empty one: nothing)
    if (const std::vector<std::string>* command = ev.code ? bind_Find(ev.code, ev.mods) : nullptr) {
        if (!command->empty()) cmd_Run(*command);
        return;
    }
    for (const KeyBinding& k : kKeys)
        if (k.code == ev.code && (ev.mods & k.mods) == k.mods) {
            k.action();
            return;
        }
}

bool act_KeyWaits() {
    // a pointer that moves does not cut a frame's wait short: it is answered after the frame
    for (const KeyBinding& k : kKeys)
        if (k.code != kKeyPointer && key_Queued(k.code)) return true;
    return bind_KeyWaits();
}
