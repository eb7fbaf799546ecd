#!/usr/bin/env bash
# Runs a command with a virtual X display and a window manager (which the framework's windows
# need), then stops both:  scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
for tool in Xvfb twm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 2400x1600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"

twm -f "$(dirname "$0")/twmrc" >/dev/null 2>&1 &
wm=$!
cleanup() { kill "$wm" "$xvfb" 2>/dev/null || true; wait "$wm" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
# Give the window manager a moment to take over the root window.
sleep 0.5
kill -0 "$wm" 2>/dev/null || { echo "the window manager did not start" >&2; exit 1; }
"$@"
