#!/usr/bin/env bash
# Plays the guess loop in the built standalone program with real pointer events: "Guess next" must
# bring a gallery of four tiles, and a click on a tile must play that tile's sound. The program
# writes where it drew each element (QUILLOTONE_HIT_LIST): the clicks go there, placed relative to
# its window.
#   guess-loop-window.sh PATH_TO_STANDALONE   (run under scripts/with-display.sh)
set -euo pipefail
app="$1"
for tool in xdotool xwininfo import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 77; }
done

work="$(mktemp -d)"
shots="$PWD/guess-loop-window"
mkdir -p "$shots"
hits="$work/hits.txt"
# A home of its own: no stored window size or session from an earlier run.
HOME="$work" QUILLOTONE_HIT_LIST="$hits" "$app" >"$work/app.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; cp "$work/shot.png" "$shots/failure.png" 2>/dev/null || true; cp "$hits" "$shots/failure-hits.txt" 2>/dev/null || true; exit 1; }

waitFor() {
    local limit="$1"; shift
    local end=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$end" ]; do
        "$@" && return 0
        sleep 0.25
    done
    return 1
}

# The element's rectangle in the program's window ("x y width height"), as it last painted it.
region() { awk -v id="$1" '$5 == id { print $1, $2, $3, $4; found = 1; exit } END { exit !found }' "$hits" 2>/dev/null; }
drawn() { region "$1" >/dev/null; }
window() { awk '$1 == "window" { print $2; exit }' "$hits"; }
# The window manager has framed the program's window (it is no longer a child of the root) and shows it.
framed() {
    local info
    info="$(xwininfo -tree -stats -id "$(window)" 2>/dev/null)" || return 1
    local root parent
    root="$(awk '/Root window id:/ { print $4 }' <<<"$info")"
    parent="$(awk '/Parent window id:/ { print $4 }' <<<"$info")"
    [ -n "$parent" ] && [ "$parent" != "$root" ] && grep -q "Map State: IsViewable" <<<"$info"
}
# A click in the middle of an element, placed relative to the program's window.
clickOn() {
    local r x y w h
    r="$(region "$1")" || fail "$1 is not drawn"
    read -r x y w h <<<"$r"
    xdotool mousemove --window "$(window)" "$((x + w / 2))" "$((y + h / 2))" click 1
}

waitFor 30 drawn guess || fail "the program never drew Guess next"
waitFor 20 framed || fail "the window manager never showed the program's window"

shoot() { import -window root "$work/shot.png"; }
# The view's origin and scale on the screen, from the guess panel's cold ground (0, 44, 1100, 208).
ground="#2E40FF"
locate() {
    local box
    box="$(convert "$work/shot.png" -fill black +opaque "$ground" -format "%@" info:)"
    read -r pw ox oy <<<"$(echo "$box" | sed 's/x[0-9]*+/ /; s/+/ /')"
    scale="$(awk -v w="$pw" 'BEGIN { print w / 1100 }')"
    originX="$ox"
    originY="$(awk -v y="$oy" -v s="$scale" 'BEGIN { print y - 44 * s }')"
}
device() { awk -v o="$1" -v v="$2" -v s="$scale" 'BEGIN { printf "%d", o + v * s }'; }
# The colour at a design point of the last screenshot.
colour() {
    convert "$work/shot.png" -crop "1x1+$(device "$originX" "$1")+$(device "$originY" "$2")" -depth 8 txt:- | tail -1 | awk '{ print toupper($3) }'
}
# The share of pixels in a design rectangle that are not the panel ground.
marked() {
    local w h
    w="$(awk -v v="$3" -v s="$scale" 'BEGIN { printf "%d", v * s + 1 }')"
    h="$(awk -v v="$4" -v s="$scale" 'BEGIN { printf "%d", v * s + 1 }')"
    convert "$work/shot.png" -crop "${w}x${h}+$(device "$originX" "$1")+$(device "$originY" "$2")" +repage \
        -fill black -opaque "$ground" -fill white +opaque black -format "%[fx:mean]" info:
}
isMarked() { awk -v m="$(marked "$@")" 'BEGIN { exit !(m > 0.05) }'; }
# Each tile's rounded left end, clear of every text of the start state.
tilesShown() {
    local i
    for i in 0 1 2 3; do isMarked "$((259 + 88 * i))" 200 3 12 || return 1; done
}
panelPainted() { shoot; [ "$(convert "$work/shot.png" -fill black +opaque "$ground" -format "%@" info:)" != "0x0+0+0" ]; }
# The play disc's stop square reaches this corner; its play triangle does not.
playing() { [ "$(colour 55 192)" != "$ground" ]; }
heardUnderTile3() { shoot; playing && isMarked 473 237 6 4; }
galleryShown() { drawn tile:0 && drawn tile:3 && shoot && tilesShown; }
# The top of tile 3's glyph box, where only its playhead is drawn.
cropPlayheadBand() {
    convert "$work/shot.png" -crop "$(device 0 36)x$(device 0 8)+$(device "$originX" 466)+$(device "$originY" 191)" +repage "$work/$1.png"
}

waitFor 20 panelPainted || fail "the guess panel was never painted"
locate
echo "view at ($originX, $originY), scale $scale"
drawn tile:0 && fail "tiles drawn before the first guess"
tilesShown && fail "tiles before the first guess"
cp "$work/shot.png" "$shots/fresh-search.png"

clickOn guess
waitFor 40 galleryShown || fail "no gallery of four tiles after Guess next"
cp "$work/shot.png" "$shots/gallery.png"
echo "gallery of four tiles shown"

# A click on tile 3 plays it: the play disc shows its stop square, the heard mark moves under
# that tile and its playhead sweeps across the tile.
isMarked 473 237 6 4 && fail "tile 3 marked as heard before it was clicked"
clickOn tile:2
waitFor 15 heardUnderTile3 || fail "a click on tile 3 did not play it"
cp "$work/shot.png" "$shots/tile-playing.png"
cropPlayheadBand before
playheadMoved() {
    shoot
    cropPlayheadBand after
    local moved
    moved="$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)"
    [ "${moved%% *}" != "0" ]
}
waitFor 10 playheadMoved || fail "tile 3's playhead does not move"
echo "tile 3 plays"
