// The web backend: the player in a browser tab, built with emscripten. The page's side (canvas,
// AudioWorklet, keyboard and pointer events, file picking and downloads) is web_host.js, which the
// facilities here call through the functions declared below; the program waits by sleeping
// through Asyncify, so the tab stays live between the player's waits.
#pragma once

#include <cstdint>

extern "C" {
// ---- web_host.js: what the page does for the backend ----
double zmxweb_now();                                     // performance.now(), in milliseconds
void zmxweb_sleep(uint32_t ms);                          // yields to the browser for ms (Asyncify)
// the next event the page took (0 when none): 1 key down, 2 key up (a = set-1 scan code, b =
// kWebKey* flags), 3 character (a), 4 double click, 5 a file dropped (text: its name in the file
// system), 6 close
int zmxweb_next_event(int32_t* a, int32_t* b, char* text, int32_t size);
// shows width x height RGBA pixels; fullScreen: the picture fills the page's stage (and the
// browser's full screen where it may be had) by whole steps, else it stands 1:1
void zmxweb_present(const uint8_t* rgba, int32_t width, int32_t height, int32_t fullScreen);
void zmxweb_caption(const char* text);
void zmxweb_cursor(int32_t shown);
// a box with an OK button; returns once it was pressed (Asyncify)
void zmxweb_message_box(const char* caption, const char* text);
// asks the page for a file: 1 and its name in the file system (within size), 0 when cancelled
int zmxweb_open_file(const char* description, const char* pattern, char* name, int32_t size);
// a file the player put in place (a screenshot): a picture becomes a download of the browser
void zmxweb_placed(const char* path);
// the sound output: an AudioWorklet playing a copy of the audible ring at the ring's own rate
int zmxweb_sound_open();                                 // 1 when there is one (Asyncify)
void zmxweb_sound_ring(uint32_t bytes, uint32_t rate, uint32_t channels, uint32_t bits);
void zmxweb_sound_write(uint32_t offset, const uint8_t* bytes, uint32_t count);
// plays the ring from the byte offset given; the audio clock (seconds) at which its first frame plays
double zmxweb_sound_start(uint32_t from);
double zmxweb_sound_clock();                             // the output's clock, in seconds
void zmxweb_sound_stop();
}

inline constexpr int32_t kWebKeyExtended = 1, kWebKeyAlt = 2, kWebKeyRepeat = 4;

// milliseconds since the page started
inline uint64_t web_NowMs() { return uint64_t(zmxweb_now()); }
// runs the frame timer's ticks that have fallen due
void web_TimerCatchUp();
// takes the page's events into the message queue
void web_TakeEvents();
// the main window's client area (0 x 0 without a window)
void web_ClientSize(int32_t* w, int32_t* h);
