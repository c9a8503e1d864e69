#!/usr/bin/env bash
# The player's window destroyed from outside (`xdotool windowclose`, as a crashing window manager
# or the end of a desktop session does) and the connection to the X server lost (the server
# killed): the player ends on its own within a few seconds, with a message on stderr and exit
# code 1, never aborting (exit code 134) or staying behind.
# Usage: window_lost_test.sh ZMXPLAY ZMX OUT_DIR (ZMX_GUI_CLIP names the clip writer)
set -euo pipefail
ZMXPLAY=$(realpath "$1")
OUT=$3
CLIP_WRITER=${ZMX_GUI_CLIP:?ZMX_GUI_CLIP must name the clip writer}
rm -rf "$OUT"
mkdir -p "$OUT/nobin"
OUT=$(realpath "$OUT")
printf '#!/bin/sh\nexit 1\n' >"$OUT/nobin/zenity"
chmod +x "$OUT/nobin/zenity"

source "$(dirname "$0")/checks.sh"
"$CLIP_WRITER" "$OUT" >/dev/null

start() {   # NAME: the player on bars8.zmx in the session; sets APP_PID and WID
    (cd "$OUT" && exec timeout -k 5 60 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 SDL_AUDIODRIVER=dummy \
        "$ZMXPLAY" bars8.zmx) </dev/null >"$OUT/$1.out" 2>"$OUT/$1.err" &
    APP_PID=$!
    PIDS+=("$APP_PID")
    WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
    [ -n "$WID" ] || fail "$1: no window"
}

ended_within() {   # SECONDS: sets ENDED to the player's exit code once it has ended, or "running"
    for _ in $(seq $(($1 * 20))); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        ENDED=running
        return
    fi
    ENDED=0
    wait "$APP_PID" || ENDED=$?
}

# ---- the window destroyed, full-screen and in a window ----------------------------------------
x_session_start "$OUT" || fail "the window manager did not start"
for mode in full-screen window; do
    start "destroyed-$mode"
    if [ -n "$WID" ]; then
        sleep 1
        if [ "$mode" = window ]; then
            xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || xdotool windowfocus --sync "$WID"
            xdotool key w
            sleep 1
        fi
        xdotool windowclose "$WID" 2>/dev/null || true
        ended_within 10
        expect "window destroyed ($mode): exit code" 1 "$ENDED"
        expect "window destroyed ($mode): message" "ZMX Player: the window was destroyed from outside" \
            "$(grep -m1 'destroyed from outside' "$OUT/destroyed-$mode.err" || true)"
    fi
done

# ---- the X server gone ------------------------------------------------------------------------
start connection
if [ -n "$WID" ]; then
    sleep 1
    for pid in "${X_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    ended_within 10
    expect "connection lost: exit code" 1 "$ENDED"
    expect "connection lost: message" "ZMX Player: the connection to the window system was lost" \
        "$(grep -m1 'connection to the window system' "$OUT/connection.err" || true)"
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
