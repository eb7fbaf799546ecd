#!/usr/bin/env bash
# Builds everything (plug-in, standalone program, tests, benchmarks) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc 2>/dev/null || echo 8)" --timeout 600
