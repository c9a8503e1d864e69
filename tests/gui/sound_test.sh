#!/usr/bin/env bash
# The player's sound through a real SDL audio device under Xvfb: the disk driver writes what the
# device played, in the device's format (16-bit stereo at 22050 Hz), and sox checks that it holds
# the video's 440 Hz tone, loud and at its pitch, on both sides. Esc then goes to the open-file
# dialog (a stand-in on the PATH that cancels), which ends the program with 0.
# Usage: sound_test.sh ZMXPLAY ZMX OUT_DIR
set -euo pipefail
ZMXPLAY=$(realpath "$1")
ZMX=$(realpath "$2")
OUT=$3
TONE=440
PLAY_SECONDS=2
rm -rf "$OUT"
mkdir -p "$OUT/nobin"
# the only program on the player's PATH: a dialog that answers "cancelled" (with no dialog at all
# the player would end with exit code 1)
printf '#!/bin/sh\nexit 1\n' >"$OUT/nobin/zenity"
chmod +x "$OUT/nobin/zenity"

source "$(dirname "$0")/checks.sh"
expect_within() {   # NAME LOW HIGH ACTUAL (numbers, compared as decimals)
    if awk -v lo="$2" -v hi="$3" -v x="$4" 'BEGIN { exit !(x != "" && x >= lo && x <= hi) }'; then
        echo "ok: $1 ($4)"
    else
        fail "$1: expected $2 to $3, got '$4'"
    fi
}

"$ZMX" encode pattern:320x240:3 --tone "$TONE" -o "$OUT/tone.zmx" >"$OUT/encode.log"

# ---- X server and window manager -----------------------------------------------------------
x_session_start "$OUT" || true   # the sound does not need the window manager

# ---- play the tone for a while, then Esc -----------------------------------------------------
(cd "$OUT" && exec timeout -k 5 30 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/audio.raw" "$ZMXPLAY" tone.zmx) \
    </dev/null >"$OUT/player.out" 2>"$OUT/player.err" &
APP_PID=$!
PIDS+=("$APP_PID")
WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
if [ -z "$WID" ]; then
    fail "no window captioned 'ZMX Player 3.50.00'"
else
    sleep "$PLAY_SECONDS"
    xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || xdotool windowfocus --sync "$WID"
    xdotool key Escape
fi
rc=0
wait "$APP_PID" || rc=$?
expect "exit code after Esc and the dialog" 0 "$rc"

# ---- what the device played ----------------------------------------------------------------
BYTES=$(stat -c %s "$OUT/audio.raw" 2>/dev/null || echo 0)
# the disk driver plays in real time: about PLAY_SECONDS at 88,200 bytes a second, in whole frames
expect_within "seconds of 16-bit stereo 22050 Hz played" "$PLAY_SECONDS" "$((PLAY_SECONDS + 3))" \
    "$(awk -v b="$BYTES" 'BEGIN { printf "%.2f", b / 88200 }')"
expect "whole 4-byte frames" 0 "$((BYTES % 4))"

if [ "$BYTES" -eq 0 ]; then
    echo "$FAILURES check(s) failed, and the device wrote no sound; logs in $OUT" >&2
    exit 1
fi
sox -t raw -r 22050 -e signed -b 16 -L -c 2 "$OUT/audio.raw" "$OUT/audio.wav"
# leave out the first half second (the first buffer is silence, and the tone starts with the file)
sox "$OUT/audio.wav" "$OUT/tone.wav" trim 0.5
for side in 1 2; do
    sox "$OUT/tone.wav" -n remix "$side" stat 2>"$OUT/stat$side.txt" || true
    expect_within "side $side rough frequency" "$((TONE - 5))" "$((TONE + 5))" \
        "$(awk -F: '/Rough +frequency/{gsub(/ /, "", $2); print $2}' "$OUT/stat$side.txt")"
    expect_within "side $side RMS amplitude, well above silence" 0.05 1 \
        "$(awk -F: '/RMS +amplitude/{gsub(/ /, "", $2); print $2}' "$OUT/stat$side.txt")"
done

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; audio and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
