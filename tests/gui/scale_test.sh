#!/usr/bin/env bash
# The picture at every whole step the SDL backend scales by, in a real window under Xvfb: 8-bit
# and 24-bit clips of eight bars at 352 x 264 (full-screen 3x in the 400 x 300 mode, with the
# mode's own margins), 640 x 480 (2x) and 800 x 600 (1x); each bar's colour at its centre and at
# both its edges, black just outside the picture; then in the window at 1x, at 2x and 3x (keys 2
# and 3); and the filtered full-screen scale of --smooth. (320 x 240 at 4x is the display test's.)
# Usage: scale_test.sh ZMXPLAY ZMX OUT_DIR (ZMX_GUI_CLIP names the clip writer)
set -euo pipefail
ZMXPLAY=$1
OUT=$3
CLIP_WRITER=${ZMX_GUI_CLIP:?ZMX_GUI_CLIP must name the gui_clip program}
rm -rf "$OUT"
mkdir -p "$OUT/nobin"

source "$(dirname "$0")/checks.sh"

x_session_start "$OUT" || fail "the window manager did not start"
"$CLIP_WRITER" "$OUT" 352x264 640x480 800x600

BARS=(FFFFFE FFFF00 01FFFE 01FF00 FF00FE FF0000 0100FE 404040)
SCREEN_W=1280
SCREEN_H=1024


# the bars of a W x H picture at (X, Y) of IMAGE, each pixel S x S: every bar's centre, its left
# edge on the top row and its right edge on the bottom row; OUTSIDE: the colour just left of,
# above and below the picture where the image has room for it
check_bars() {   # TAG IMAGE X Y W H S OUTSIDE
    local tag=$1 image=$2 x=$3 y=$4 w=$5 h=$6 s=$7 outside=$8
    local bar=$((w / 8)) points=() want=() dims iw ih
    dims=$(identify -format '%w %h' "$image")
    iw=${dims% *} ih=${dims#* }
    for i in $(seq 0 7); do
        points+=("$((x + (i * bar + bar / 2) * s)),$((y + h * s / 2))"
                 "$((x + i * bar * s)),$y" "$((x + (i * bar + bar) * s - 1)),$((y + h * s - 1))")
        want+=("${BARS[$i]}" "${BARS[$i]}" "${BARS[$i]}")
    done
    if [ "$x" -gt 0 ]; then points+=("$((x - 1)),$((y + h * s / 2))"); want+=("$outside"); fi
    if [ "$y" -gt 0 ]; then points+=("$((x + 1)),$((y - 1))"); want+=("$outside"); fi
    if [ $((y + h * s)) -lt "$ih" ]; then points+=("$((x + w * s - 2)),$((y + h * s))"); want+=("$outside"); fi
    [ $((x + w * s)) -le "$iw" ] || fail "$tag: the picture would not fit the image"
    expect "$tag bars" "${want[*]}" "$(pixels "$image" "${points[@]}")"
}

# the full-screen place of a W x H picture: its mode (the smallest of the list at least as wide
# and as high), the largest whole step of the mode that fits the screen, both centred
full_screen_place() {   # W H -> X Y S
    local w=$1 h=$2 mw mh
    for size in 320x240 400x300 512x384 640x480 800x600 1024x768 1280x960; do
        mw=${size%x*} mh=${size#*x}
        [ "$w" -le "$mw" ] && [ "$h" -le "$mh" ] && break
    done
    local s=$((SCREEN_W / mw))
    [ $((SCREEN_H / mh)) -lt "$s" ] && s=$((SCREEN_H / mh))
    echo $(((SCREEN_W - mw * s) / 2 + (mw - w) / 2 * s)) $(((SCREEN_H - mh * s) / 2 + (mh - h) / 2 * s)) "$s"
}

for size in 352x264 640x480 800x600; do
    w=${size%x*} h=${size#*x}
    for depth in 8 24; do
        clip=bars$depth-$size.zmx
        tag="$depth-bit $size"
        x_keep_wm || fail "the window manager did not start"
        start_player "$clip" || continue
        settle_width "$WID" "$SCREEN_W" 0.4
        read -r x y s < <(full_screen_place "$w" "$h")
        import -window root "$OUT/$depth-$size-full.png"
        check_bars "$tag full-screen ${s}x" "$OUT/$depth-$size-full.png" "$x" "$y" "$w" "$h" "$s" 000000
        key "$WID" w
        settle_width "$WID" "$w" 0.4
        import -window "$WID" "$OUT/$depth-$size-window.png"
        expect "$tag window size" "${w}x$h" "$(identify -format '%wx%h' "$OUT/$depth-$size-window.png")"
        check_bars "$tag window 1x" "$OUT/$depth-$size-window.png" 0 0 "$w" "$h" 1 -
        for step in 2 3; do
            [ $((w * step)) -le "$SCREEN_W" ] && [ $((h * step + 64)) -le "$SCREEN_H" ] || continue
            key "$WID" "$step"
            settle_width "$WID" $((w * step)) 0.4
            import -window "$WID" "$OUT/$depth-$size-window$step.png"
            check_bars "$tag window ${step}x" "$OUT/$depth-$size-window$step.png" 0 0 "$w" "$h" "$step" -
        done
        finish_player "$tag"
    done
done

# --smooth: the filtered scale keeps the picture's shape (4:3 fills 1280 x 960); flat bars keep
# their colour away from their edges
for depth in 8 24; do
    x_keep_wm || fail "the window manager did not start"
    start_player "bars$depth-352x264.zmx" --smooth || continue
    settle_width "$WID" "$SCREEN_W" 0.4
    shot="$OUT/$depth-smooth.png"
    import -window root "$shot"
    points=() want=()
    # the 400 x 300 mode stretched to 1280 x 960 at y 32; the picture 352 wide at 24 in the mode
    for i in $(seq 0 7); do
        points+=("$(((24 + i * 44 + 22) * 1280 / 400)),512")
        want+=("${BARS[$i]}")
    done
    points+=("640,20" "640,1004")
    want+=(000000 000000)
    expect "$depth-bit --smooth full-screen bar centres and letterbox" "${want[*]}" "$(pixels "$shot" "${points[@]}")"
    finish_player "$depth-bit --smooth"
done

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; screenshots and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
