#!/usr/bin/env bash
# The player in a real window under Xvfb: the caption, a client area of the picture's size with
# the decoded colours in it, F filling the screen with the picture scaled and centred, W back to
# the window, and Esc to the open-file dialog (here a stand-in on the PATH that cancels), which
# ends the program with exit code 0.
# Usage: display_window_test.sh ZMXPLAY ZMX OUT_DIR (ZMX_GUI_CLIP names the clip writer)
set -euo pipefail
ZMXPLAY=$1
OUT=$3
CLIP_WRITER=${ZMX_GUI_CLIP:?ZMX_GUI_CLIP must name the gui_clip program}
rm -rf "$OUT"
mkdir -p "$OUT/nobin"
# the only program on the player's PATH: a dialog that answers "cancelled" (with no dialog at all
# the player would end with exit code 1), and keeps what it was asked, one word a line
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"${0%%/*}/zenity-args.txt"\nexit 1\n' >"$OUT/nobin/zenity"
chmod +x "$OUT/nobin/zenity"

source "$(dirname "$0")/checks.sh"

# ---- X server and window manager (full-screen needs one) ---------------------------------
x_session_start "$OUT" || fail "the window manager did not start"

"$CLIP_WRITER" "$OUT"

# full-screen across the end of the clip: the window must not come out of full-screen for the
# next round (not even for a moment); a round of the same picture changes nothing at all
check_stays_full_screen() {   # TAG WID
    timeout 2.5 xev -id "$2" -event structure >"$OUT/$1-xev.txt" 2>&1 || true
    local sizes
    sizes=$({ grep -o 'width [0-9]*, height [0-9]*' "$OUT/$1-xev.txt" || true; } | sort -u | tr '\n' ';')
    expect "$1 window sizes while the clip loops full-screen" "" "$(echo "$sizes" | sed 's/width 1280, height 1024;//g')"
}

# the eight bars, as the screen must show them
BARS=(FFFFFE FFFF00 01FFFE 01FF00 FF00FE FF0000 0100FE 404040)

# a busy machine may take a moment to draw the picture after a change: the colours at the
# points, looked at again for up to 5 s until they are the wanted ones
look_until() {   # SHOT WINDOW WANT X,Y ...
    local shot=$1 window=$2 want=$3 got=""
    shift 3
    for _ in $(seq 25); do
        import -window "$window" "$shot"
        got=$(pixels "$shot" "$@")
        [ "$got" = "$want" ] && break
        sleep 0.2
    done
    echo "$got"
}

# F from the window: the window fills the screen and stays so (a window manager that takes the
# focus away for a moment during the switch must not make the player leave full-screen)
press_f() {   # WID
    key "$1" f
    settle_width "$1" 1280 0.4
    sleep 1
    expect "F keeps the window full-screen" "1280" "$(width_of "$1")"
}

# windowed: the client area is the picture and each bar has its colour up to its edges
check_window() {   # TAG WID
    local shot="$OUT/$1-window.png"
    local points=() want=()
    for i in $(seq 0 7); do
        points+=("$((40 * i + 20)),120" "$((40 * i)),0" "$((40 * i + 39)),239")
        want+=("${BARS[$i]}" "${BARS[$i]}" "${BARS[$i]}")
    done
    local got
    got=$(look_until "$shot" "$2" "${want[*]}" "${points[@]}")
    expect "$1 window client size" "320x240" "$(identify -format '%wx%h' "$shot")"
    expect "$1 window bars" "${want[*]}" "$got"
}

# full-screen: the 320 x 240 picture four times its size, centred, black above and below
check_full_screen() {   # TAG WID
    local shot="$OUT/$1-full.png"
    expect "$1 full-screen window size" "1280" "$(width_of "$2")"
    local points=() want=()
    for i in $(seq 0 7); do
        points+=("$((160 * i + 80)),512" "$((160 * i)),32" "$((160 * i + 159)),991")
        want+=("${BARS[$i]}" "${BARS[$i]}" "${BARS[$i]}")
    done
    points+=("80,31" "1200,0" "80,992" "1200,1023")
    want+=(000000 000000 000000 000000)
    local got
    got=$(look_until "$shot" root "${want[*]}" "${points[@]}")
    expect "$1 full-screen bars and letterbox" "${want[*]}" "$got"
}

start_with_dialog() {   # CLIP: starts the player with only the cancelling dialog on its PATH
    x_keep_wm || fail "the window manager did not start"
    (cd "$OUT" && exec timeout -k 5 60 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 SDL_AUDIODRIVER=dummy \
        "$ZMXPLAY" "$1") </dev/null >"$OUT/$1.out" 2>"$OUT/$1.err" &
    APP_PID=$!
    PIDS+=("$APP_PID")
    WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
    [ -n "$WID" ] || { fail "$1: no window captioned 'ZMX Player 3.50.00'"; return 1; }
    expect "$1 caption" 'WM_NAME(STRING) = "ZMX Player 3.50.00"' "$(xprop -id "$WID" WM_NAME 2>/dev/null |
        sed 's/UTF8_STRING/STRING/')"
}

finish_with_dialog() {   # CLIP: Esc goes to the dialog, which is cancelled: exit code 0
    rm -f "$OUT/nobin/zenity-args.txt"
    key "$WID" Escape
    local rc=0
    wait "$APP_PID" || rc=$?
    expect "$1 exit code after Esc and the dialog" 0 "$rc"
    # the dialog starts at the file played, named as a whole path
    expect "$1 offered to the dialog" "--filename=$OUT/$1" "$(grep -- '^--filename=' "$OUT/nobin/zenity-args.txt" 2>/dev/null)"
}

# ---- an 8-bit video: full-screen first, then W, F, W ----------------------------------------
if start_with_dialog bars8.zmx; then
    settle_width "$WID" 1280 0.4
    check_full_screen bars8-start "$WID"
    check_stays_full_screen bars8-loop "$WID"
    key "$WID" w
    settle_width "$WID" 320 0.4
    check_window bars8 "$WID"
    press_f "$WID"
    check_full_screen bars8-f "$WID"
    key "$WID" w
    settle_width "$WID" 320 0.4
    check_window bars8-back "$WID"
    finish_with_dialog bars8.zmx
fi

# ---- a true-colour video (32 bits on screen): W, then Esc straight from full-screen ---------
if start_with_dialog bars24.zmx; then
    settle_width "$WID" 1280 0.4
    key "$WID" w
    settle_width "$WID" 320 0.4
    check_window bars24 "$WID"
    press_f "$WID"
    check_full_screen bars24 "$WID"
    finish_with_dialog bars24.zmx
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed; screenshots and logs in $OUT" >&2
    exit 1
fi
echo "all checks passed"
