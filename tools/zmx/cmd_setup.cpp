// zmx setup: writes, reads, scrambles and descrambles the player's setup files.
#include "files/file.h"
#include "files/output.h"
#include "memory/memory.h"
#include "setup/settings.h"
#include "setup/setup.h"
#include "zmx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
int setup_Usage(const std::string& problem) { return zmx_WrongUse("setup", problem); }

// Replaces whatever bytes held. An empty file still counts as read and gives an empty vector; on
// false a message is already printed, so callers just return.
bool setup_ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    if (!zmx_CanRead(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zmx: %s: cannot be read\n", zmx_Quoted(path).c_str());
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// the file is replaced whole once written (a link under the name is replaced, not written
// through); an input is never written
bool setup_WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    Output out;
    // The chain stops at the first step that fails, so out_Abandon runs after a failed open, write
    // or finish alike, and out.message is read only on that path.
    if (out_Open(out, path) && out_Write(out, bytes.data(), bytes.size()) && out_Finish(out)) return true;
    out_Abandon(out);
    std::fprintf(stderr, "zmx setup: %s\n", zmx_Quoted(out.message).c_str());
    return false;
}

// The size test comes first because the pointer arithmetic would otherwise start before the
// buffer; a file under four bytes counts as not scrambled.
bool setup_IsSigned(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data() + bytes.size() - 4, kScrambleSignature, 4) == 0;
}

void setup_Scramble(std::vector<uint8_t>& bytes) {
    mis_ScrambleBytes(bytes.data(), uint32_t(bytes.size()));
    // The signature goes on after the scrambling, so it stays in plain bytes at the very end where
    // setup_IsSigned looks for it. A 100-byte text becomes a 104-byte file.
    bytes.insert(bytes.end(), kScrambleSignature, kScrambleSignature + 4);
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The whole text must
// be a number, and value is left alone on failure. Empty text needs its own test, since strtol
// stops at once on the terminator and *end alone would accept it as 0.
bool setup_Number(const char* text, int32_t& value) {
    char* end;
    long v = std::strtol(text, &end, 0);
    if (*text == '\0' || *end != '\0') return false;
    value = int32_t(v);
    return true;
}

int setup_Write(int argc, char** argv) {
    if (argc < 1) return setup_Usage("write needs OUT");
    SetupSettings s;
    std::string mili = "ZMX Player";
    bool scramble = false;
    // Each option is tied to the address of its setting, so a parsed number lands directly in s;
    // an option not given leaves the default of SetupSettings.
    struct Field {
        const char* option;
        int32_t* value;
    } fields[] = {
        {"--page-flip", &s.pageFlip},       {"--output-mode", &s.outputMode},
        {"--rate-shift", &s.rateShift},     {"--sample-width", &s.sampleWidth},
        {"--reverse-stereo", &s.reverseStereo},
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scramble") == 0) {
            scramble = true;
            continue;
        }
        // As the last argument, --mili has no value and falls through to the table, which doesn't
        // list it, so it ends as wrong use.
        if (std::strcmp(argv[i], "--mili") == 0 && i + 1 < argc) {
            mili = argv[++i];
            continue;
        }
        bool known = false;
        for (Field& f : fields)
            if (std::strcmp(argv[i], f.option) == 0) {
                // i moves on only when a value follows, which decides what the message below
                // names: "--rate-shift x" reports x, while a trailing "--rate-shift" reports the
                // option itself.
                known = i + 1 < argc && setup_Number(argv[++i], *f.value);
                break;
            }
        if (!known) return setup_Usage(std::string("bad option or value: ") + argv[i]);
    }
    // The text is written as one line of its own under [MILI], so a line end in it would add lines
    // to the file, and ';' is what starts the comments there.
    if (mili.size() > kSetupTextLimit || mili.find_first_of(";\r\n") != std::string::npos) {
        return setup_Usage("--mili takes up to " + std::to_string(kSetupTextLimit) +
                           " characters without ';' or line ends");
    }
    std::string text = "; ZMX Player setup\r\n"
                       "[SYST]\r\n" +
                       std::to_string(s.pageFlip) + "\t; page flipping in full-screen (1 on, 0 off)\r\n"
                       "0\r\n0\r\n0\r\n"
                       "[MILI]\r\n" +
                       mili + "\r\n"
                       "[SOUN]\r\n" +
                       std::to_string(s.outputMode) + "\t; output mode (0 none, 1 primary, 2 secondary)\r\n" +
                       std::to_string(s.rateShift) + "\t; rate shift (44100 Hz >> N)\r\n" +
                       std::to_string(s.sampleWidth) + "\t; sample width (1 16-bit stereo, 0 8-bit mono)\r\n" +
                       std::to_string(s.reverseStereo) + "\t; reverse stereo\r\n"
                       "[FINI]\r\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (scramble) setup_Scramble(bytes);
    return setup_WriteFile(argv[0], bytes) ? 0 : 1;
}

// reads the file with the player's own reader; a syntax error ends the tool with its message
int setup_Show(int argc, char** argv) {
    if (argc != 1) return setup_Usage("show needs one FILE");
    if (!zmx_CanRead(argv[0])) return kExitFailed;
    if (!mem_SetupArena()) {
        std::fprintf(stderr, "zmx setup: no memory\n");
        return 1;
    }
    mis_ResetSettings();
    file_Init();
    // Set before the file is opened, so that the printing below is reached only after a read
    // without a fatal error.
    file_SetErrorsFatal(1);
    mis_Open(argv[0]);
    mis_ReadSections();
    std::printf("page-flip %d\noutput-mode %d\nrate-shift %d\nsample-width %d\nreverse-stereo %d\nmili \"%s\"\n",
                g_setup.pageFlip, g_setup.outputMode, g_setup.rateShift, g_setup.sampleWidth,
                g_setup.reverseStereo, zmx_Quoted(mis_MiliText()).c_str());
    mem_ReleaseArena();
    return 0;
}

int setup_Convert(int argc, char** argv, bool scramble) {
    if (argc != 2) return setup_Usage(std::string(scramble ? "scramble" : "descramble") + " needs IN and OUT");
    std::vector<uint8_t> bytes;
    if (!setup_ReadFile(argv[0], bytes)) return 1;
    // Registered before setup_WriteFile opens the output, so that IN is known as an input by then.
    out_NoteInput(argv[0]);
    // One test covers both directions: scrambling needs an unsigned input, descrambling a signed
    // one.
    if (setup_IsSigned(bytes) == scramble) {
        std::fprintf(stderr, "zmx setup: %s is %s scrambled\n", zmx_Quoted(argv[0]).c_str(), scramble ? "already" : "not");
        return 1;
    }
    if (scramble) {
        setup_Scramble(bytes);
    } else {
        // The signature was never scrambled, so it is cut off before the bytes are turned back.
        // The check above guarantees at least four bytes, so the subtraction can't wrap.
        bytes.resize(bytes.size() - 4);
        mis_DescrambleBytes(bytes.data(), uint32_t(bytes.size()));
    }
    return setup_WriteFile(argv[1], bytes) ? 0 : 1;
}
}

// The actions get argv moved past the verb, so their first operand is argv[0], not argv[1].
int zmx_CmdSetup(int argc, char** argv) {
    if (argc < 2) return setup_Usage("no action (write, show, scramble or descramble)");
    const char* verb = argv[1];
    if (std::strcmp(verb, "write") == 0) return setup_Write(argc - 2, argv + 2);
    if (std::strcmp(verb, "show") == 0) return setup_Show(argc - 2, argv + 2);
    if (std::strcmp(verb, "scramble") == 0) return setup_Convert(argc - 2, argv + 2, true);
    if (std::strcmp(verb, "descramble") == 0) return setup_Convert(argc - 2, argv + 2, false);
    return setup_Usage(std::string("no action '") + verb + "'");
}
