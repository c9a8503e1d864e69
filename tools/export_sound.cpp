// The sound side of zmx export (to come).
#include "export_sound.h"

#include <cstdio>

bool exportSound_Begin(const ExportSoundOptions&) {
    std::fprintf(stderr, "zmx export: --wav is not built yet\n");
    return false;
}
void exportSound_AfterFrame(uint32_t) {}
bool exportSound_End() { return false; }
