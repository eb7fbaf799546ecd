#!/usr/bin/env bash
# Builds everything (plug-in, standalone program, tests, benchmarks) and runs every test, then the unit
# tests again under the sanitizers (QUILLOTONE_SKIP_SANITIZERS=1 leaves those out), then cross-builds the
# Windows deliverables and checks the program under wine (QUILLOTONE_SKIP_WINDOWS=1 leaves that out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc 2>/dev/null || echo 8)" --timeout 600

if [ "${QUILLOTONE_SKIP_SANITIZERS:-0}" != 1 ]; then
    "$root/scripts/test-sanitizers.sh"
fi

if [ "${QUILLOTONE_SKIP_WINDOWS:-0}" != 1 ]; then
    "$root/scripts/test-windows.sh"
fi
