#!/usr/bin/env bash
# Builds the standalone program and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 8)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
export CCACHE_SLOPPINESS=time_macros
cmake --build "$build" --parallel "$jobs" --target Quillotone_Standalone
exec "$build/Quillotone_artefacts/Release/Standalone/Quillotone" "$@"
