# Shared by the real-window scripts (sourced): an Xvfb server of 1280 x 1024 (X_SCREEN=WxH for
# another size) and the openbox window manager (full-screen needs one). x_session_start DIR starts both, writes their output
# to DIR/xvfb.log and DIR/wm.log and exports DISPLAY; the ids of what it started are in X_PIDS,
# which the caller ends on exit.
X_PIDS=()
X_DIR=

x_wm_alive() {   # the window manager's check window exists
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/{print $NF}')
    [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1
}

x_start_wm() {   # starts openbox (again, when it has gone); false if it does not come up in 5 s
    openbox --sm-disable >>"$X_DIR/wm.log" 2>&1 &
    X_PIDS+=($!)
    for _ in $(seq 100); do x_wm_alive && return 0; sleep 0.05; done
    return 1
}

x_keep_wm() {   # starts the window manager again (with a warning) when it has gone; false if it does not come up
    x_wm_alive && return 0
    echo "WARN: the window manager had gone; starting it again" >&2
    x_start_wm
}

x_session_start() {   # DIR; false if the window manager does not come up
    X_DIR=$1
    Xvfb -displayfd 3 -screen 0 "${X_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$X_DIR/display" >"$X_DIR/xvfb.log" 2>&1 &
    X_PIDS+=($!)
    for _ in $(seq 100); do [ -s "$X_DIR/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(cat "$X_DIR/display")
    x_start_wm
}
