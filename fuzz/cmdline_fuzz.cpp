// The command-line text through the parser, as the program would see it.
#include "fuzz_support.h"
#include "shell/cmdline.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Parses each input of 1 to 4096 bytes as one command line from reset state, then checks the
// resulting file names' lengths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    fuzz_Run([&] {
        cmd_ResetForTest();
        for (uint32_t i = 0; i < kCmdMaxFiles; ++i) cmd_SetDefaultExtension(i, ".ZMX");
        cmd_SetText(text.data(), uint32_t(size - 1));
        cmd_Parse();
        // The longest name allowed is kCmdEntrySize - 1 characters, leaving room for the
        // terminator; the trap turns a longer one into a crash the fuzzer reports.
        for (uint32_t i = 0; i < cmd_FileCount(); ++i)
            if (std::strlen(cmd_FileName(i)) >= kCmdEntrySize) __builtin_trap();
    });
    return 0;
}
