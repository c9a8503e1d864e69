// The main window of the player: its class, its creation and its handler. The pump and the
// window state the engine reads are in the ground layer (sys/pump.h).
#pragma once

#include "platform/plat_messages.h"
#include "platform/plat_window.h"
#include "sys/pump.h"

#include <cstdint>

inline constexpr const char* kWindowClass = "ZVGAMECLASS";
inline constexpr int32_t kClientWidth = 640;
inline constexpr int32_t kClientHeight = 480;

// registers the main window's class; the result is left to show up at creation
void win_RegisterClass();
// creates the 640 x 480 window centred on the desktop and shows it; false if it cannot be made
bool win_CreateWindow(PlatShow show);
// the handler of the main window: one message, its result
int32_t win_WindowProc(const PlatMsg& msg);
