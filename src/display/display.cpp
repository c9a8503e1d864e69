// Display output. The presentation itself is still to come: these only keep the state record.
#include "display/display.h"

DisplayState g_disp;

void disp_Init() {}
void disp_SetMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void disp_Centre() {}
void disp_SetPalette(const uint8_t*) {}
void disp_Blit(const uint8_t*) {}
void disp_Flip() {}
void disp_Restore() {}
void disp_Refresh() {}
void disp_Suspend() {}
void disp_Resume() {}
void disp_Activate() {}
void disp_Deactivate() {}
void disp_Shutdown() {}
void disp_ResetForTest() { g_disp = DisplayState{}; }
