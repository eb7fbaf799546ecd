#!/usr/bin/env bash
# Builds the standalone program and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" Quillotone_Standalone
exec "$build/Quillotone_artefacts/Release/Standalone/Quillotone" "$@"
