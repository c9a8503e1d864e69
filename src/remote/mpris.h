// The desktop's media controls: org.mpris.MediaPlayer2.zmxplay on the session bus, with the
// Player interface. Without a session bus the player starts without it, silently.
#pragma once

// owns the name on the session bus (asynchronously) and hands the player its routines
void mpris_Start();
