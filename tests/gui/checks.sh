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
