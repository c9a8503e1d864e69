#include "engine_reset.h"

#include "display/display.h"
#include "display/palette.h"
#include "files/file.h"
#include "memory/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "video/anim.h"
#include "video/decode.h"

bool test_ResetReader() {
    plat_Select("headless");
    hl_ResetForTest();
    sys_ResetForTest();
    sys_TimerResetForTest();
    mem_ResetForTest();
    if (!mem_SetupArena()) return false;
    file_ResetForTest();
    file_Init();
    file_SetErrorsFatal(1);
    pal_ResetForTest();
    disp_ResetForTest();
    anim_Decode8ResetForTest();
    anim_ResetForTest();
    return true;
}
