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
