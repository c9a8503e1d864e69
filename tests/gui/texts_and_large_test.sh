#!/usr/bin/env bash
# The texts over the picture and pictures larger than the screen, in a real window under Xvfb
# (1280 x 1024), compared with `zmx export`'s PNGs: full-screen, the position after a pause is
# large on this screen, with its bar three fifths of the screen's width; a 1920 x 1080 picture
# full-screen is shown whole, scaled down to 1280 x 720 and centred, and in the window at half its
# size, each bar with the colour the export gives it.
# Usage: texts_and_large_test.sh ZMXPLAY ZMX OUT_DIR
set -euo pipefail
ZMXPLAY=$1
ZMX=$2
OUT=$3
rm -rf "$OUT"
mkdir -p "$OUT/nobin" "$OUT/bars"

source "$(dirname "$0")/checks.sh"
x_session_start "$OUT" || fail "the window manager did not start"


# ---- the position full-screen: sized to the screen, with its bar ---------------------------------
"$ZMX" encode pattern:320x240:20 -o "$OUT/clip.zmx" --depth 24 --fps 10 --quiet >/dev/null
if start_player clip.zmx; then
    settle_width "$WID" 1280 0.5
    key "$WID" p
    sleep 0.5
    import -window root "$OUT/position.png"
    sleep 1.8   # the position's 1.5 s are up; paused, the picture stays
    import -window root "$OUT/no-position.png"
    # where the two differ: the position's box at the bottom of the screen
    compare -metric AE "$OUT/position.png" "$OUT/no-position.png" -compose src -highlight-color white \
        -lowlight-color black "$OUT/diff.png" 2>/dev/null || true
    box=$(convert "$OUT/diff.png" -trim -format '%X %Y %w %h' info: | tr -d '+')
    read -r x y w h <<<"$box"
    echo "position box: ${w}x$h at $x,$y"
    [ "$h" -ge 60 ] || fail "the position is $h pixels high on a 1280 x 1024 screen (the text alone should be about 42)"
    [ "$w" -ge 760 ] && [ "$w" -le 790 ] || fail "the position's box is $w wide, not three fifths of the screen with its padding"
    # (the last lines of the box lie over the black letterbox, which the shade leaves black)
    expect "the position's bar at the bottom, in the box's padding and the margin" 1010 "$((y + h))"
    # the bar's edges: white lines across three fifths of the screen
    bar_rows=0
    for r in $(seq "$((y + h / 2))" "$((y + h - 1))"); do
        line=$(convert "$OUT/position.png" -crop "766x1+257+$r" -format '%[fx:minima.r==1 && minima.g==1 && minima.b==1]' info:)
        [ "$line" = 1 ] && bar_rows=$((bar_rows + 1))
    done
    [ "$bar_rows" -ge 2 ] || fail "no bar under the position (white lines across it)"
    finish_player position
fi

# ---- a picture larger than the screen -------------------------------------------------------------
# eight bars of 240 pixels, one true-colour frame (a still: it stays on screen)
draw=()
colours=(FFFFFE FFFF00 02FFFE 02FF00 FF00FE FF0000 0200FE 404040)
for i in $(seq 0 7); do draw+=(-fill "#${colours[$i]}" -draw "rectangle $((240 * i)),0 $((240 * i + 239)),1079"); done
convert -size 1920x1080 xc:black "${draw[@]}" "$OUT/bars/f0.png"
"$ZMX" encode "$OUT/bars" -o "$OUT/bars24-1920x1080.zmx" --depth 24 --interval 120 --quiet >/dev/null
"$ZMX" export "$OUT/bars24-1920x1080.zmx" --png-dir "$OUT/bars-png" --quiet >/dev/null
BARS=()
for i in $(seq 0 7); do BARS+=("$(pixels "$OUT/bars-png/frame-000000.png" "$((240 * i + 120)),540")"); done
if start_player bars24-1920x1080.zmx; then
    settle_width "$WID" 1280 0.5
    import -window root "$OUT/large-full.png"
    points=() want=()
    # the whole picture at 1280 x 720, 152 lines of black above and below
    for i in $(seq 0 7); do points+=("$((160 * i + 80)),512" "$((160 * i + 80)),160" "$((160 * i + 80)),864"); want+=("${BARS[$i]}" "${BARS[$i]}" "${BARS[$i]}"); done
    points+=("640,140" "640,884")
    want+=(000000 000000)
    expect "1920 x 1080 full-screen: the whole picture, scaled down and centred" "${want[*]}" "$(pixels "$OUT/large-full.png" "${points[@]}")"
    key "$WID" w
    settle_width "$WID" 960 0.5
    import -window "$WID" "$OUT/large-window.png"
    expect "1920 x 1080 in the window: half its size" "960x540" "$(identify -format '%wx%h' "$OUT/large-window.png")"
    points=() want=()
    for i in $(seq 0 7); do points+=("$((120 * i + 60)),270"); want+=("${BARS[$i]}"); done
    expect "1920 x 1080 in the window: the bars in their places" "${want[*]}" "$(pixels "$OUT/large-window.png" "${points[@]}")"
    finish_player large
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; screenshots and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
