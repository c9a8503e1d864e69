// Display output. Until a display exists these do nothing.
#include "display/display.h"

void disp_Suspend() {}
void disp_Resume() {}
void disp_Shutdown() {}
