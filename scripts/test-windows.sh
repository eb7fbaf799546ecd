#!/usr/bin/env bash
# Cross-builds the Windows deliverables (scripts/build-windows.sh) and checks them under wine on a virtual
# display with a window manager: the Windows build of the host tests loads the Windows Quillotone.vst3
# (parameters, A4 at 440 Hz, state into a second instance, damaged blobs), and Quillotone.exe starts, shows
# its window (a screenshot of it must hold more than a black ground) and quits cleanly when asked to close.
# The wine prefix is kept in ~/.cache/quillotone/wine (QUILLOTONE_WINE_PREFIX).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_WINDOWS_BUILD_DIR:-$root/build-windows}"

if [ "${1:-}" != --in-display ]; then
    "$root/scripts/build-windows.sh" QuillotoneHostTest
    exec "$root/scripts/with-display.sh" "$0" --in-display
fi

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEPREFIX="${QUILLOTONE_WINE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillotone/wine}"
# No debug chatter, and no offer to install Mono or Gecko (nothing is downloaded).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$SECONDS
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
echo "windows: wine prefix ready in $((SECONDS - start)) s"

start=$SECONDS
"$wine" "$build/tests/host/QuillotoneHostTest.exe" \
    --gtest_filter='HostLoad.*:ParameterHost.SeesEveryParameterThenBypass:PlayAndRestoreHost.*'
echo "windows: the Windows Quillotone.vst3 passed the host checks under wine in $((SECONDS - start)) s"

start=$SECONDS
exe="$build/Quillotone_artefacts/Release/Standalone/Quillotone.exe"
shot="$build/wine-standalone.png"
"$wine" "$exe" >"$build/wine-standalone.log" 2>&1 &
program=$!
# The program's top-level window, named after it (the framework may replace it while it starts).
# (awk reads all of the list: leaving early would end xwininfo with SIGPIPE.)
find_window() { xwininfo -root -tree 2>/dev/null | awk '/"Quillotone": \("quillotone.exe"/ && ! found { print $1; found = 1 }'; }
window=""
for _ in $(seq 120); do
    window="$(find_window)"
    [ -n "$window" ] && break
    kill -0 "$program" 2>/dev/null || { echo "Quillotone.exe ended before it showed a window" >&2; exit 1; }
    sleep 0.5
done
[ -n "$window" ] || { echo "Quillotone.exe showed no window" >&2; kill "$program"; exit 1; }
sleep 3 # let it paint
window="$(find_window)"
geometry="$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "%dx%d+%d+%d", w, h, x, y }')"
import -window root -crop "$geometry" +repage "$shot"
read -r width height mean <<<"$(convert "$shot" -colorspace Gray -format '%w %h %[fx:mean]' info:)"
echo "windows: Quillotone.exe window ${width}x${height}, mean brightness $mean ($shot)"
if [ "$width" -lt 400 ] || [ "$height" -lt 300 ] || awk "BEGIN { exit !($mean < 0.02) }"; then
    echo "Quillotone.exe's window is too small or black" >&2
    kill "$program"
    exit 1
fi

# Alt+F4 on the focused window asks it to close, as the close button does.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 60); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$program" 2>/dev/null; then
    echo "Quillotone.exe did not quit when asked to close" >&2
    kill "$program"
    exit 1
fi
wait "$program" || { echo "Quillotone.exe quit with status $?" >&2; exit 1; }
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true # ends the prefix's services too
echo "windows: Quillotone.exe started, shown and closed under wine in $((SECONDS - start)) s"
