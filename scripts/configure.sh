#!/usr/bin/env bash
# Configures the build folder (default: build/) with Ninja, using ccache when it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_SLOPPINESS=time_macros
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QUILLOTONE_BUILD_TYPE:-Release}" "${launcher[@]}" "$@"
