#!/usr/bin/env bash
# Configures the build folder (default: build/) with Ninja, using ccache when it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # The framework uses __DATE__, and the precompiled headers bring their own definitions and
    # times: ccache caches those only when told to.
    cc_launcher="env;CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime;ccache"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$cc_launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$cc_launcher")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QUILLOTONE_BUILD_TYPE:-Release}" "${launcher[@]}" "$@"
