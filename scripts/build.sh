#!/usr/bin/env bash
# Installs what the build needs, configures build/ (or QUILLOTONE_BUILD_DIR) and builds the
# given targets (everything when none is given) with all cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 8)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
