// What playback does, told to those who follow it (the JSON socket, the media controls), so that
// playback knows none of them: "file-loaded", "end-file" (reason "eof", "stop", "quit"), "pause",
// "unpause", "seek", "playback-restart".
#pragma once

using PlayEventSink = void (*)(const char* event, const char* reason);
void event_AddSink(PlayEventSink sink);
void event_Emit(const char* event, const char* reason = nullptr);
