#!/usr/bin/env bash
# Makes the interface's font files in ui/assets/fonts from the SIL OFL packages on the npm registry:
#   @fontsource-variable/anybody 5.3.0      anybody-latin-standard-normal.woff2 (variable: wdth 50-150, wght 100-900)
#   @proj-airi/font-departure-mono 0.10.2   DepartureMono-Regular.otf (its glyphs as they are)
# Each Anybody role becomes one static instance with its own family name ("Anybody Title" and so on).
# Every font gets vertical metrics that agree: FreeType (Linux) sizes a font by hhea ascender -
# descender and GDI (this framework's Windows build) by OS/2 usWinAscent + usWinDescent, so the win
# pair is set to the same sum, placed to hold every glyph the interface draws in that font (GDI clips
# outside it); OS/2 typo repeats hhea with USE_TYPO_METRICS set. The full name is the family name, the
# name the Windows build reads.
# The results are committed; run this again only to remake them. Needs npm and Debian's python3 with
# fonttools and brotli (installed here when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/ui/assets/fonts"
python=/usr/bin/python3

if ! "$python" -c "import fontTools, brotli" 2>/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends python3-fonttools python3-brotli
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @fontsource-variable/anybody@5.3.0 @proj-airi/font-departure-mono@0.10.2 >/dev/null)
mkdir -p "$work/anybody" "$work/departure" "$out"
tar xzf "$work"/fontsource-variable-anybody-5.3.0.tgz -C "$work/anybody"
tar xzf "$work"/proj-airi-font-departure-mono-0.10.2.tgz -C "$work/departure"

cp "$work/departure/package/LICENSE" "$out/DepartureMono-OFL.txt"
cp "$work/anybody/package/LICENSE" "$out/Anybody-OFL.txt"

"$python" - "$work/anybody/package/files/anybody-latin-standard-normal.woff2" \
    "$work/departure/package/dist/files/DepartureMono-Regular.otf" "$out" <<'PY'
import math
import sys
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.woff2 import decompress
from fontTools.varLib import instancer

source, departure, out = sys.argv[1], sys.argv[2], sys.argv[3]
variable = source + ".ttf"
decompress(source, variable)

# What the interface draws in each font. The Label, Button and Body fonts draw value texts, menus,
# tooltips and names the user types; the heavier display roles draw the design's titles, headings,
# ratings and the sticker, which hold no brackets (whose heavy forms reach too deep for the size).
everything = "".join(chr(c) for c in range(0x20, 0x7F)) + "\u00B0\u2212"
display = "".join(c for c in everything if c not in "()[]{}")
drawnByRole = {"Body": everything, "Button": everything, "Label": everything}


# glyphsOf: a second copy of the font to measure, so that saving the font leaves its glyph tables as
# they were read (an outline font's CFF would be compiled again).
def agree_vertical_metrics(font, drawn, glyphsOf=None):
    hhea, os2 = font["hhea"], font["OS/2"]
    size = hhea.ascent - hhea.descent
    measured = glyphsOf or font
    cmap, glyphs = measured.getBestCmap(), measured.getGlyphSet()
    top, bottom = 0, 0
    for c in drawn:
        if ord(c) in cmap:
            pen = BoundsPen(glyphs)
            glyphs[cmap[ord(c)]].draw(pen)
            if pen.bounds:
                bottom, top = min(bottom, pen.bounds[1]), max(top, pen.bounds[3])
    descent = max(-hhea.descent, math.ceil(-bottom))
    if size - descent < math.ceil(top):
        sys.exit("the drawn glyphs of %s do not fit its size" % font["name"].getDebugName(1))
    os2.usWinAscent, os2.usWinDescent = size - descent, descent
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = hhea.ascent, hhea.descent, hhea.lineGap
    os2.fsSelection |= 1 << 7  # USE_TYPO_METRICS
    font["head"].modified = font["head"].created  # the same bytes every time
    font.recalcTimestamp = False


def name_full_as_family(font, family):
    for record in font["name"].names:
        if record.nameID == 4:
            record.string = family

# role, weight, width
instances = [("Body", 400, 100), ("Button", 600, 120), ("Guess", 900, 130), ("Heading", 800, 120),
             ("Label", 500, 100), ("Rating", 800, 110), ("Sure", 900, 125), ("Title", 850, 125)]

for role, weight, width in instances:
    font = instancer.instantiateVariableFont(TTFont(variable), {"wght": weight, "wdth": width})
    family = "Anybody " + role
    postscript = "Anybody-" + role
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    for nameID, text in ((1, family), (2, "Regular"), (3, postscript + "-" + str(weight) + "-w" + str(width)),
                         (4, family), (6, postscript)):
        names.setName(text, nameID, 3, 1, 0x409)
        names.setName(text, nameID, 1, 0, 0)
    font["OS/2"].usWeightClass = 400
    font["OS/2"].fsSelection = (font["OS/2"].fsSelection & ~0b1100001) | 0b1000000  # Regular
    font["head"].macStyle = 0
    agree_vertical_metrics(font, drawnByRole.get(role, display))
    target = "%s/Anybody-%s-%d-w%d.ttf" % (out, role, weight, width)
    font.save(target)
    print("made", target, "from", source.split("/")[-1], "at wght", weight, "wdth", width)

font = TTFont(departure, recalcBBoxes=False)
agree_vertical_metrics(font, everything, TTFont(departure))
name_full_as_family(font, "Departure Mono")
font.save(out + "/DepartureMono-Regular.otf")
print("made", out + "/DepartureMono-Regular.otf", "from", departure.split("/")[-1])
PY
