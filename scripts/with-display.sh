#!/usr/bin/env bash
# Runs a command under a virtual X display of its own and exits with the command's status.
# Xvfb picks the display number itself (-displayfd) by taking the first one free, so runs
# started side by side never race for a number, as `xvfb-run -a` does: there, two runs can
# choose the same one, and the loser's clean-up turns a passing command into a failure.
#   with-display.sh [-s WxHxD] command [args...]
set -euo pipefail
screen=1600x1200x24
if [[ ${1:-} == -s ]]; then
    screen=$2
    shift 2
fi
folder=$(mktemp -d)
mkfifo "$folder/display"
# -noreset: a server that resets when its last client leaves refuses whoever connects meanwhile.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$folder/display" >"$folder/log" 2>&1 &
server=$!
stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$folder"
}
trap stop_server EXIT
# The number arrives once the server listens; nothing (end of file) if it could not start, or
# if it has not listened within a minute.
display=
read -r -t 60 display <"$folder/display" || true
if [[ -z $display ]]; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$folder/log" >&2
    exit 1
fi
set +e
DISPLAY=:$display "$@"
status=$?
set -e
exit "$status"
