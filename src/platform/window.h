// Window facility: class registration, the main window, its sizes, caption and cursor.
#pragma once

struct PlatWindow {
    // filled by the module that uses this facility
    int reserved;
};
