// The player's keys: one table from a key (with the modifiers it needs) to the action it starts.
// A key is listed once; the actions are functions of their own.
#pragma once

#include "input/keys.h"

// acts on a key event read after a frame (or while paused); a key the table does not list does nothing
void act_OnKey(const KeyEvent& ev);
// true if a press of a key the table lists waits in the queue (a long wait for a frame ends for it)
bool act_KeyWaits();
