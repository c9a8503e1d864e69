/* zmx-frames FILE: one line per frame of a ZMX file, "NUMBER WIDTHxHEIGHT CRC32", the CRC-32 of
 * the frame's pixels as blue, green, red and a fourth byte of 0, row by row (8-bit frames through
 * their palette, as the player shows them). Build it against an installed libzmx:
 *
 *     cc zmx-frames.c $(pkg-config --cflags --libs zmx zlib) -o zmx-frames
 */
#include <zmx/zmx.h>
#include <zlib.h>

#include <inttypes.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zmx-frames FILE\n");
        return 2;
    }
    zmx_context *ctx;
    int status = zmx_open_file(&ctx, argv[1], NULL);
    zmx_frame frame;
    while (status == ZMX_OK && (status = zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &frame)) == ZMX_OK) {
        uLong crc = crc32(0, Z_NULL, 0);
        for (uint32_t y = 0; y < frame.height; ++y)
            crc = crc32(crc, frame.pixels + y * frame.stride, (uInt)(frame.width * 4));
        printf("%" PRIu64 " %" PRIu32 "x%" PRIu32 " %08lx\n", frame.number, frame.width, frame.height, crc);
    }
    if (status != ZMX_END) {
        fprintf(stderr, "zmx-frames: %s: %s\n", argv[1], ctx ? zmx_error_text(ctx) : zmx_status_text(status));
        zmx_close(ctx);
        return 1;
    }
    zmx_close(ctx);
    return 0;
}
