// zmxplay: the ZMX video player.
#include "files/output.h"
#include "picture/picture.h"
#include "shell/player.h"
#include "shell/screenshot.h"
#ifdef ZMX_HAVE_STRETCH
#include "stretch/stretch.h"
#endif
#ifdef ZMX_HAVE_REMOTE
#include "remote/ipc.h"
#include "shell/commands.h"
#include "shell/options.h"
#endif
#ifdef ZMX_HAVE_MPRIS
#include "remote/mpris.h"
#endif

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
    // the engine's memory is its own arena, but the backends' buffers come from the heap: memory the
    // machine will not give ends the player with a message and exit code 1, never with an abort
    // what is printed (--help, --version) is part of the result: standard output that cannot be
    // written is a failure
    out_CheckStdoutAtExit("zmxplay");
    try {
        // screenshots are written as PNG by the picture library, which the engine does not link
        scr_SetEncoder([](const PictureForm& form, const uint8_t* pixels, uint32_t width, uint32_t height) {
            std::vector<uint8_t> rgb(size_t(width) * height * 3);
            pic_ToRgb(form, pixels, width, height, size_t(width) * form.bytesPerPixel, rgb.data());
            return pic_EncodePng(width, height, rgb.data(), PngSpace::Srgb);
        });
#ifdef ZMX_HAVE_STRETCH
        // the sound at another speed keeps its pitch through the time-stretch library
        audio_SetStretcher(stretch_Stretcher());
#endif
#ifdef ZMX_HAVE_REMOTE
        // the JSON socket and the media controls, once the options are read and the window is up
        cmd_SetStarter([] {
            if (!opt_Get().ipcServer.empty()) ipc_Start(opt_Get().ipcServer);
#ifdef ZMX_HAVE_MPRIS
            mpris_Start();
#endif
        });
#endif
        return player_EntryPoint(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("ZMX Player: not enough memory\n", stderr);
        return 1;
    }
}
