#!/usr/bin/env bash
# Configures the build folder (default: build/) with Ninja, using ccache when it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # The framework uses __DATE__, which ccache only caches when told to.
    cc_launcher="env;CCACHE_SLOPPINESS=time_macros;ccache"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$cc_launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$cc_launcher")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QUILLOTONE_BUILD_TYPE:-Release}" "${launcher[@]}" "$@"
