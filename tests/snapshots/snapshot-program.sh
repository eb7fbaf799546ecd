#!/usr/bin/env bash
# The snapshot program's command line: usage on --help and -h, usage and status 2 for an unknown
# option, a missing folder or extra words, and pictures written only into the folder named.
#   snapshot-program.sh PATH_TO_QUILLOTONE_SNAPSHOTS
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

fail() { echo "FAIL: $*" >&2; exit 1; }
nothingWritten() { [ -z "$(ls -A)" ] || fail "$1 wrote $(ls -A)"; }

for help in --help -h; do
    "$program" "$help" >out.txt 2>err.txt || fail "$help ended with status $?"
    grep -q "^usage: quillotone_snapshots FOLDER" out.txt || fail "$help printed no usage"
    rm out.txt err.txt
    nothingWritten "$help"
done

for words in "--bogus" "-x pictures" "pictures --bogus" "" "pictures frame more"; do
    status=0
    "$program" $words >out.txt 2>err.txt || status=$?
    [ "$status" -eq 2 ] || fail "'$words' ended with status $status"
    grep -q "^usage: quillotone_snapshots FOLDER" err.txt || fail "'$words' printed no usage"
    rm out.txt err.txt
    nothingWritten "'$words'"
done

"$program" pictures frame >/dev/null
[ "$(ls -A)" = pictures ] || fail "wrote beside the folder named: $(ls -A)"
written="$(ls pictures | tr '\n' ' ')"
[ "$written" = "frame@0.75x.png frame@1.25x.png frame@1.5x.png frame@1x.png frame@2x.png " ] || fail "wrote $written"
echo "the snapshot program writes only into the folder named"
