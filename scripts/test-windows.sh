#!/usr/bin/env bash
# Cross-builds the Windows deliverables and every test program (scripts/build-windows.sh) and checks
# them under wine on a virtual display with a window manager, in a wine prefix made fresh for the run:
#   - every unit-test program and the host tests (the Windows Quillotone.vst3 loaded, played, saved and
#     restored), all at once, one wine process per program;
#   - the plug-in's editor opened in a host's window, resized, closed and opened again while audio
#     runs, with a real click on "Guess next" (tests/window/HostEditorTest.cpp);
#   - Quillotone.exe's first start: its window shows the design's ground, panels and guess panel in
#     their places, and it quits cleanly when asked to close;
#   - the released module and program carry no debug sections.
# Logs and the screenshot go to build-windows/wine-checks/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_WINDOWS_BUILD_DIR:-$root/build-windows}"

if [ "${1:-}" != --in-display ]; then
    "$root/scripts/build-windows.sh" QuillotoneHostTest QuillotoneWindowTest quillotone_unit_tests
    exec "$root/scripts/with-display.sh" "$0" --in-display
fi

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(dirname "$wine")/wineserver"
logs="$build/wine-checks"
rm -rf "$logs"
mkdir -p "$logs"
export WINEPREFIX
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/quillotone-wine.XXXXXX")"
cleanup() { "$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
trap cleanup EXIT
# No debug chatter, and no offer to install Mono or Gecko (nothing is downloaded).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1
echo "windows: fresh wine prefix ready in $((SECONDS - start)) s"

module="$build/Quillotone_artefacts/Release/VST3/Quillotone.vst3/Contents/x86_64-win/Quillotone.vst3"
exe="$build/Quillotone_artefacts/Release/Standalone/Quillotone.exe"
for deliverable in "$module" "$exe"; do
    if x86_64-w64-mingw32-objdump -h "$deliverable" | grep -q ' \.debug'; then
        echo "$(basename "$deliverable") carries debug sections" >&2
        exit 1
    fi
done
echo "windows: the module ($(stat -c %s "$module") bytes) and the program carry no debug sections"

# Every test program at once; a program that hangs is stopped after ten minutes and counts as failed.
start=$SECONDS
programs=("$build"/tests/*Test.exe "$build/tests/host/QuillotoneHostTest.exe")
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc 2>/dev/null || echo 8)" -I{} sh -c \
    'name="$(basename "$1" .exe)"; timeout 600 "$2" "$1" --gtest_brief=1 >"$3/$name.log" 2>&1; echo "$? $name" >"$3/$name.status"' \
    _ {} "$wine" "$logs" &
tests=$!

# The windows, one at a time, while the test programs run.
window_start=$SECONDS
"$wine" "$build/tests/window/QuillotoneWindowTest.exe" --gtest_filter='HostEditor.*' --gtest_brief=1 \
    >"$logs/HostEditor.log" 2>&1 || { cat "$logs/HostEditor.log" >&2; echo "the editor check failed under wine" >&2; exit 1; }
echo "windows: the editor opened, resized, closed and guessed in a host's window in $((SECONDS - window_start)) s"

window_start=$SECONDS
shot="$logs/standalone.png"
"$wine" "$exe" >"$logs/standalone.log" 2>&1 &
program=$!
stop_program() { kill "$program" 2>/dev/null || true; }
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
[ -n "$window" ] || { echo "Quillotone.exe showed no window" >&2; stop_program; exit 1; }

# The design in its places: the guess panel's cold ground (0, 44, 1100, 208 in design px) found on the
# screen gives the view's origin and scale; the ground under the header's right end, a module
# panel of the synth page and the ground between two modules must show their colours there.
colour_at() { convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 | awk '{ print toupper($3) }'; }
design_shown() {
    import -window root "$shot"
    local box pw ox oy
    box="$(convert "$shot" -fill black +opaque "#2E40FF" -format "%@" info: 2>/dev/null)"
    [ "$box" != "0x0+0+0" ] || return 1
    read -r pw ox oy <<<"$(echo "$box" | sed 's/x[0-9]*+/ /; s/+/ /')"
    scale="$(awk -v w="$pw" 'BEGIN { print w / 1100 }')"
    at() { awk -v o="$1" -v v="$2" -v s="$scale" 'BEGIN { printf "%d", o + v * s }'; }
    local top; top="$(awk -v y="$oy" -v s="$scale" 'BEGIN { print y - 44 * s }')"
    [ "$(colour_at "$(at "$ox" 600)" "$(at "$top" 4)")" = "#0C0C0B" ] \
        && [ "$(colour_at "$(at "$ox" 28)" "$(at "$top" 500)")" = "#1A1A18" ] \
        && [ "$(colour_at "$(at "$ox" 5)" "$(at "$top" 330)")" = "#0C0C0B" ]
}
shown=""
for _ in $(seq 60); do
    if design_shown; then shown=yes; break; fi
    sleep 0.5
done
[ -n "$shown" ] || { echo "Quillotone.exe's window does not show the design's ground and panels in their places ($shot)" >&2; stop_program; exit 1; }
echo "windows: Quillotone.exe's first start shows the design at scale $scale ($shot)"

# Alt+F4 on the focused window asks it to close, as the close button does. A click on the title bar
# first gives it the focus (on a first start wine's own windows may hold it); the close button at the
# title bar's right end is the second way.
window="$(find_window)"
read -r wx wy ww <<<"$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } END { print x, y, w }')"
xdotool mousemove "$((wx + ww / 2))" "$((wy + 12))" click 1
sleep 0.5
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
quit_within() {
    for _ in $(seq "$1"); do
        kill -0 "$program" 2>/dev/null || return 0
        sleep 0.5
    done
    return 1
}
quit_within 20 || { xdotool mousemove "$((wx + ww - 14))" "$((wy + 12))" click 1; quit_within 40; } || true
if kill -0 "$program" 2>/dev/null; then
    echo "Quillotone.exe did not quit when asked to close" >&2
    stop_program
    exit 1
fi
wait "$program" || { echo "Quillotone.exe quit with status $?" >&2; exit 1; }
echo "windows: Quillotone.exe started, shown and closed under wine in $((SECONDS - window_start)) s"

wait "$tests"
passed=0 failed=0
for status in "$logs"/*.status; do
    read -r code name <"$status"
    if [ "$code" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "---- $name under wine (status $code):" >&2
        grep -E '^\[  FAILED|Failure|error' "$logs/$name.log" | head -40 >&2 || tail -20 "$logs/$name.log" >&2
    fi
done
echo "windows: test programs under wine in $((SECONDS - start)) s"
echo "wine: $passed passed, $failed failed"
[ "$failed" = 0 ]
