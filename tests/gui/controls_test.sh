#!/usr/bin/env bash
# The player's controls in a real window under Xvfb: --version and a missing name end at once
# with their exit codes (the missing name after its box); P holds the window's picture, with the
# texts over it drawn by the backend and gone when their time is up; Right
# while paused moves it 5 s on (the frame found by comparing the window with `zmx export`'s PNGs);
# a resized window shows the picture scaled by whole steps with black margins.
# Usage: controls_test.sh ZMXPLAY ZMX OUT_DIR
set -euo pipefail
ZMXPLAY=$1
ZMX=$2
OUT=$3
rm -rf "$OUT"
mkdir -p "$OUT/nobin" "$OUT/png"

source "$(dirname "$0")/checks.sh"

# ---- X server and window manager ------------------------------------------------------------
x_session_start "$OUT" || fail "the window manager did not start"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ---- --version and a name that cannot be played ---------------------------------------------
start=$(now_ms)
rc=0
version=$(timeout -k 2 5 "$ZMXPLAY" --version 2>"$OUT/version.err") || rc=$?
took=$(($(now_ms) - start))
expect "--version prints the version" "ZMX Player 3.50.00" "$version"
expect "--version exit code" 0 "$rc"
[ "$took" -lt 2000 ] || fail "--version took $took ms"

# the box comes up at once; dismissed, the player ends with 1 and nothing else
(cd "$OUT" && exec timeout -k 5 20 env PATH="$OUT/nobin" SDL_AUDIODRIVER=dummy "$ZMXPLAY" missing.zmx) \
    </dev/null >"$OUT/missing.out" 2>"$OUT/missing.err" &
MISSING_PID=$!
PIDS+=("$MISSING_PID")
start=$(now_ms)
BOX=""
for _ in $(seq 100); do
    BOX=$(xwininfo -root -tree 2>/dev/null | awk '/"ZMX Player": \(\)/{print $1}' | head -1)
    [ -n "$BOX" ] && break
    sleep 0.05
done
took=$(($(now_ms) - start))
[ -n "$BOX" ] || fail "no message box for the missing name"
[ "$took" -lt 3000 ] || fail "the box took $took ms"
[ -n "$BOX" ] && xdotool key --window "$BOX" Return
rc=0
wait "$MISSING_PID" || rc=$?
expect "a missing name: exit code" 1 "$rc"
grep -q "missing.zmx" "$OUT/missing.err" && grep -q "No such file or directory" "$OUT/missing.err" ||
    fail "a missing name: stderr does not name it and why: $(cat "$OUT/missing.err")"
if xwininfo -root -tree 2>/dev/null | grep -q '"ZMX Player 3.50.00"'; then fail "a missing name opened the window"; fi

# ---- the clip and its frames -----------------------------------------------------------------
"$ZMX" encode pattern:320x240:20 -o "$OUT/clip.zmx" --depth 24 --fps 10 >/dev/null
"$ZMX" export "$OUT/clip.zmx" --png-dir "$OUT/png" >/dev/null
export_frames "$OUT/png"

size_of() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

(cd "$OUT" && exec timeout -k 5 60 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 SDL_AUDIODRIVER=dummy \
    "$ZMXPLAY" --window clip.zmx) </dev/null >"$OUT/play.out" 2>"$OUT/play.err" &
APP_PID=$!
PIDS+=("$APP_PID")
WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
[ -n "$WID" ] || { fail "no window captioned 'ZMX Player 3.50.00'"; exit 1; }
for _ in $(seq 100); do [ "$(size_of "$WID")" = "320x240" ] && break; sleep 0.05; done
sleep 1

# ---- P holds the picture ------------------------------------------------------------------------
key "$WID" p
sleep 0.5
import -window "$WID" "$OUT/paused-1.png"
sleep 1
import -window "$WID" "$OUT/paused-2.png"
held=$(frame_in "$OUT/paused-1.png")
[ "$held" != none ] || fail "the paused window shows none of the file's frames"
expect "the picture one second into the pause" "$held" "$(frame_in "$OUT/paused-2.png")"

# the texts over it: "Paused" at the top right all along, the position at the bottom for 1.5 s
sleep 1.5
import -window "$WID" "$OUT/paused-3.png"
region() { convert "$1" -crop "$2" +repage rgb:- | md5sum | cut -c1-32; }   # IMAGE GEOMETRY
if [ "$held" != none ]; then
    frame_png=$(printf '%s/png/frame-%06d.png' "$OUT" "$held")
    TOP_RIGHT=110x36+210+0 BOTTOM=320x40+0+200
    [ "$(region "$OUT/paused-1.png" $TOP_RIGHT)" != "$(region "$frame_png" $TOP_RIGHT)" ] ||
        fail "no status text at the top right while paused"
    [ "$(region "$OUT/paused-1.png" $BOTTOM)" != "$(region "$frame_png" $BOTTOM)" ] ||
        fail "no position at the bottom after P"
    expect "the position gone after 1.5 s" "$(region "$frame_png" $BOTTOM)" "$(region "$OUT/paused-3.png" $BOTTOM)"
    [ "$(region "$OUT/paused-3.png" $TOP_RIGHT)" != "$(region "$frame_png" $TOP_RIGHT)" ] ||
        fail "the status text went away while still paused"
fi

# ---- Right, while paused: exactly 5 s (50 frames) on --------------------------------------------
key "$WID" Right
sleep 0.7
import -window "$WID" "$OUT/right.png"
moved=$(frame_in "$OUT/right.png")
if [ "$held" != none ] && [ "$moved" != none ]; then
    expect "Right moves the picture on by 5 s" 50 "$((moved - held))"
else
    fail "after Right the window shows none of the file's frames ($moved)"
fi

# ---- a resized window: the picture at 2x, centred, black around it --------------------------------
xdotool windowsize "$WID" 700 500
for _ in $(seq 100); do [ "$(size_of "$WID")" = "700x500" ] && break; sleep 0.05; done
sleep 0.7
import -window "$WID" "$OUT/resized.png"
expect "the resized client area" "700x500" "$(identify -format '%wx%h' "$OUT/resized.png")"
expect "the picture scaled 2x in the resized window" "$moved" "$(frame_in "$OUT/resized.png" 640x480+30+10)"
expect "black margins" "000000 000000 000000 000000" \
    "$(convert "$OUT/resized.png" -format '%[hex:p{10,250}] %[hex:p{29,250}] %[hex:p{670,250}] %[hex:p{350,5}]' info:)"

# ---- Q ends the player with 0 ---------------------------------------------------------------------
key "$WID" q
rc=0
wait "$APP_PID" || rc=$?
expect "Q: exit code" 0 "$rc"

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; screenshots and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
