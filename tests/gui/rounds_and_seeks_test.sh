#!/usr/bin/env bash
# The end of a file and its loop, and seeks across parts of another picture, in a real window
# under Xvfb, each picture found among `zmx export`'s PNGs: a file of one frame shows it all along
# (in the window and full-screen); a file of three frames at one a second shows each of them, the
# last one too, and never the window's background between its rounds; paused in the second part
# of a file (another size and depth), Left goes back exactly 5 s into the first part and Right
# comes back to the frame it left.
# Usage: rounds_and_seeks_test.sh ZMXPLAY ZMX OUT_DIR
set -euo pipefail
ZMXPLAY=$1
ZMX=$2
OUT=$3
rm -rf "$OUT"
mkdir -p "$OUT/nobin" "$OUT/still" "$OUT/three"

source "$(dirname "$0")/checks.sh"
x_session_start "$OUT" || fail "the window manager did not start"

centre() { convert "$1" -format "%[hex:p{$2,$3}]" info:; }   # IMAGE X Y: the colour there

# ---- a file of one frame: the frame, all along ------------------------------------------------
convert -size 320x240 xc:'#C03020' "$OUT/still/f0.png"
"$ZMX" encode "$OUT/still" -o "$OUT/still.zmx" --depth 24 --interval 120 --quiet >/dev/null
"$ZMX" export "$OUT/still.zmx" --png-dir "$OUT/still-png" --quiet >/dev/null
STILL=$(centre "$OUT/still-png/frame-000000.png" 160 120)
if start_player still.zmx --window; then
    wait_width "$WID" 320 || fail "still: the window never got the picture's size"
    seen=()
    for i in 1 2 3 4 5 6; do
        sleep 0.3
        import -window "$WID" "$OUT/still-$i.png"
        seen+=("$(centre "$OUT/still-$i.png" 160 120)")
    done
    expect "still: the frame in every screenshot" "$STILL $STILL $STILL $STILL $STILL $STILL" "${seen[*]}"
    key "$WID" f
    wait_width "$WID" 1280 || fail "still: F did not fill the screen"
    sleep 1
    import -window root "$OUT/still-full.png"
    expect "still: the frame full-screen" "$STILL" "$(centre "$OUT/still-full.png" 640 512)"
    finish_player still
fi

# ---- three frames at one a second: each in turn, the last one too, nothing between ---------------
convert -size 320x240 xc:'#F00000' "$OUT/three/f0.png"
convert -size 320x240 xc:'#00F000' "$OUT/three/f1.png"
convert -size 320x240 xc:'#0000F0' "$OUT/three/f2.png"
"$ZMX" encode "$OUT/three" -o "$OUT/three.zmx" --depth 24 --interval 120 --quiet >/dev/null
"$ZMX" export "$OUT/three.zmx" --png-dir "$OUT/three-png" --quiet >/dev/null
declare -A FRAME
for n in 0 1 2; do FRAME[$(centre "$OUT/three-png/frame-00000$n.png" 160 120)]=$n; done
if start_player three.zmx --window; then
    wait_width "$WID" 320 || fail "three: the window never got the picture's size"
    order=""
    others=""
    until=$(($(date +%s%N) / 1000000 + 7500))
    while [ "$(($(date +%s%N) / 1000000))" -lt "$until" ]; do
        import -window "$WID" "$OUT/three-shot.png"
        colour=$(centre "$OUT/three-shot.png" 160 120)
        if [ -n "${FRAME[$colour]:-}" ]; then
            [ "${order: -1}" = "${FRAME[$colour]}" ] || order+=${FRAME[$colour]}
        else
            others+=" $colour"
        fi
        sleep 0.05
    done
    expect "three: no picture but the file's frames" "" "$others"
    # 7.5 s: two rounds and more, each frame in its turn, the last one too
    case "$order" in
        *0120120*|*1201201*|*2012012*) echo "ok: three: the frames in their order, round after round ($order)" ;;
        *) fail "three: the frames seen were $order" ;;
    esac
    finish_player three
fi

# ---- seeks across parts: 6 s of 320 x 240 8-bit, then 3 s of 256 x 192 24-bit -------------------
"$ZMX" encode pattern:320x240:6 -o "$OUT/parts.zmx" --depth 8 --fps 10 --quiet >/dev/null
"$ZMX" encode pattern:256x192:3 -o "$OUT/parts.zmx" --depth 24 --fps 10 --append --quiet >/dev/null
"$ZMX" export "$OUT/parts.zmx" --png-dir "$OUT/parts-png" --quiet >/dev/null
# the middle band of each frame, clear of the texts over the picture
band() { local w h; read -r w h < <(identify -format '%w %h' "$1"); echo "${w}x$((h - 110))+0+45"; }
declare -A PART_FRAME
for f in "$OUT"/parts-png/frame-*.png; do
    n=$(basename "$f" .png)
    PART_FRAME[$(convert "$f" -crop "$(band "$f")" rgb:- | md5sum | cut -c1-32)]=$((10#${n#frame-}))
done
part_in() {   # IMAGE: the export's frame number the window shows, or "none"
    local sum
    sum=$(convert "$1" -crop "$(band "$1")" rgb:- | md5sum | cut -c1-32)
    echo "${PART_FRAME[$sum]:-none}"
}
if start_player parts.zmx --window; then
    wait_width "$WID" 256 200 || fail "parts: the second part never came"
    key "$WID" p
    sleep 0.6
    import -window "$WID" "$OUT/parts-paused.png"
    held=$(part_in "$OUT/parts-paused.png")
    key "$WID" Left
    wait_width "$WID" 320 || fail "parts: Left did not come back to the first part's picture"
    sleep 0.6
    import -window "$WID" "$OUT/parts-left.png"
    back=$(part_in "$OUT/parts-left.png")
    key "$WID" Right
    wait_width "$WID" 256 || fail "parts: Right did not go on to the second part's picture"
    sleep 0.6
    import -window "$WID" "$OUT/parts-right.png"
    on=$(part_in "$OUT/parts-right.png")
    if [ "$held" != none ] && [ "$back" != none ] && [ "$on" != none ]; then
        expect "parts: Left goes back 5 s (50 frames), into the first part" 50 "$((held - back))"
        [ "$back" -lt 60 ] || fail "parts: Left stayed in the second part ($back)"
        expect "parts: Right comes back to the frame paused on" "$held" "$on"
    else
        fail "parts: frames seen: paused $held, after Left $back, after Right $on"
    fi
    finish_player parts
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; screenshots and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
