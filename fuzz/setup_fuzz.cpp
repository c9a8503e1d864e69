// A setup file, plain or scrambled, through the reader. The first byte chooses the form: odd
// bytes scramble the rest and sign it, as `zmx setup` writes scrambled files.
#include "fuzz_support.h"
#include "files/file.h"
#include "setup/settings.h"
#include "setup/setup.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    std::vector<uint8_t> text(data + 1, data + size);
    if (data[0] & 1) {
        mis_ScrambleBytes(text.data(), uint32_t(text.size()));
        text.insert(text.end(), kScrambleSignature, kScrambleSignature + 4);
    }
    std::string path = fuzz_WriteFile(".CFG", text.data(), text.size());
    if (path.empty()) return 0;
    fuzz_Run([&] {
        mem_ResetForTest();
        mis_ResetForTest();
        g_setup = SetupSettings{};
        file_Init();
        file_SetErrorsFatal(1);
        mis_Open(path.c_str());
        mis_ReadSections();
    });
    return 0;
}
