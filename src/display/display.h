// Display output: presents the frame buffer in the window or full-screen.
#pragma once

// leaves full-screen so that the desktop (a dialog, a message box) can be seen
void disp_Suspend();
// returns to the presentation that was suspended
void disp_Resume();
// releases the display device
void disp_Shutdown();
