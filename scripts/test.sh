#!/usr/bin/env bash
# Builds everything (plug-in, standalone program, tests, benchmarks) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 8)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
export CCACHE_SLOPPINESS=time_macros
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
