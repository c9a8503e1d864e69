#!/usr/bin/env bash
# The JSON socket and the seek bar in a real window under Xvfb (the SDL backend): a client of our
# own (ipc_send) pauses, seeks exactly (the picture on screen and the screenshot-to-file are the
# export's frame), reads the position; a click on the middle of the bar seeks to the middle of the
# file, the wheel 5 s on; quit ends the player and its socket.
# Usage: remote_test.sh ZMXPLAY ZMX OUT_DIR
set -euo pipefail
ZMXPLAY=$1
ZMX=$2
OUT=$3
rm -rf "$OUT"
mkdir -p "$OUT/nobin"
OUT=$(realpath "$OUT")

source "$(dirname "$0")/checks.sh"
x_session_start "$OUT" || fail "the window manager did not start"
IPC_SEND=${ZMX_IPC_SEND:?the path of ipc_send}

"$ZMX" encode pattern:320x240:20 -o "$OUT/clip.zmx" --depth 24 --fps 10 >/dev/null
"$ZMX" export "$OUT/clip.zmx" --png-dir "$OUT/png" >/dev/null
export_frames "$OUT/png"

SOCK="$OUT/sock"
(cd "$OUT" && exec timeout -k 5 60 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 SDL_AUDIODRIVER=dummy \
    "$ZMXPLAY" --window --input-ipc-server="$SOCK" clip.zmx) </dev/null >"$OUT/player.out" 2>"$OUT/player.err" &
APP_PID=$!
PIDS+=("$APP_PID")
WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
[ -n "$WID" ] || fail "no window"
for _ in $(seq 100); do [ -S "$SOCK" ] && break; sleep 0.05; done
ask() { "$IPC_SEND" "$SOCK" "$@"; }
value() { sed -n "s/.*\"data\":\\([^,}]*\\).*/\\1/p"; }   # the data of one answer

expect "pause" '{"data":null,"error":"success","request_id":1}' "$(ask '{"command":["set_property","pause",true],"request_id":1}')"
ask '{"command":["seek",10,"absolute"],"request_id":2}' >/dev/null
expect "time-pos after the seek" "10.0" "$(ask '{"command":["get_property","time-pos"],"request_id":3}' | value)"
ask '{"command":["screenshot-to-file","'"$OUT"'/shot.png"],"request_id":4}' >/dev/null
expect "screenshot-to-file holds frame 100" 100 "$(frame_in "$OUT/shot.png")"
sleep 0.5
import -window "$WID" "$OUT/window.png"
expect "the window shows frame 100" 100 "$(frame_in "$OUT/window.png")"

# the bar: 3/5 of the 320 pixels, centred, at the bottom; its middle is the file's middle
xdotool mousemove --window "$WID" 160 200
sleep 0.3
xdotool mousemove --window "$WID" 160 226
sleep 0.5
import -window "$WID" "$OUT/hover.png"
xdotool click 1
sleep 0.5
pos=$(ask '{"command":["get_property","time-pos"],"request_id":5}' | value)
awk -v p="$pos" 'BEGIN { exit !(p >= 9 && p <= 11) }' && echo "ok: a click on the bar's middle: $pos s" ||
    fail "a click on the bar's middle went to $pos s"
xdotool click 4
sleep 0.5
after=$(ask '{"command":["get_property","time-pos"],"request_id":6}' | value)
awk -v a="$after" -v p="$pos" 'BEGIN { d = a - p; exit !(d > 4.95 && d < 5.05) }' && echo "ok: the wheel: +5 s" ||
    fail "the wheel went from $pos to $after s"

ask '{"command":["quit"],"request_id":7}' >/dev/null || true
rc=0
wait "$APP_PID" || rc=$?
expect "exit code after quit" 0 "$rc"
[ -e "$SOCK" ] && fail "the socket is still there"
[ "$FAILURES" -eq 0 ] || exit 1
echo "remote_test: all passed"
