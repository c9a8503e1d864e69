// The seek bar: the position's bar shows while the pointer moves over the lower part of the
// picture; over the bar a small picture of the file at that place stands above the pointer with
// the time there, taken from the seek index's snapshots (the nearest one before it; marked
// approximate where the index has not reached that part yet); a click on the bar seeks there
// exactly. The wheel seeks 5 s, with Shift it changes the volume.
#pragma once

// the pointer moved (key_PointerAt says where)
void bar_PointerMoved();
// the left button went down there
void bar_Click();
