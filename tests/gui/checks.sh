# Shared by the real-window tests (sourced): the processes a test started, which are ended when
# it exits (the X session's last), and its checks, which count failures instead of stopping at
# the first.
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
PIDS=()
cleanup() { for pid in "${PIDS[@]}" "${X_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

FAILURES=0
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}
expect() {   # NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}

# Every start of the player gets a state folder of its own, in OUT: a position one run keeps would
# make the next run of the same clip start there. ZMXPLAY becomes a wrapper that makes the folder.
if [ -n "${ZMXPLAY:-}" ] && [ -n "${OUT:-}" ] && [ -d "$OUT" ]; then
    FRESH_OUT=$(realpath "$OUT")
    # (mktemp by its full name: some tests give the player a PATH of their own)
    printf '#!/bin/sh\nXDG_STATE_HOME=$("%s" -d "%s/state.XXXXXX") exec "%s" "$@"\n' "$(command -v mktemp)" "$FRESH_OUT" \
        "$(realpath "$ZMXPLAY")" >"$FRESH_OUT/zmxplay-fresh-state"
    chmod +x "$FRESH_OUT/zmxplay-fresh-state"
    ZMXPLAY="$FRESH_OUT/zmxplay-fresh-state"
fi

# ---- the player's window ------------------------------------------------------------------------
key() {   # WID KEY: focus changes empty the player's key queue, so focus first and let it settle
    if [ "$(xdotool getactivewindow 2>/dev/null)" != "$1" ]; then
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
        sleep 0.3
    fi
    xdotool key "$2"
}
width_of() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/{print $2}'; }
wait_width() {   # WID WIDTH [TRIES]: until the window has that width (each try 0.05 s); false if it never has
    for _ in $(seq "${3:-100}"); do [ "$(width_of "$1")" = "$2" ] && return 0; sleep 0.05; done
    return 1
}
settle_width() {   # WID WIDTH SECONDS: wait_width, then a frame drawn at that size; the checks after it say what is wrong
    wait_width "$1" "$2" || true
    sleep "$3"
}
pixels() {   # IMAGE X,Y ...: the hex colours at those points, blank-separated
    local image=$1 format=""
    shift
    for point in "$@"; do format+="%[hex:p{$point}] "; done
    convert "$image" -format "${format% }" info:
}

# start_player CLIP [OPTION...] plays OUT/CLIP with an empty PATH and no sound; APP_PID and WID
# are the player and its window. finish_player TAG ends it with Q and checks its exit code.
start_player() {
    local clip=$1
    shift
    (cd "$OUT" && exec timeout -k 5 60 env PATH="$OUT/nobin" ZMX_NO_MSGBOX=1 SDL_AUDIODRIVER=dummy \
        "$ZMXPLAY" "$@" "$clip") </dev/null >"$OUT/$clip.out" 2>"$OUT/$clip.err" &
    APP_PID=$!
    PIDS+=("$APP_PID")
    WID=$(timeout 10 xdotool search --sync --name '^ZMX Player 3\.50\.00$' | head -1 || true)
    [ -n "$WID" ] || { fail "$clip: no window"; return 1; }
}
finish_player() {
    key "$WID" q
    local rc=0
    wait "$APP_PID" || rc=$?
    expect "$1: exit code after Q" 0 "$rc"
}

# ---- the frames of a 320 x 240 clip, known by the middle band (the texts over the picture stay
# above and below it) ------------------------------------------------------------------------------
BAND="320x140+0+40"
declare -A FRAME_OF
export_frames() {   # DIR: FRAME_OF maps the band of each of `zmx export`'s PNGs in DIR to its frame number
    local f n
    for f in "$1"/frame-*.png; do
        n=$(basename "$f" .png)
        FRAME_OF[$(convert "$f" -crop "$BAND" rgb:- | md5sum | cut -c1-32)]=$((10#${n#frame-}))
    done
}
frame_in() {   # IMAGE [GEOMETRY]: the export's frame number whose band the image (or its GEOMETRY, scaled to 320 x 240) shows, or "none"
    local sum
    sum=$(convert "$1" ${2:+-crop "$2" +repage -sample 320x240 +repage} -crop "$BAND" rgb:- | md5sum | cut -c1-32)
    echo "${FRAME_OF[$sum]:-none}"
}
