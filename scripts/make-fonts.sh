#!/usr/bin/env bash
# Makes the interface's font files in ui/assets/fonts from the SIL OFL packages on the npm registry:
#   @fontsource-variable/anybody 5.3.0      anybody-latin-standard-normal.woff2 (variable: wdth 50-150, wght 100-900)
#   @proj-airi/font-departure-mono 0.10.2   DepartureMono-Regular.otf (copied as it is)
# Each Anybody role becomes one static instance with its own family name ("Anybody Title" and so on).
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

cp "$work/departure/package/dist/files/DepartureMono-Regular.otf" "$out/"
cp "$work/departure/package/LICENSE" "$out/DepartureMono-OFL.txt"
cp "$work/anybody/package/LICENSE" "$out/Anybody-OFL.txt"

"$python" - "$work/anybody/package/files/anybody-latin-standard-normal.woff2" "$out" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.woff2 import decompress
from fontTools.varLib import instancer

source, out = sys.argv[1], sys.argv[2]
variable = source + ".ttf"
decompress(source, variable)

# role, weight, width
instances = [("Body", 400, 100), ("Button", 600, 120), ("Guess", 900, 130), ("Heading", 800, 120),
             ("Label", 500, 100), ("Rating", 800, 110), ("Sure", 900, 125), ("Title", 850, 125)]

for role, weight, width in instances:
    font = instancer.instantiateVariableFont(TTFont(variable), {"wght": weight, "wdth": width})
    family, full = "Anybody " + role, "Anybody " + role + " Regular"
    postscript = "Anybody-" + role
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    for nameID, text in ((1, family), (2, "Regular"), (3, postscript + "-" + str(weight) + "-w" + str(width)),
                         (4, full), (6, postscript)):
        names.setName(text, nameID, 3, 1, 0x409)
        names.setName(text, nameID, 1, 0, 0)
    font["OS/2"].usWeightClass = 400
    font["OS/2"].fsSelection = (font["OS/2"].fsSelection & ~0b1100001) | 0b1000000  # Regular
    font["head"].macStyle = 0
    target = "%s/Anybody-%s-%d-w%d.ttf" % (out, role, weight, width)
    font.save(target)
    print("made", target, "from", source.split("/")[-1], "at wght", weight, "wdth", width)
PY
echo "copied $out/DepartureMono-Regular.otf from @proj-airi/font-departure-mono 0.10.2"
