#!/usr/bin/env bash
# Runs a command with a virtual X display and a window manager (which the framework's windows
# need), then stops both:  scripts/with-display.sh COMMAND [ARGS...]
# The screen is 2400 x 1600 unless QUILLOTONE_SCREEN says otherwise (WIDTHxHEIGHTxDEPTH).
set -euo pipefail
for tool in Xvfb twm xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

# Displays from :100 up, never :0: tests that paint headless open the default display when one is
# there, and must not land on a server that a window test stops under them.
xvfb=""
for display in $(seq 100 199); do
    [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 "${QUILLOTONE_SCREEN:-2400x1600x24}" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
        [ -S "/tmp/.X11-unix/X$display" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$xvfb" 2>/dev/null && [ -S "/tmp/.X11-unix/X$display" ] && break
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
done
[ -n "$xvfb" ] || { echo "no virtual display could be started" >&2; exit 1; }
export DISPLAY=":$display"

twm -f "$(dirname "$0")/twmrc" >/dev/null 2>&1 &
wm=$!
cleanup() { kill "$wm" "$xvfb" 2>/dev/null || true; wait "$wm" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
# The window manager has taken over the root window once it has made its own windows there (it
# asks for the root's window management first).
managed() { xwininfo -root -children 2>/dev/null | grep -q '^ *0x'; }
for _ in $(seq 100); do
    managed && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$wm" 2>/dev/null && managed || { echo "the window manager did not start" >&2; exit 1; }
"$@"
