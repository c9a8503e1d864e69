// A whole ZMX file played headless as the player's per-file loop plays it: the reader, both
// decoders, the audio ring and its feed, the mixer through the sound device's fill, and the
// display in a window, on virtual time, for a bounded number of frames.
//
// Input: byte 0 the sound settings, byte 1 a platform fault, byte 2 when it strikes (x 4 ms),
// then the file. Frame intervals are cut to at most 3 clock units (every wait reads ahead, and
// the reader moves what it read ahead down at every chunk), so that one input stays short; every
// picture size is played, up to the largest the memory arena takes (the reader refuses larger
// ones at their header); everything else is the file as given.
#include "fuzz_support.h"

#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/sound_device.h"
#include "display/display.h"
#include "display/palette.h"
#include "files/file.h"
#include "setup/settings.h"
#include "input/keys.h"
#include "sys/timer.h"
#include "shell/player.h"
#include "shell/window.h"
#include "video/anim.h"
#include "video/audio_ring.h"
#include "video/chunks.h"
#include "video/decode.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr size_t kOptionBytes = 3;
constexpr size_t kMaxFile = 1 << 20;
constexpr int kMaxSteps = 24;            // frames shown or dropped, and display set-ups
constexpr uint32_t kMaxInterval = 4;     // intervals are taken modulo this: waits stay short
constexpr uint32_t kFrameTag = mem_Tag("zmxb");
constexpr uint32_t kStartupRead = 65536;

// faults a user's machine can throw at the player in the middle of playback
constexpr const char* kFaults[] = {
    nullptr,
    "fault lock_fail",
    "fault surface_lost",
    "fault sound_buffer_lost",
    "fault sound_lock_fail",
    "fault sound_position_fail",
    "deactivate",
    "fault sound_buffer_lost on",
};

MemPtr s_frame;

// the input's bytes, for the walk over its chunks
class FuzzBytes final : public ChunkSource {
public:
    explicit FuzzBytes(const std::vector<uint8_t>& file) : file_(file) {}
    uint32_t readAt(uint64_t offset, void* out, uint32_t count) override {
        if (offset >= file_.size()) return 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(count, file_.size() - offset));
        std::memcpy(out, file_.data() + offset, n);
        return n;
    }

private:
    const std::vector<uint8_t>& file_;
};

// cuts the intervals of the headers the reader will meet
void fuzz_TameHeaders(std::vector<uint8_t>& file) {
    FuzzBytes bytes(file);
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, bytes, file.size(), 0, true);
    WalkedChunk c;
    AnimFault fault;
    while (chunk_Next(*walk, c, fault) == WalkStep::Chunk) {
        if (c.token != kTokenHeader || c.length < kHeaderMinLength) continue;
        uint32_t interval = bytes_Read32(c.head + kHeaderInterval) % kMaxInterval;
        std::memcpy(file.data() + c.offset + kHeaderInterval, &interval, 4);
    }
}

void fuzz_ExitHook() {
    audio_DeviceClose();
    disp_Shutdown();
}

// the main loop's display set-up, always in a window (full-screen modes are large to present)
uint8_t* fuzz_SetUpDisplay(uint32_t depth) {
    audio_Stop();
    disp_SetMode(g_picture.width, g_picture.height, depth, 0, 1);
    anim_SetOutputForm(player_DisplayForm());
    mem_Unlock(&s_frame);
    mem_Resize(&s_frame, g_disp.frameSize);
    mem_Lock(&s_frame);
    uint8_t* frame = static_cast<uint8_t*>(s_frame);
    std::memset(frame, 0, g_disp.frameSize);
    disp_Centre(g_picture.width, g_picture.height);
    anim_ReadAhead(kStartupRead);
    audio_Start();
    anim_ResetClock();
    return frame;
}

void fuzz_Play(const char* path) {
    mem_AllocChunk(&s_frame, 0, 4, kFrameTag, MEM_MUSTSUCCEED);
    mem_Lock(&s_frame);
    anim_Open(path);
    uint8_t* frame = fuzz_SetUpDisplay(anim_Depth() == 24 ? 32 : anim_Depth());
    for (int step = 0; step < kMaxSteps; ++step) {
        AnimResult result = anim_NextFrame(frame);
        if (result == AnimResult::EndOfFile) break;
        if (result == AnimResult::SizeChanged) {
            frame = fuzz_SetUpDisplay(anim_Depth());
            continue;
        }
        anim_ShowFrame(frame);
    }
    audio_Stop();
    anim_Close();
    mem_Free(&s_frame);
}

std::string fuzz_Script(uint8_t fault, uint8_t when) {
    const char* event = kFaults[fault % std::size(kFaults)];
    if (!event) return {};
    std::string at = "time " + std::to_string(4u * when) + " ";
    std::string script = at + event + "\n";
    if (std::strcmp(event, "deactivate") == 0) script += "time " + std::to_string(4u * when + 50) + " activate\n";
    return script;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kOptionBytes || size > kMaxFile + kOptionBytes) return 0;
    std::vector<uint8_t> file(data + kOptionBytes, data + size);
    fuzz_TameHeaders(file);
    std::string path = fuzz_WriteFile(".ZMX", file.data(), file.size());
    if (path.empty()) return 0;
    const uint8_t options = data[0];
    std::string script = fuzz_Script(data[1], data[2]);
    fuzz_Run([&] {
        hl_ResetForTest(script.c_str());
        player_InstallHooks();
        hl_SoundResetForTest();
        sys_WindowResetForTest();
        sys_TimerResetForTest();
        mem_ResetForTest();
        if (!mem_SetupArena()) return;
        file_ResetForTest();
        file_Init();
        file_SetErrorsFatal(1);
        key_Reset();
        pal_ResetForTest();
        disp_ResetForTest();
        anim_AudioResetForTest();
        anim_ResetForTest();
        audio_SoundResetForTest();
        audio_MixerResetForTest();
        audio_DeviceResetForTest();
        g_setup = SetupSettings{};
        g_setup.outputMode = options % 3;
        g_setup.rateShift = (options >> 2) % 3;
        g_setup.sampleWidth = (options >> 4) & 1;
        g_setup.reverseStereo = (options >> 5) & 1;
        s_frame = nullptr;

        g_win.appActive = 1;
        sys_SetExitHook(fuzz_ExitHook);
        disp_Init();
        sys_StartTimer();
        audio_Init();   // the sound start-up without the music, which is not played here
        fuzz_Play(path.c_str());
        sys_Exit();
    });
    return 0;
}
