#!/usr/bin/env bash
# Cross-builds the Windows x64 deliverables with MinGW-w64 into build-windows/ (or QUILLOTONE_WINDOWS_BUILD_DIR):
#   build-windows/Quillotone_artefacts/Release/VST3/Quillotone.vst3/Contents/x86_64-win/Quillotone.vst3
#   build-windows/Quillotone_artefacts/Release/Standalone/Quillotone.exe
# Both are linked statically against the MinGW runtime. Extra arguments name more targets to build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLOTONE_WINDOWS_BUILD_DIR:-$root/build-windows}"
jobs="$(nproc 2>/dev/null || echo 8)"

"$root/scripts/install-deps.sh"
start=$SECONDS
QUILLOTONE_WINDOWS_DEPS="$("$root/scripts/build-windows-deps.sh" | tail -1)"
export QUILLOTONE_WINDOWS_DEPS
echo "windows: libraries ready in $((SECONDS - start)) s"
start=$SECONDS
QUILLOTONE_BUILD_DIR="$build" "$root/scripts/configure.sh" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DQUILLOTONE_WINDOWS_DEPS="$QUILLOTONE_WINDOWS_DEPS" -DQUILLOTONE_BUILD_BENCH=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
targets=(--target Quillotone_VST3 --target Quillotone_Standalone)
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
echo "windows: deliverables built in $((SECONDS - start)) s"
