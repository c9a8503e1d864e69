#!/usr/bin/env bash
# The way out: the player asked to end by SIGTERM or by the window manager's close of its window
# (WM_DELETE_WINDOW), full-screen and in a window, with SDL's dummy sound driver and its disk
# driver (a sound thread that sleeps between callbacks and writes a file). The sound device is
# left paused and locked for the end of the process instead of closed, and the window left to the
# X server: the player must still end with exit code 0 and nothing on stderr (no crash, no abort,
# no hang), and the X server must take its window away. Then a message box, which waits inside
# SDL, ended by SIGTERM.
# Usage: exit_test.sh ZMXPLAY ZMX OUT_DIR (ZMX_GUI_CLIP names the clip writer, ZMX_WM_CLOSE the
# program that closes a window as a window manager does)
set -euo pipefail
ZMXPLAY=$(realpath "$1")
OUT=$3
CLIP_WRITER=${ZMX_GUI_CLIP:?ZMX_GUI_CLIP must name the clip writer}
WM_CLOSE=${ZMX_WM_CLOSE:?ZMX_WM_CLOSE must name the window closer}
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(realpath "$OUT")

source "$(dirname "$0")/checks.sh"
"$CLIP_WRITER" "$OUT" >/dev/null
x_session_start "$OUT" || fail "the window manager did not start"

ended_within() {   # SECONDS: sets ENDED to the player's exit code once it has ended, or "running"
    for _ in $(seq $(($1 * 20))); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$APP_PID" 2>/dev/null; then
        kill -KILL "$APP_PID" 2>/dev/null || true
        ENDED=running
        return
    fi
    ENDED=0
    wait "$APP_PID" || ENDED=$?
}

for driver in dummy disk; do
    for mode in fullscreen window; do
        for how in sigterm close; do
            tag=$driver-$mode-$how
            # the player itself is the process asked to end (ended_within kills it when it stays)
            (cd "$OUT" && exec env SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE="$OUT/$tag.raw" \
                "$ZMXPLAY" "--$mode" bars24.zmx) </dev/null >"$OUT/$tag.out" 2>"$OUT/$tag.err" &
            APP_PID=$!
            PIDS+=("$APP_PID")
            WID=$(timeout 10 xdotool search --sync --pid "$APP_PID" 2>/dev/null | head -1 || true)
            if [ -z "$WID" ]; then
                fail "$tag: no window"
                kill "$APP_PID" 2>/dev/null || true
                continue
            fi
            sleep 1   # playing, the sound device running
            if [ "$how" = sigterm ]; then kill -TERM "$APP_PID"; else "$WM_CLOSE" "$WID"; fi
            ended_within 10
            expect "$tag: exit code" 0 "$ENDED"
            # (the disk driver announces itself on stderr)
            expect "$tag: stderr" "" "$(grep -v '^CRITICAL: .*\(SDL disk i/o audio driver\|Writing to file\)' "$OUT/$tag.err" || true)"
            # the server took the window away with the connection
            expect "$tag: window gone" "" "$(xwininfo -id "$WID" 2>/dev/null | grep -o 'Map State: .*' || true)"
        done
    done
done

# A message box waits for the user inside SDL; a termination request ends the player at once all
# the same, with the code the box's own end would give: 1 after a failure (a name that cannot be
# played), else 0 (a file without a frame, after which the player would go on).
mkdir -p "$OUT/nobin"
# a header alone (16 x 16, interval 8, version 34): 28 bytes, little-endian
printf 'xXMZ\034\0\0\0\020\0\0\0\020\0\0\0\0\0\0\0\010\0\0\0\042\0\0\0' >"$OUT/noframe.zmx"
for box in missing noframe; do
    if [ $box = missing ]; then file=nosuch.zmx want=1 text="Can not play file"; else file=noframe.zmx want=0 text="No Frame"; fi
    (cd "$OUT" && exec env PATH="$OUT/nobin" SDL_AUDIODRIVER=dummy "$ZMXPLAY" --window "$file") \
        </dev/null >"$OUT/box-$box.out" 2>"$OUT/box-$box.err" &
    APP_PID=$!
    PIDS+=("$APP_PID")
    for _ in $(seq 200); do grep -q "$text" "$OUT/box-$box.err" 2>/dev/null && break; sleep 0.05; done
    sleep 0.5
    expect "box $box: up and waiting" yes "$(kill -0 "$APP_PID" 2>/dev/null && echo yes || echo no)"
    kill -TERM "$APP_PID" 2>/dev/null || true
    ended_within 5
    expect "box $box: exit code after SIGTERM" "$want" "$ENDED"
done

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
